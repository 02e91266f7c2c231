#pragma once

#include "session/RawTerminal.h"
#include "session/SessionClock.h"
#include "widgets/RemoteDlgPrompt.h"

#include <QString>
#include <QWidget>

#include <string>

class CCommandNotifier;
class CWindowTimers;
class QAction;
class QComboBox;
class QGroupBox;
class QListWidget;
class QMenu;

// The window's Terminal mode: the list of what the laser sent, the command field and its history, over
// a raw terminal of the page's own (CRawTerminal: its link, its transcript, the lost port, the
// hand-over): in Terminal mode the main window closes its link and the terminal opens the port (or the
// remote station) instead. The output behaves like a terminal whose last line may still be open, and
// keeps at most 100 lines; the terminal's transcript keeps the last 100,000 for saving.
class CTerminalPage : public QWidget, private CRemoteAddressPrompt, private CRawTerminalObserver
{
    Q_OBJECT

public:
    static constexpr int DialogId = 170;
    static constexpr int OutputListId = 1044;
    static constexpr int CommandBoxId = 1045;
    static constexpr int TerminalGroupId = 1046;
    static constexpr int TimerService = 0;
    static constexpr int TimerSend = 1;
    static constexpr int PeriodMs = CRawTerminal::StepMs;
    // The output holds fewer lines than this before one is added.
    static constexpr int MaxLines = 100;
    static constexpr int MaxSessionLines = static_cast<int>(CRawTerminal::MaxTranscriptLines);

    explicit CTerminalPage(QWidget* parent = nullptr);
    ~CTerminalPage() override;

    // Opens the port afresh (closing it first when open); the service timer runs from the first
    // success on. The first Connect after Disconnect starts a new transcript. The command field takes
    // the focus back.
    void Connect(const std::string& portName);
    // Leaving Terminal mode: closes the port and ends the transcript.
    void Disconnect();
    bool IsConnected() const { return terminal.IsOpen(); }
    // Why the last Connect failed, in the operator's words; empty while connected or when there is
    // nothing to say (the remote station's dialog cancelled).
    QString FailureReason() const;
    // The last typed line the remote station refused, with its reason ("?STAT refused by the station:
    // access denied"); empty again once another line is sent or the port changes.
    QString StationRefusal() const;

    void OnTimer(int id);
    void OnCommand(int id);
    // Enter in the page: the field's text goes out on the next send step and into the history.
    void OnEnter();
    // Continues the open last line with text; carriage return and line feed end lines, a tab is four
    // blanks, other control bytes show as \xNN.
    void AppendOutput(const QString& text);
    // Adds one output line (cut at its line end), pushing out the oldest at the limit.
    void AddLine(const QString& line);

    // The list's context menu and keys.
    void ClearOutput();
    void CopySelection();
    // Asks for a file and writes the transcript into it; says so when that fails.
    void SaveSessionAs();
    // The terminal's transcript: one line a transcript line with its local time, "> " typed, "< "
    // received, "# " a note; control bytes as in the list.
    QString SessionText() const;
    bool SaveSession(const QString& path) const;
    // The selected lines in list order, one a line (the current one when none is selected).
    QString SelectedText() const;
    // The list's context menu, built afresh; the caller owns it.
    QMenu* CreateContextMenu();

    CWindowTimers* timers;
    CCommandNotifier* notifier;
    CRawTerminal terminal;
    // Typed lines that can change the laser are recorded in its trail (set by the owner), and not sent
    // while it cannot take them.
    varno::CAuditDesk& audit;
    QGroupBox* terminalGroup;
    QListWidget* outputList;
    QGroupBox* commandGroup;
    QComboBox* commandBox;
    QAction* copyAction;
    QAction* selectAllAction;
    QAction* clearAction;
    QAction* saveAction;
    QAction* echoAction;

    QString commandText;
    // Full text of the last line added, line end included; empty once taken back.
    QString openLine;
    // Width in pixels of the widest line in the output, as the list draws it.
    int horizontalExtent = 0;
    // Typed lines are shown in the list too, marked "> ".
    bool echoTyped = false;

    // Set by the owner, none owned: the message log for failures, and who asks the operator for the
    // remote station's addresses (by default the station dialog over this page).
    CLogSink* logWindow = nullptr;
    CRemoteAddressPrompt* remotePrompt = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The terminal's trouble, marked as the terminal's, into the message log the owner set.
    class CTerminalLog : public CLogSink
    {
    public:
        explicit CTerminalLog(CTerminalPage& page) : page(page) {}
        void AddLine(const std::string& text) override;

    private:
        CTerminalPage& page;
    };

    bool AskAddresses(std::string& clientIp, std::string& remoteIp) override;
    void OnTerminalLine(const TerminalLine& line) override;
    void ServiceLink();
    void SendCommand();
    void SendTyped(const QString& text);
    // What the terminal added since, into the list at once.
    void ShowNewLines();
    void AddToHistory(const QString& text);
    bool IsSendable(const QString& text);
    void CreateActions();

    CTerminalLog terminalLog{*this};
    CRemoteDlgPrompt stationDialog{this};
    // The terminal's steps follow this clock; a tick of the service timer makes at least one step.
    CSteadySessionClock clock;
    // The lines the terminal added that the list has not shown yet.
    QString newLines;
};
