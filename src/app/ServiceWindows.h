#pragma once

#include "session/LaserSession.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <array>

class CBeamModePage;
class CBeamStopPage;
class CProjectionPage;
class CScanfailPage;
class CTimerPage;
class QAction;
class QMenu;
class QMenuBar;

// The service technician's view of the pages the operator's window keeps hidden: a "&Service" menu
// after "&Mode" whose items each open one page in a window of its own, owned by the main window.
// The pages show the session's model wherever they are shown; closing a window hides its page again.
// While the session is not connected in Normal mode the pages take no input, and a FIXED warning still
// open is cancelled, so nothing a page would send waits for the next connection.
class CServiceWindows : public QObject, public CSessionView
{
    Q_OBJECT

public:
    // Menu order.
    enum Kind
    {
        BeamMode,
        BeamStop,
        Scanfail,
        Projection,
        Timers,
        KindCount,
    };

    struct Pages
    {
        CBeamModePage* beamMode = nullptr;
        CBeamStopPage* beamStop = nullptr;
        CScanfailPage* scanfail = nullptr;
        CProjectionPage* projection = nullptr;
        CTimerPage* timers = nullptr;
    };

    // A missing page gets no item. The pages follow the connection of the session (SetSession); without
    // one they take input.
    CServiceWindows(QWidget* mainWindow, QMenuBar* menuBar, const Pages& pages);

    // The session's connection may have changed: the pages follow when it did.
    void OnSessionEvent(const CSessionEventInfo& event) override;

    // Shows the page of kind in its window, raised; placed beside the main window the first time.
    void Open(int kind);
    // Enables the pages while the session is connected in Normal mode; otherwise cancels an open FIXED
    // warning.
    void FollowLink();

    QMenu* menu = nullptr;
    std::array<QAction*, KindCount> actions{};
    std::array<QPointer<QWidget>, KindCount> windows{};
    std::array<QPointer<QWidget>, KindCount> pages{};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlaceBesideMainWindow(int kind);
    bool LinkReady() const;
    void OnSessionSet() override { FollowLink(); }

    QWidget* mainWindow;
    // The pages' state as FollowLink left it.
    bool followedReady = true;
    std::array<bool, KindCount> placed{};
};
