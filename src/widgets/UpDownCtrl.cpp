/*
 * Steps the number in a line edit by arrow clicks or keys. Both end in Step, which reads the
 * current number through GetPos, moves it within low and high and hands it to SetPos, which writes
 * the field. The field's text comes before position, so a typed number is the next starting point.
 */
#include "widgets/UpDownCtrl.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int ArrowWidth = 16;

} // namespace

CUpDownCtrl::CUpDownCtrl(QWidget* parent, int controlId)
    : QWidget(parent), upArrow(new QToolButton(this)), downArrow(new QToolButton(this))
{
    setProperty("controlId", controlId);
    upArrow->setArrowType(Qt::UpArrow);
    downArrow->setArrowType(Qt::DownArrow);
    for (QToolButton* arrow : {upArrow, downArrow}) {
        // A held button repeats its clicks. Taking no focus, the arrows leave it in the field.
        arrow->setAutoRepeat(true);
        arrow->setFocusPolicy(Qt::NoFocus);
    }
    connect(upArrow, &QToolButton::clicked, this, [this] { Step(1); });
    connect(downArrow, &QToolButton::clicked, this, [this] { Step(-1); });
    resize(ArrowWidth, 20);
    ArrangeArrows();
}

void CUpDownCtrl::SetBuddy(QLineEdit* field)
{
    if (buddy != nullptr)
        buddy->removeEventFilter(this);
    buddy = field;
    if (buddy == nullptr)
        return;
    buddy->installEventFilter(this);
    const QRect place = buddy->geometry();
    buddy->resize(place.width() - ArrowWidth, place.height());
    // For a field at x 10, 60 wide, right() is 69: the field keeps 10 to 53 and the arrows start
    // at 54. Both need the same parent, whose coordinates these are.
    setGeometry(place.right() + 1 - ArrowWidth, place.top(), ArrowWidth, place.height());
    ArrangeArrows();
}

void CUpDownCtrl::SetRange(int lowEnd, int highEnd)
{
    low = lowEnd;
    high = highEnd;
}

void CUpDownCtrl::SetPos(int newPosition)
{
    position = std::clamp(newPosition, std::min(low, high), std::max(low, high));
    if (buddy != nullptr)
        buddy->setText(QString::number(position));
}

int CUpDownCtrl::GetPos() const
{
    if (buddy == nullptr)
        return position;
    bool isNumber = false;
    const int number = buddy->text().trimmed().toInt(&isNumber);
    return isNumber ? number : position;
}

void CUpDownCtrl::Step(int delta)
{
    const int from = GetPos();
    // With low 100 and high 0 the direction is -1, and the up arrow takes 40 to 39.
    const int direction = high >= low ? 1 : -1;
    const int to = std::clamp(from + delta * direction, std::min(low, high), std::max(low, high));
    // At the end of the range nothing is written, yet a text such as 0100 is still rewritten as
    // 100.
    if (buddy != nullptr && to == from && buddy->text() == QString::number(to)) {
        position = to;
        return;
    }
    SetPos(to);
}

bool CUpDownCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == buddy && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CUpDownCtrl::resizeEvent(QResizeEvent*)
{
    ArrangeArrows();
}

void CUpDownCtrl::ArrangeArrows()
{
    // Also called directly: a hidden widget hears of its new size only when it is first shown.
    const int half = height() / 2;
    upArrow->setGeometry(0, 0, width(), half);
    downArrow->setGeometry(0, half, width(), height() - half);
}
