#pragma once

#include "link/LaserLink.h"

#include <QString>
#include <QWidget>

#include <string>

class CWindowTimers;
class QComboBox;
class QGroupBox;
class QListWidget;

// Raw command lines for the laser and every line it sends, over a link of the page's own: in
// Terminal mode the main window closes its link and this page opens the port instead. Typed lines go
// out as typed with a carriage return: no checksum, no key, no acknowledgement. The output behaves
// like a terminal whose last line may still be open, and keeps at most 100 lines.
class CTerminalPage : public QWidget
{
    Q_OBJECT

public:
    static constexpr int DialogId = 170;
    static constexpr int OutputListId = 1044;
    static constexpr int CommandBoxId = 1045;
    static constexpr int TerminalGroupId = 1046;
    static constexpr int TimerService = 0;
    static constexpr int TimerSend = 1;
    static constexpr int PeriodMs = 100;
    // The output holds fewer lines than this before one is added.
    static constexpr int MaxLines = 100;

    explicit CTerminalPage(QWidget* parent = nullptr);

    // Opens the port afresh (closing it first when open); the service timer runs from the first
    // success on.
    void Connect(const std::string& portName);
    void Disconnect();
    bool IsConnected() const { return connected; }

    void OnTimer(int id);
    // Enter in the page: the field's text goes out on the next send step and into the history.
    void OnEnter();
    // Continues the open last line with text; carriage return and line feed end lines, a tab is four
    // blanks.
    void AppendOutput(const QString& text);
    // Adds one output line (cut at its line end), pushing out the oldest at the limit.
    void AddLine(const QString& line);

    CWindowTimers* timers;
    CLaserLink link;
    QGroupBox* terminalGroup;
    QListWidget* outputList;
    QGroupBox* commandGroup;
    QComboBox* commandBox;

    bool connected = false;
    QString commandText;
    // Full text of the last line added, line end included; empty once taken back.
    QString openLine;
    int timeCounter = 100;
    // Width in pixels of the widest line in the output, as the list draws it.
    int horizontalExtent = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ServiceLink();
    void SendCommand();
    void ShowNextReply();
    void AddToHistory(const QString& text);
};
