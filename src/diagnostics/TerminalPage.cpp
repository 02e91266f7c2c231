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
#include <QDateTime>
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
      notifier(new CCommandNotifier(this, [this](int id) { OnCommand(id); })), audit(terminal.Audit()),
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

    terminal.SetLog(&terminalLog);
    terminal.SetRemotePrompt(this);
    terminal.SetRemoteWake(notifier);
    terminal.AddObserver(this);

    // Enter belongs to the page wherever the focus is inside it.
    commandBox->installEventFilter(this);
    commandBox->lineEdit()->installEventFilter(this);
    outputList->installEventFilter(this);
}

CTerminalPage::~CTerminalPage()
{
    // The station's listener may be handing over a delivery: it is given up before the page goes.
    terminal.Close();
    terminal.RemoveObserver(this);
    terminal.SetLog(nullptr);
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
    if (terminal.IsOpening())
        return;
    // A command typed for the previous line is not carried over to the next one.
    timers->Stop(TimerSend);
    if (terminal.Open(portName))
        timers->Start(TimerService, PeriodMs);
    ShowNewLines();
    // The operator chose a port to type to it.
    commandBox->setFocus();
}

void CTerminalPage::Disconnect()
{
    terminal.Leave();
    timers->Stop(TimerSend);
    ShowNewLines();
}

QString CTerminalPage::FailureReason() const
{
    return QString::fromStdString(terminal.FailureReason());
}

QString CTerminalPage::StationRefusal() const
{
    return FromLine(terminal.StationRefusal());
}

bool CTerminalPage::AskAddresses(std::string& clientIp, std::string& remoteIp)
{
    CRemoteAddressPrompt* prompt = remotePrompt != nullptr ? remotePrompt : &stationDialog;
    return prompt->AskAddresses(clientIp, remoteIp);
}

void CTerminalPage::CTerminalLog::AddLine(const std::string& text)
{
    if (page.logWindow != nullptr)
        page.logWindow->AddLine("Terminal: " + text);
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
    if (id == CommandId::RemoteText) {
        terminal.TakeRemoteText();
        ShowNewLines();
    }
}

void CTerminalPage::ServiceLink()
{
    // The timer runs at the terminal's step: a tick a little early still makes its step, a late one
    // counts the steps it missed.
    terminal.Advance(std::max(clock.NowMs(), terminal.NextStepMs()));
    // A port lost: nothing typed goes into a dead line.
    if (!terminal.IsOpen())
        timers->Stop(TimerSend);
    ShowNewLines();
}

void CTerminalPage::SendCommand()
{
    if (!terminal.IsOpen())
        return;
    SendTyped(commandText);
    timers->Stop(TimerSend);
    ShowNewLines();
    commandBox->setEnabled(true);
    commandBox->setFocus();
    // As a combo box taking the focus does elsewhere: Enter sends the line again, typing replaces it.
    commandBox->lineEdit()->selectAll();
}

void CTerminalPage::SendTyped(const QString& text)
{
    terminal.Send(text.toLatin1().toStdString());
}

void CTerminalPage::OnTerminalLine(const TerminalLine& line)
{
    // Typed lines show only when echoed; every line waiting goes into the list in one piece.
    if (line.kind == TerminalLine::Kind::Typed && !echoTyped)
        return;
    if (line.kind == TerminalLine::Kind::Typed)
        newLines += QStringLiteral("> ");
    newLines += FromLine(line.text);
    newLines += QLatin1Char('\n');
}

void CTerminalPage::ShowNewLines()
{
    if (newLines.isEmpty())
        return;
    QString text;
    text.swap(newLines);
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
    if (terminal.IsOpen()) {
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
    const std::string text = terminal.TranscriptText();
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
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
