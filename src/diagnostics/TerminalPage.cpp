#include "diagnostics/TerminalPage.h"

#include "widgets/DialogUnits.h"
#include "widgets/WindowTimers.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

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

} // namespace

CTerminalPage::CTerminalPage(QWidget* parent)
    : QWidget(parent), timers(new CWindowTimers(this, [this](int id) { OnTimer(id); })),
      terminalGroup(new QGroupBox(QStringLiteral("Terminal"), this)),
      outputList(new QListWidget(terminalGroup)),
      commandGroup(new QGroupBox(QStringLiteral("Command"), this)), commandBox(new QComboBox(commandGroup))
{
    setProperty("controlId", DialogId);
    setFont(CDialogUnits::DialogFont());
    terminalGroup->setProperty("controlId", TerminalGroupId);
    outputList->setProperty("controlId", OutputListId);
    commandBox->setProperty("controlId", CommandBoxId);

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

    commandBox->setEditable(true);
    // The page keeps the history itself (sorted, without prefixes of entries), and what goes out is
    // exactly what was typed: no completion from the history.
    commandBox->setInsertPolicy(QComboBox::NoInsert);
    commandBox->setCompleter(nullptr);
    commandBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // Enter belongs to the page wherever the focus is inside it.
    commandBox->installEventFilter(this);
    commandBox->lineEdit()->installEventFilter(this);
    outputList->installEventFilter(this);
}

void CTerminalPage::Connect(const std::string& portName)
{
    if (link.IsOpen())
        link.Close();
    connected = false;
    // A command typed for the previous line is not carried over to the next one.
    timers->Stop(TimerSend);
    if (link.Open(portName)) {
        connected = true;
        timers->Start(TimerService, PeriodMs);
    }
}

void CTerminalPage::Disconnect()
{
    if (link.IsOpen())
        link.Close();
    connected = false;
    timers->Stop(TimerSend);
}

void CTerminalPage::OnTimer(int id)
{
    if (id == TimerService)
        ServiceLink();
    else if (id == TimerSend)
        SendCommand();
}

void CTerminalPage::ServiceLink()
{
    timeCounter += CounterStep;
    if (timeCounter > CounterEnd)
        timeCounter = 0;
    link.Service(timeCounter);
    // The terminal never shows "Connection-Error", so an unplugged adapter would otherwise go on
    // counting as online; closed, it is chosen again like a port that could not be opened.
    if (connected && link.PortLost())
        Disconnect();
    ShowNextReply();
}

void CTerminalPage::SendCommand()
{
    if (!link.IsOpen())
        return;
    link.QueueCommand(commandText.toLatin1().toStdString(), {}, false, {});
    timers->Stop(TimerSend);
    ShowNextReply();
    commandBox->setEnabled(true);
    commandBox->setFocus();
    // As a combo box taking the focus does elsewhere: Enter sends the line again, typing replaces it.
    commandBox->lineEdit()->selectAll();
}

void CTerminalPage::ShowNextReply()
{
    std::string line;
    if (link.TakeReply(line) && line != CLaserLink::ConnectionError)
        AppendOutput(FromLine(line) + QLatin1Char('\n'));
}

void CTerminalPage::OnEnter()
{
    if (link.IsOpen()) {
        // A second Enter before the send step would replace the text still waiting: send it now.
        if (timers->IsActive(TimerSend))
            link.QueueCommand(commandText.toLatin1().toStdString(), {}, false, {});
        timers->Start(TimerSend, PeriodMs);
    }
    commandText = commandBox->currentText();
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
        delete outputList->takeItem(last);
    }

    QString acc;
    const auto take = [&](QChar c, bool expandTabs) {
        if (IsLineEnd(c)) {
            acc += c;
            AddLine(acc);
            acc.clear();
        } else if (expandTabs && c == QLatin1Char('\t')) {
            acc += TabBlanks;
        } else {
            acc += c;
        }
    };
    for (const QChar c : taken)
        take(c, false);
    for (const QChar c : text)
        take(c, true);
    if (!acc.isEmpty()) {
        openLine = acc;
        AddLine(acc);
    }
    outputList->setCurrentRow(outputList->count() - 1);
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
