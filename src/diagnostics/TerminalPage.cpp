#include "diagnostics/TerminalPage.h"

#include "link/ProtocolText.h"
#include "requests/CommandIds.h"
#include "widgets/CommandNotifier.h"
#include "widgets/DialogUnits.h"
#include "widgets/WindowTimers.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr int CounterStep = 100;
constexpr int CounterEnd = 1000;
constexpr int OutputPoints = 9;
const QString TabBlanks = QStringLiteral("    ");

// The laser's bytes one for one: a line of noise shows as what arrived, not as replacement marks.
QString FromLine(const std::string& line)
{
    return QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
}

bool IsLineEnd(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// A byte that would show as nothing (a NUL, an escape) shows as \xNN; the text is Latin-1.
QString Visible(QChar c)
{
    const char16_t code = c.unicode();
    if (code > 0xFF)
        return QString(c);
    const std::string shown = varno::VisibleByte(static_cast<unsigned char>(code), true);
    return QString::fromLatin1(shown.data(), static_cast<qsizetype>(shown.size()));
}

// Local time with milliseconds and the offset from UTC: "2026-12-15T18:01:02.123+01:00".
QString IsoTime(const QDateTime& time)
{
    const int offsetMinutes = time.offsetFromUtc() / 60;
    const int magnitude = std::abs(offsetMinutes);
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offsetMinutes < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
               .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

QString VisibleText(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text)
        shown += Visible(c);
    return shown;
}

bool IsLatin1(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
}

const QString NotLatin1 = QStringLiteral("Only Latin-1 characters can be sent to the laser.");

// The laser takes bytes: a character that has no Latin-1 byte would go out as "?". Such a character
// is refused where it is typed or pasted.
class CLatin1Validator : public QValidator
{
public:
    CLatin1Validator(QObject* parent, std::function<void()> onRefused)
        : QValidator(parent), refused(std::move(onRefused))
    {}
    State validate(QString& input, int&) const override
    {
        if (IsLatin1(input))
            return Acceptable;
        refused();
        return Invalid;
    }

private:
    std::function<void()> refused;
};

} // namespace

CTerminalPage::CTerminalPage(QWidget* parent)
    : QWidget(parent), timers(new CWindowTimers(this, [this](int id) { OnTimer(id); })),
      notifier(new CCommandNotifier(this, [this](int id) { OnCommand(id); })),
      terminalGroup(new QGroupBox(QStringLiteral("Terminal"), this)),
      outputList(new QListWidget(terminalGroup)),
      commandGroup(new QGroupBox(QStringLiteral("Command"), this)), commandBox(new QComboBox(commandGroup))
{
    setProperty("controlId", DialogId);
    setFont(CDialogUnits::DialogFont());
    terminalGroup->setProperty("controlId", TerminalGroupId);
    outputList->setProperty("controlId", OutputListId);
    commandBox->setProperty("controlId", CommandBoxId);
    // Named after the group boxes that caption them, for a screen reader.
    outputList->setAccessibleName(terminalGroup->title());
    commandBox->setAccessibleName(commandGroup->title());

    // The page takes whatever rectangle the main window gives it: the output grows, the command row
    // keeps its height.
    const CDialogUnits du(font());
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(du.X(7), du.Y(3), du.X(7), du.Y(4));
    page->setSpacing(du.Y(3));
    page->addWidget(terminalGroup, 1);
    page->addWidget(commandGroup);
    const auto frame = [&](QGroupBox* group, QWidget* content) {
        auto* inside = new QVBoxLayout(group);
        inside->setContentsMargins(du.X(6), du.Y(3), du.X(6), du.Y(5));
        inside->addWidget(content);
    };
    frame(terminalGroup, outputList);
    frame(commandGroup, commandBox);

    outputList->setFont(CDialogUnits::MonospaceFont(OutputPoints));
    // Every row one text line high, in cells as wide as the widest line (AddLine): the horizontal
    // scroll range reaches the end of that line and nothing is cut short.
    outputList->setUniformItemSizes(true);
    outputList->setTextElideMode(Qt::ElideNone);
    outputList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Several lines are selected with Shift and Ctrl and copied at once.
    outputList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    outputList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(outputList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = CreateContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(outputList->viewport()->mapToGlobal(at));
    });

    commandBox->setEditable(true);
    // The page keeps the history itself (sorted, without prefixes of entries), and what goes out is
    // exactly what was typed: no completion from the history.
    commandBox->setInsertPolicy(QComboBox::NoInsert);
    commandBox->setCompleter(nullptr);
    commandBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    commandBox->setValidator(new CLatin1Validator(commandBox, [this] {
        QToolTip::showText(commandBox->mapToGlobal(QPoint(0, commandBox->height())), NotLatin1, commandBox);
    }));
    CreateActions();

    link.logWindow = &linkTrace;
    link.remote = &remoteLink;
    link.SetTicketSink(&audit);
    link.remotePrompt = this;
    remoteLink.mainWindow = notifier;
    remoteLink.logWindow = &remoteTrace;
    // A line the station refuses would otherwise reach nobody: the operator sees nothing come back.
    remoteLink.keepRefusedLines = true;

    // Enter belongs to the page wherever the focus is inside it.
    commandBox->installEventFilter(this);
    commandBox->lineEdit()->installEventFilter(this);
    outputList->installEventFilter(this);
}

CTerminalPage::~CTerminalPage()
{
    // The station's listener may be handing over a delivery: it is given up before the page goes.
    link.CloseIfOpen();
    link.SetTicketSink(nullptr);
    link.logWindow = nullptr;
    remoteLink.logWindow = nullptr;
}

void CTerminalPage::CreateActions()
{
    const auto make = [this](const QString& text, const QKeySequence& keys, QWidget* scope,
                             void (CTerminalPage::*handler)()) {
        auto* action = new QAction(text, this);
        action->setShortcut(keys);
        // The list's own keys while it has the focus; the page's from anywhere in it.
        action->setShortcutContext(scope == outputList ? Qt::WidgetShortcut : Qt::WidgetWithChildrenShortcut);
        scope->addAction(action);
        if (handler != nullptr)
            connect(action, &QAction::triggered, this, handler);
        return action;
    };
    copyAction = make(QStringLiteral("&Copy"), QKeySequence::Copy, outputList, &CTerminalPage::CopySelection);
    selectAllAction = make(QStringLiteral("Select &All"), QKeySequence::SelectAll, outputList, nullptr);
    connect(selectAllAction, &QAction::triggered, outputList, &QListWidget::selectAll);
    clearAction =
        make(QStringLiteral("C&lear"), QKeySequence(Qt::CTRL | Qt::Key_L), this, &CTerminalPage::ClearOutput);
    saveAction = make(QStringLiteral("&Save Session..."), QKeySequence(Qt::CTRL | Qt::Key_S), this,
                      &CTerminalPage::SaveSessionAs);
    echoAction = make(QStringLiteral("&Echo Typed Lines"), QKeySequence(Qt::CTRL | Qt::Key_T), this, nullptr);
    echoAction->setCheckable(true);
    connect(echoAction, &QAction::toggled, this, [this](bool on) { echoTyped = on; });
}

QMenu* CTerminalPage::CreateContextMenu()
{
    auto* menu = new QMenu(this);
    menu->addAction(copyAction);
    menu->addAction(selectAllAction);
    menu->addSeparator();
    menu->addAction(clearAction);
    menu->addAction(saveAction);
    menu->addSeparator();
    echoAction->setChecked(echoTyped);
    menu->addAction(echoAction);
    copyAction->setEnabled(outputList->count() > 0);
    return menu;
}

void CTerminalPage::Connect(const std::string& portName)
{
    // Asking for the station's addresses lets the window's timers run: a second Connect from there
    // leaves the connection to the one already under way.
    if (connecting)
        return;
    connecting = true;
    if (!sessionOpen) {
        session.clear();
        sessionLinesLost = 0;
        sessionOpen = true;
    }
    if (link.IsOpen())
        link.Close();
    connected = false;
    failureReason.clear();
    stationRefusal.clear();
    // A command typed for the previous line is not carried over to the next one.
    timers->Stop(TimerSend);
    if (portName != CLaserLink::RemotePortName)
        stationKnown = false;
    if (link.Open(portName)) {
        connected = true;
        timers->Start(TimerService, PeriodMs);
    } else {
        failureReason = QString::fromStdString(link.LastErrorText());
        const QString message = portName.empty()
                                    ? QStringLiteral("COM-Port not available!")
                                    : QStringLiteral("COM-Port '") + QString::fromStdString(portName) +
                                          QStringLiteral("' not available!");
        Log(message +
            (failureReason.isEmpty() ? QString() : QStringLiteral(" (") + failureReason + QLatin1Char(')')));
    }
    connecting = false;
    // The operator chose a port to type to it.
    commandBox->setFocus();
}

void CTerminalPage::Disconnect()
{
    if (link.IsOpen())
        link.Close();
    connected = false;
    stationRefusal.clear();
    timers->Stop(TimerSend);
    sessionOpen = false;
    stationKnown = false;
}

bool CTerminalPage::AskAddresses(std::string& clientIp, std::string& remoteIp)
{
    if (!stationKnown) {
        if (askingStation)
            return false;
        askingStation = true;
        std::string client = stationClientIp;
        std::string station = stationRemoteIp;
        CRemoteAddressPrompt* prompt = remotePrompt != nullptr ? remotePrompt : &stationDialog;
        const bool answered = prompt->AskAddresses(client, station);
        askingStation = false;
        if (!answered)
            return false;
        stationClientIp = client;
        stationRemoteIp = station;
        stationKnown = true;
    }
    clientIp = stationClientIp;
    remoteIp = stationRemoteIp;
    return true;
}

void CTerminalPage::Log(const QString& text)
{
    if (logWindow != nullptr)
        logWindow->AddLine("Terminal: " + text.toStdString());
}

void CTerminalPage::CLinkTrace::AddLine(const std::string& text)
{
    // The link traces every step; only what went wrong is worth the message log's few lines.
    const bool trouble = everything || varno::Contains(text, "queue full") ||
                         varno::BeginsWith(text, "Port lost") || varno::Contains(text, "longer than");
    if (trouble && page.logWindow != nullptr)
        page.logWindow->AddLine("Terminal: " + text);
}

void CTerminalPage::ShowDropped(long long count)
{
    const QString note = count == 1 ? QStringLiteral("... 1 line dropped ...")
                                    : QStringLiteral("... %1 lines dropped ...").arg(count);
    AddToSession(SessionLine::Kind::Note, note);
    AppendOutput(note + QLatin1Char('\n'));
}

void CTerminalPage::AddToSession(SessionLine::Kind kind, const QString& text)
{
    session.push_back(SessionLine{QDateTime::currentDateTime(), kind, text});
    while (session.size() > static_cast<size_t>(MaxSessionLines)) {
        session.pop_front();
        ++sessionLinesLost;
    }
}

void CTerminalPage::OnTimer(int id)
{
    if (id == TimerService)
        ServiceLink();
    else if (id == TimerSend)
        SendCommand();
}

void CTerminalPage::OnCommand(int id)
{
    if (id == CommandId::RemoteText)
        TakeRemoteText();
}

void CTerminalPage::TakeRemoteText()
{
    // The station's listener waits until the text is taken, also when the link has closed meanwhile.
    std::string text;
    const bool delivered = remoteLink.TakeDelivery(text);
    ShowRefusedLines();
    if (!delivered || !link.IsOpen() || !link.remoteMode)
        return;
    link.FeedAsReads(text, [this] { ShowWaitingReplies(); });
}

void CTerminalPage::ShowRefusedLines()
{
    int dropped = 0;
    const std::vector<CRemoteLink::RefusedLine> refused = remoteLink.TakeRefusedLines(dropped);
    if (!link.IsOpen())
        return;
    for (const CRemoteLink::RefusedLine& line : refused) {
        std::string typed = line.text;
        while (!typed.empty() && (typed.back() == '\r' || typed.back() == '\n'))
            typed.pop_back();
        stationRefusal = FromLine(typed) + QStringLiteral(" refused by the station: ") +
                         QString::fromStdString(line.reason);
        AddToSession(SessionLine::Kind::Note, stationRefusal);
        AppendOutput(stationRefusal + QLatin1Char('\n'));
    }
    if (dropped > 0) {
        const QString note = QStringLiteral("... %1 more lines refused by the station ...").arg(dropped);
        AddToSession(SessionLine::Kind::Note, note);
        AppendOutput(note + QLatin1Char('\n'));
    }
}

void CTerminalPage::ServiceLink()
{
    timeCounter += CounterStep;
    if (timeCounter > CounterEnd)
        timeCounter = 0;
    link.Service(timeCounter);
    for (int reads = 1;
         reads < MaxReadsPerTick && link.IsOpen() && !link.remoteMode && link.port.BytesWaiting() > 0;
         ++reads) {
        link.Service(timeCounter);
    }
    // The terminal never shows "Connection-Error", so an unplugged adapter would otherwise go on
    // counting as online; closed, it is chosen again like a port that could not be opened.
    if (connected && link.PortLost()) {
        failureReason = QString::fromStdString(link.LastErrorText());
        link.Close();
        connected = false;
        timers->Stop(TimerSend);
    }
    ShowWaitingReplies();
}

void CTerminalPage::SendCommand()
{
    if (!link.IsOpen())
        return;
    SendTyped(commandText);
    timers->Stop(TimerSend);
    ShowWaitingReplies();
    commandBox->setEnabled(true);
    commandBox->setFocus();
    // As a combo box taking the focus does elsewhere: Enter sends the line again, typing replaces it.
    commandBox->lineEdit()->selectAll();
}

void CTerminalPage::SendTyped(const QString& text)
{
    // Said until the next line goes out; that one may be refused again.
    stationRefusal.clear();
    const std::string line = text.toLatin1().toStdString();
    long ticket = 0;
    const auto notSent = [&](const std::string& why) {
        AddToSession(SessionLine::Kind::Note, QString::fromStdString(line + " not sent: " + why));
        AppendOutput(QString::fromStdString("# " + line + " not sent: " + why) + QLatin1Char('\n'));
        Log(QString::fromStdString(line + " not sent: " + why));
    };
    // The terminal is the operator's own, but no front end passes the level limit; the laser's level
    // is not followed here, so a bare RUN is held to the limit as an unknown level.
    if (limits != nullptr) {
        if (const std::string why = varno::LimitRefusal(line, *limits, {}); !why.empty()) {
            notSent(why);
            return;
        }
    }
    if (varno::ChangesTheLaser(line) && audit.trail != nullptr) {
        std::string why;
        ticket = audit.Take(line, link.portName, why);
        if (ticket == 0) {
            // Nothing that changes the laser goes out unrecorded: the operator reads why.
            notSent(why);
            return;
        }
    }
    link.QueueCommand(line, {}, false, {}, ticket);
    AddToSession(SessionLine::Kind::Typed, text);
    if (echoTyped)
        AppendOutput(QStringLiteral("> ") + text + QLatin1Char('\n'));
}

void CTerminalPage::ShowWaitingReplies()
{
    // Every line waiting is shown now: one a tick fell behind any laser sending more than ten a
    // second, and the link's queue then dropped the oldest.
    if (link.repliesDropped > repliesDroppedShown) {
        ShowDropped(link.repliesDropped - repliesDroppedShown);
        repliesDroppedShown = link.repliesDropped;
    }
    QString text;
    std::string line;
    while (link.TakeReply(line)) {
        if (line == CLaserLink::ConnectionError)
            continue;
        const QString received = FromLine(line);
        AddToSession(SessionLine::Kind::Received, received);
        text += received;
        text += QLatin1Char('\n');
    }
    if (!text.isEmpty())
        AppendOutput(text);
}

bool CTerminalPage::IsSendable(const QString& text)
{
    if (IsLatin1(text))
        return true;
    QToolTip::showText(commandBox->mapToGlobal(QPoint(0, commandBox->height())), NotLatin1, commandBox);
    return false;
}

void CTerminalPage::OnEnter()
{
    const QString typed = commandBox->currentText();
    if (!IsSendable(typed))
        return;
    if (link.IsOpen()) {
        // A second Enter before the send step would replace the text still waiting: send it now.
        if (timers->IsActive(TimerSend))
            SendTyped(commandText);
        timers->Start(TimerSend, PeriodMs);
    }
    commandText = typed;
    AddToHistory(commandText);
}

void CTerminalPage::AddToHistory(const QString& text)
{
    // An entry that begins with the text (any case) already stands for it.
    if (text.isEmpty())
        return;
    int sortedAt = commandBox->count();
    for (int i = 0; i < commandBox->count(); ++i) {
        const QString entry = commandBox->itemText(i);
        if (entry.startsWith(text, Qt::CaseInsensitive))
            return;
        if (sortedAt == commandBox->count() && entry.compare(text, Qt::CaseInsensitive) > 0)
            sortedAt = i;
    }
    // Inserting into the list must leave the field as typed.
    const QString typed = commandBox->currentText();
    commandBox->insertItem(sortedAt, text);
    commandBox->setEditText(typed);
}

void CTerminalPage::AppendOutput(const QString& text)
{
    QString taken;
    if (const int last = outputList->count() - 1; last >= 0) {
        if (!openLine.isEmpty()) {
            taken = openLine;
            openLine.clear();
        } else {
            taken = outputList->item(last)->text();
        }
        // A line that has ended would come back as it is: it stays, selection and all.
        if (!taken.isEmpty() && IsLineEnd(taken.back()))
            taken.clear();
        else
            delete outputList->takeItem(last);
    }

    // The lines first, then only those the list keeps: a tick's burst of a fast laser is not added
    // line by line only to push itself out again.
    std::vector<QString> lines;
    QString acc;
    const auto take = [&](QChar c, bool received) {
        if (IsLineEnd(c)) {
            acc += c;
            lines.push_back(acc);
            acc.clear();
        } else if (received && c == QLatin1Char('\t')) {
            acc += TabBlanks;
        } else {
            acc += received ? Visible(c) : QString(c);
        }
    };
    for (const QChar c : taken)
        take(c, false);
    for (const QChar c : text)
        take(c, true);
    if (!acc.isEmpty())
        lines.push_back(acc);
    const size_t first = lines.size() > static_cast<size_t>(MaxLines) ? lines.size() - MaxLines : 0;
    if (first > 0)
        outputList->clear();
    for (size_t i = first; i < lines.size(); ++i)
        AddLine(lines[i]);
    // An operator's selection of several lines is left alone; otherwise the output is followed.
    if (outputList->selectedItems().size() <= 1)
        outputList->setCurrentRow(outputList->count() - 1, QItemSelectionModel::ClearAndSelect);
}

void CTerminalPage::AddLine(const QString& line)
{
    while (outputList->count() >= MaxLines)
        delete outputList->takeItem(0);
    openLine = line;
    qsizetype end = line.indexOf(QLatin1Char('\r'));
    if (end < 0)
        end = line.indexOf(QLatin1Char('\n'));
    auto* item = new QListWidgetItem(end < 0 ? line : line.left(end));
    outputList->addItem(item);
    // Each line is measured once as the list draws it; the widest of those kept sets the extent.
    const QSize size = outputList->sizeHintForIndex(outputList->model()->index(outputList->count() - 1, 0));
    item->setData(Qt::UserRole, size.width());
    int widest = 0;
    for (int row = 0; row < outputList->count(); ++row)
        widest = std::max(widest, outputList->item(row)->data(Qt::UserRole).toInt());
    horizontalExtent = widest;
    if (outputList->gridSize() != QSize(widest, size.height()))
        outputList->setGridSize(QSize(widest, size.height()));
}

void CTerminalPage::ClearOutput()
{
    outputList->clear();
    openLine.clear();
    horizontalExtent = 0;
    outputList->setGridSize(QSize());
}

QString CTerminalPage::SelectedText() const
{
    std::vector<int> rows;
    for (const QListWidgetItem* item : outputList->selectedItems())
        rows.push_back(outputList->row(item));
    if (rows.empty() && outputList->currentRow() >= 0)
        rows.push_back(outputList->currentRow());
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (const int row : rows)
        lines << outputList->item(row)->text();
    return lines.join(QLatin1Char('\n'));
}

void CTerminalPage::CopySelection()
{
    const QString text = SelectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

QString CTerminalPage::SessionText() const
{
    QString text;
    if (sessionLinesLost > 0)
        text += QStringLiteral("# %1 earlier lines not kept\n").arg(sessionLinesLost);
    for (const SessionLine& line : session) {
        const char* mark = line.kind == SessionLine::Kind::Typed      ? "> "
                           : line.kind == SessionLine::Kind::Received ? "< "
                                                                      : "# ";
        text += IsoTime(line.time);
        text += QLatin1Char(' ');
        text += QLatin1String(mark);
        text += VisibleText(line.text);
        text += QLatin1Char('\n');
    }
    return text;
}

bool CTerminalPage::SaveSession(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    file.write(SessionText().toUtf8());
    return file.commit();
}

void CTerminalPage::SaveSessionAs()
{
    // In the home folder, not wherever the program happened to be started.
    const QString proposal = QDir::homePath() + QStringLiteral("/terminal-") +
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                             QStringLiteral(".txt");
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Terminal Session"), proposal,
                                                      QStringLiteral("Text files (*.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    if (!SaveSession(path))
        QMessageBox::warning(this, QStringLiteral("Save Terminal Session"),
                             QStringLiteral("The session could not be written to ") + path +
                                 QLatin1Char('.'));
}

bool CTerminalPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OnEnter();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
