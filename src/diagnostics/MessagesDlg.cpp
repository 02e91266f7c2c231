/*
 * Keeps a bounded queue of trace lines and mirrors it in a list widget while the window is
 * visible. AddLine stores the raw text with its second and formats it only for a visible list;
 * showEvent rebuilds the list from the queue. The constructor lays the controls out in dialog
 * units and then records their margins, from which resizeEvent works out their places at each new
 * size.
 */
#include "diagnostics/MessagesDlg.h"

#include "widgets/DialogUnits.h"

#include <QCheckBox>
#include <QDateTime>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>

#include <ctime>

CMessagesDlg::CMessagesDlg(QWidget* parent)
    : QDialog(parent), messageList(new QListWidget(this)),
      group(new QGroupBox(QStringLiteral("Messages"), this)),
      clearButton(new QPushButton(QStringLiteral("ClearList"), this)),
      closeButton(new QPushButton(QStringLiteral("Close"), this)),
      stopBox(new QCheckBox(QStringLiteral("Stop"), this))
{
    setWindowTitle(QStringLiteral("Messages"));
    setProperty("controlId", 131);
    setSizeGripEnabled(false);
    const CDialogUnits du(font());
    resize(du.Size(338, 190));
    // Smaller than its template, the list would collapse and the bottom buttons overlap.
    setMinimumSize(size());
    group->setGeometry(du.Rect(7, 7, 324, 154));
    messageList->setGeometry(du.Rect(14, 18, 310, 138));
    clearButton->setGeometry(du.Rect(96, 168, 50, 14));
    stopBox->setGeometry(du.Rect(154, 168, 34, 14));
    closeButton->setGeometry(du.Rect(196, 168, 50, 14));
    // The list is a sibling of the group box, not its child, and was created before it. Without
    // this the box would lie on top and take the list's mouse clicks.
    group->lower();

    messageList->setProperty("controlId", 1006);
    group->setProperty("controlId", 1007);
    clearButton->setProperty("controlId", 1008);
    closeButton->setProperty("controlId", 1);
    stopBox->setProperty("controlId", 1009);
    // Long traces are read in full by scrolling, never wrapped or cut off.
    messageList->setUniformItemSizes(true);
    messageList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    messageList->setFont(CDialogUnits::MonospaceFont(font().pointSize()));
    // Push buttons in a dialog are auto-default, so Enter would press this one while it has the
    // focus and empty the trace.
    clearButton->setAutoDefault(false);
    closeButton->setDefault(true);

    connect(clearButton, &QPushButton::clicked, this, &CMessagesDlg::ClearLines);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::hide);
    // clicked comes from the operator, not from setChecked, so ticking the box from code leaves
    // paused as it was.
    connect(stopBox, &QCheckBox::clicked, this, [this] { paused = stopBox->isChecked(); });

    // Anchoring reads the present geometry, so it has to follow the resize and the setGeometry
    // calls above.
    AddAnchor(messageList, TopLeft, BottomRight);
    AddAnchor(group, TopLeft, BottomRight);
    AddAnchor(closeButton, BottomCentre);
    AddAnchor(clearButton, BottomCentre);
    AddAnchor(stopBox, BottomCentre);
}

QString CMessagesDlg::TimeStamp(std::time_t second)
{
    // Lines come in dozens a second, and local time re-reads the zone file on each conversion.
    static std::time_t stampSecond = -1;
    static QString stamp;
    // Lines of the same second reuse the text made for the first of them.
    if (second != stampSecond) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(second);
        const QDate date = local.date();
        const QTime time = local.time();
        stamp = QString::asprintf("%.4i-%.2i-%.2i,%.2i:%.2i:%.2i, ", date.year(), date.month(), date.day(),
                                  time.hour(), time.minute(), time.second());
        stampSecond = second;
    }
    return stamp;
}

QString CMessagesDlg::Format(const Entry& entry)
{
    return TimeStamp(entry.second) + QString::fromStdString(entry.text);
}

void CMessagesDlg::AddLine(const std::string& text)
{
    // Lines arriving while paused are lost, not held back for later.
    if (paused)
        return;
    // Tested before the push: the line added to 100 makes 101, and from then on each new line
    // first drops the oldest.
    if (lines.size() > MaxLinesBeforeAdd)
        lines.pop_front();
    lines.push_back({std::time(nullptr), text});
    if (!isVisible())
        return;
    // The same bound as for the queue keeps both in step. takeItem gives up ownership, hence the
    // delete.
    if (messageList->count() > MaxLinesBeforeAdd)
        delete messageList->takeItem(0);
    messageList->addItem(Format(lines.back()));
    messageList->setCurrentRow(messageList->count() - 1);
}

QStringList CMessagesDlg::Lines() const
{
    QStringList formatted;
    formatted.reserve(static_cast<qsizetype>(lines.size()));
    for (const Entry& entry : lines)
        formatted.append(Format(entry));
    return formatted;
}

void CMessagesDlg::ClearLines()
{
    lines.clear();
    messageList->clear();
}

void CMessagesDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Rows from an earlier showing are still there and would appear twice.
    messageList->clear();
    messageList->addItems(Lines());
    messageList->setCurrentRow(messageList->count() - 1);
}

void CMessagesDlg::AddAnchor(QWidget* control, Anchor topLeft, Anchor bottomRight)
{
    // With a single anchor both corners follow the same point, so the control moves but keeps its
    // size.
    if (bottomRight.x < 0 || bottomRight.y < 0)
        bottomRight = topLeft;
    // Margins are signed: at width 600 a left edge of 250 anchored at 50 percent gives 250 - 300 =
    // -50, and at width 800 it lands on -50 + 400 = 350.
    const QRect r = control->geometry();
    const int w = width();
    const int h = height();
    // Right and bottom edges as the exclusive window rectangle has them.
    anchors.push_back({control, topLeft, bottomRight, r.left() - w * topLeft.x / 100,
                       r.top() - h * topLeft.y / 100, r.right() + 1 - w * bottomRight.x / 100,
                       r.bottom() + 1 - h * bottomRight.y / 100});
}

void CMessagesDlg::ArrangeAnchored(int w, int h)
{
    // Worked out from the recorded margins, not from the current geometry, so rounding does not
    // add up over many resizes.
    for (const AnchoredControl& a : anchors) {
        const int left = a.marginLeft + w * a.topLeft.x / 100;
        const int top = a.marginTop + h * a.topLeft.y / 100;
        const int right = a.marginRight + w * a.bottomRight.x / 100;
        const int bottom = a.marginBottom + h * a.bottomRight.y / 100;
        a.control->setGeometry(left, top, right - left, bottom - top);
    }
}

void CMessagesDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Without a window manager nothing enforces the minimum size; the controls then keep the
    // template's places and the window cuts them off.
    const QSize size = event->size().expandedTo(minimumSize());
    ArrangeAnchored(size.width(), size.height());
}
