#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class CBeamModePage;
class CBeamStopPage;
class CProjectionPage;
class CScanfailPage;
class CTimerPage;
class CWindowTimers;
class QAction;
class QMenu;
class QMenuBar;

// The service technician's view of the pages the operator's window keeps hidden: a "&Service" menu
// after "&Mode" whose items each open one page in a window of its own, owned by the main window.
// The pages stay their requests' targets wherever they are shown; closing a window hides its page
// again. While the link is not connected in Normal mode the pages take no input, and a FIXED warning
// still open is cancelled, so nothing a page would send waits for the next connection.
class CServiceWindows : public QObject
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

    // Follows the link while a window is open.
    static constexpr int TimerFollowLink = 1;
    static constexpr int FollowPeriodMs = 100;

    // linkReady: the main window's link is connected and in Normal mode. A missing page gets no item.
    CServiceWindows(QWidget* mainWindow, QMenuBar* menuBar, const Pages& pages,
                    std::function<bool()> linkReady);

    // Shows the page of kind in its window, raised; placed beside the main window the first time.
    void Open(int kind);
    // Enables the pages while the link is ready; otherwise cancels an open FIXED warning.
    void FollowLink();
    void OnTimer(int id);

    QMenu* menu = nullptr;
    std::array<QAction*, KindCount> actions{};
    std::array<QPointer<QWidget>, KindCount> windows{};
    std::array<QPointer<QWidget>, KindCount> pages{};
    CWindowTimers* timers;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlaceBesideMainWindow(int kind);
    bool AnyWindowOpen() const;

    QWidget* mainWindow;
    std::function<bool()> linkReady;
    std::array<bool, KindCount> placed{};
};
