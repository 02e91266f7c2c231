#pragma once

#include "alarms/CommandLimits.h"
#include "audit/AuditDesk.h"
#include "link/LaserLink.h"
#include "remote/RemoteLink.h"
#include "widgets/RemoteDlgPrompt.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <deque>
#include <string>

class CCommandNotifier;
class CWindowTimers;
class QAction;
class QComboBox;
class QGroupBox;
class QListWidget;
class QMenu;

// Raw command lines for the laser and every line it sends, over a link of the page's own: in
// Terminal mode the main window closes its link and this page opens the port (or the remote
// station) instead. Typed lines go out as typed with a carriage return: no checksum, no key, no
// acknowledgement. The output behaves like a terminal whose last line may still be open, and keeps
// at most 100 lines; the session behind it (typed and received lines with their times) keeps the
// last 100,000 for saving.
class CTerminalPage : public QWidget, private CRemoteAddressPrompt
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
    static constexpr int MaxSessionLines = 100000;
    // A line faster than one read a tick moves is read on within the same tick, up to this many reads
    // (256 bytes each), so the display keeps up with any laser a serial line can carry.
    static constexpr int MaxReadsPerTick = 16;

    // One line of the session: typed by the operator, received from the laser, or a note of the
    // page's own (lines dropped).
    struct SessionLine
    {
        enum class Kind
        {
            Typed,
            Received,
            Note,
        };
        QDateTime time;
        Kind kind;
        QString text;
    };

    explicit CTerminalPage(QWidget* parent = nullptr);
    ~CTerminalPage() override;

    // Opens the port afresh (closing it first when open); the service timer runs from the first
    // success on. The first Connect after Disconnect starts a new session. The command field takes
    // the focus back.
    void Connect(const std::string& portName);
    // Leaving Terminal mode: closes the port and ends the session.
    void Disconnect();
    bool IsConnected() const { return connected; }
    // Why the last Connect failed, in the operator's words; empty while connected or when there is
    // nothing to say (the remote station's dialog cancelled).
    QString FailureReason() const { return failureReason; }
    // The last typed line the remote station refused, with its reason ("?STAT refused by the station:
    // access denied"); empty again once another line is sent or the port changes.
    QString StationRefusal() const { return stationRefusal; }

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
    // Asks for a file and writes the session into it; says so when that fails.
    void SaveSessionAs();
    // One line a session line: local time with milliseconds and offset, "> " typed, "< " received,
    // "# " a note; control bytes as in the list.
    QString SessionText() const;
    bool SaveSession(const QString& path) const;
    // The selected lines in list order, one a line (the current one when none is selected).
    QString SelectedText() const;
    // The list's context menu, built afresh; the caller owns it.
    QMenu* CreateContextMenu();

    CWindowTimers* timers;
    CCommandNotifier* notifier;
    // Before the link: the link stops its transport when it goes.
    CRemoteLink remoteLink;
    CLaserLink link;
    QGroupBox* terminalGroup;
    QListWidget* outputList;
    QGroupBox* commandGroup;
    QComboBox* commandBox;
    QAction* copyAction;
    QAction* selectAllAction;
    QAction* clearAction;
    QAction* saveAction;
    QAction* echoAction;

    bool connected = false;
    QString commandText;
    // Full text of the last line added, line end included; empty once taken back.
    QString openLine;
    int timeCounter = 100;
    // Width in pixels of the widest line in the output, as the list draws it.
    int horizontalExtent = 0;
    // Typed lines are shown in the list too, marked "> ".
    bool echoTyped = false;
    std::deque<SessionLine> session;
    // Session lines that no longer fit and were let go, oldest first.
    long long sessionLinesLost = 0;

    // Set by the owner, none owned: the message log for failures, and who asks the operator for the
    // remote station's addresses (by default the station dialog over this page).
    CLogSink* logWindow = nullptr;
    CRemoteAddressPrompt* remotePrompt = nullptr;
    // Typed lines that can change the laser are recorded in its trail (set by the owner), and not sent
    // while it cannot take them.
    varno::CAuditDesk audit;
    // The session's limits, which hold for typed lines too (a level above the limit is not sent); not
    // owned, null for none.
    const varno::LimitSettings* limits = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The link's own trace: only its reports of trouble reach the message log (the remote station's
    // all are); lines it had to drop are said in the list too.
    class CLinkTrace : public CLogSink
    {
    public:
        CLinkTrace(CTerminalPage& page, bool everything) : page(page), everything(everything) {}
        void AddLine(const std::string& text) override;

    private:
        CTerminalPage& page;
        bool everything;
    };

    bool AskAddresses(std::string& clientIp, std::string& remoteIp) override;
    void ServiceLink();
    void SendCommand();
    void SendTyped(const QString& text);
    void ShowWaitingReplies();
    void TakeRemoteText();
    void ShowRefusedLines();
    void AddToHistory(const QString& text);
    void AddToSession(SessionLine::Kind kind, const QString& text);
    void ShowDropped(long long count);
    void Log(const QString& text);
    bool IsSendable(const QString& text);
    void CreateActions();

    CLinkTrace linkTrace{*this, false};
    CLinkTrace remoteTrace{*this, true};
    CRemoteDlgPrompt stationDialog{this};
    QString failureReason;
    QString stationRefusal;
    // The link's count of dropped replies that the list has already said.
    long long repliesDroppedShown = 0;
    bool sessionOpen = false;
    bool connecting = false;
    // The station's addresses, asked once a session: the page's own reconnections reuse them.
    bool stationKnown = false;
    bool askingStation = false;
    std::string stationClientIp = "127.0.0.1";
    std::string stationRemoteIp = "127.0.0.1";
};
