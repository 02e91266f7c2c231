/*
 * Collects the laser's error replies in two tables and scrolls one of them through the bar.
 * ShowErrorReply feeds both: incomingTable gathers what the next pass will show, currentTable
 * holds what the running pass shows. TakeSnapshot moves the first into the second, once when
 * scrolling starts and again whenever OnTimer finds that the text has left the bar. Painting reads
 * currentTable through a cached image and falls back to the plain label while errorScrolling is
 * false. Methods that may change the spoken words take SpokenText first and hand it to
 * FollowSpokenText afterwards.
 */
#include "app/errors/ErrorIndicator.h"

#include "laser/ErrorLines.h"
#include "widgets/WindowTimers.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QToolTip>

CErrorIndicator::CErrorIndicator(QWidget* parent, int controlId, const QString& windowText)
    : CColorLabel(parent, controlId, windowText),
      timers(new CWindowTimers(this, [this](int id) { OnTimer(id); }))
{}

void CErrorIndicator::ShowErrorReply(const std::string& text)
{
    // Taken before the tables change, as FollowSpokenText at the end needs the old words to
    // compare with.
    const QString spoken = SpokenText();
    const varno::ErrorStatusReply reply = varno::ReadErrorStatusReply(text);
    // A reply without a warning token leaves the last known warning in force.
    if (reply.hasWarningToken)
        warning = reply.warning;
    // Shows at the next paint, which the scrolling brings soon enough.
    SelectColors(-1, varno::ErrorBackgroundIndex(warning, reply.noError));
    incomingTable.Update(text, false);
    currentTable.Update(text, false);
    // An update can turn an entry from active to cleared, which changes its colour, so the image
    // must be redrawn. scrollText stays as the snapshot left it, which keeps the length of the
    // running pass steady.
    scrollImageValid = false;
    // Only the first reply after a reset gets in here; later ones wait in incomingTable for the
    // pass to end. While scrolling is not enabled, replies still reach the tables and the colours.
    if (!errorScrolling && errorScrollEnabled) {
        timers->Start(ScrollTimer, ScrollPeriod);
        TakeSnapshot();
        errorScrolling = true;
    }
    FollowSpokenText(spoken);
}

// A reply that repeats the known errors leaves the words equal, so nothing is announced again.
void CErrorIndicator::FollowSpokenText(const QString& before)
{
    if (SpokenText() != before)
        SpokenTextChanged();
}

QString CErrorIndicator::ErrorsSpoken() const
{
    QStringList devices;
    for (const ErrorDevice& device : currentTable.devices) {
        // Skipped so that a device without errors does not leave a bare label between the
        // semicolons.
        if (!device.HasErrors())
            continue;
        QStringList errors;
        for (const ErrorEntry& entry : device.entries) {
            if (entry.active)
                errors << QString::fromStdString(entry.text);
            else if (entry.seen)
                errors << QString::fromStdString(entry.text) + QStringLiteral(" (cleared)");
        }
        devices << QString::fromStdString(device.label) + QLatin1Char(' ') +
                       errors.join(QStringLiteral(", "));
    }
    return devices.join(QStringLiteral("; "));
}

QString CErrorIndicator::SpokenText() const
{
    if (!errorScrolling)
        return text;
    const QString errors = ErrorsSpoken();
    // Scrolling can run with no errors in the table; the bar is then read as its label.
    return errors.isEmpty() ? text : errors;
}

// errorScrollEnabled is left alone: if it is still set, the next reply starts the scrolling again,
// from offset 0.
void CErrorIndicator::ResetErrors()
{
    const QString spoken = SpokenText();
    currentTable.Reset();
    incomingTable.Reset();
    timers->Stop(ScrollTimer);
    errorScrolling = false;
    warning = false;
    scrollOffset = 0;
    scrollText.clear();
    scrollImageValid = false;
    update();
    FollowSpokenText(spoken);
}

void CErrorIndicator::OnTimer(int id)
{
    if (id != ScrollTimer)
        return;
    scrollOffset += ScrollStep;
    // Wrapping here rather than while painting keeps a hidden bar from scrolling away without end.
    if (scrollOffset > ScrollTextWidth() + width()) {
        const QString spoken = SpokenText();
        TakeSnapshot();
        scrollOffset = 0;
        FollowSpokenText(spoken);
    }
    update();
}

void CErrorIndicator::TakeSnapshot()
{
    currentTable.Reset();
    currentTable.CopyFrom(incomingTable);
    // Emptied after the copy, so an error that is not reported again during the coming pass is
    // gone from the one after it.
    incomingTable.Reset();
    scrollText = QString::fromStdString(currentTable.summary);
    scrollImageValid = false;
}

// The reference is to the member image and holds the new drawing after the next rebuild. The size
// carries the text width, so a change in either width or bar height forces a rebuild.
const QImage& CErrorIndicator::ScrollImage(const QSize& size, const QColor& background)
{
    if (scrollImageValid && scrollImage.size() == size && scrollImageBackground == background)
        return scrollImage;
    scrollImage = QImage(size, QImage::Format_RGB32);
    scrollImage.fill(background);
    scrollImageBackground = background;
    scrollImageValid = true;

    QPainter painter(&scrollImage);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    int x = 0;
    const auto draw = [&](const QString& part, const QColor& colour) {
        const int partWidth = metrics.horizontalAdvance(part);
        painter.setPen(colour);
        painter.drawText(QRect(x, 0, partWidth, size.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, part);
        x += partWidth;
    };
    for (const ErrorDevice& device : currentTable.devices) {
        if (!device.HasErrors())
            continue;
        draw(QString::fromStdString(device.label), QColor::fromRgb(device.activeColor));
        // Finds the last entry to be drawn before drawing starts, because only that one goes
        // without a comma. With entries 1 and 8 shown, last is 8: entry 1 gets the comma, entry 8
        // does not.
        int last = 0;
        for (int e = 0; e < kErrorsPerDevice; ++e) {
            if (device.entries[e].active || device.entries[e].seen)
                last = e;
        }
        for (int e = 0; e <= last; ++e) {
            const ErrorEntry& entry = device.entries[e];
            if (!entry.active && !entry.seen)
                continue;
            const QColor colour = QColor::fromRgb(entry.active ? device.activeColor : device.pastColor);
            // The last error of a device ends in two blanks instead of a comma.
            draw(QStringLiteral(" ") + QString::fromStdString(entry.text) +
                     (e == last ? QString() : QStringLiteral(",")),
                 colour);
        }
        draw(QStringLiteral("  "), Qt::black);
    }
    return scrollImage;
}

int CErrorIndicator::ScrollTextWidth() const
{
    return QFontMetrics(font()).horizontalAdvance(scrollText);
}

QString CErrorIndicator::ShownText() const
{
    // The label draws one pixel in from either side.
    const int room = width() - 2;
    const QFontMetrics metrics(font());
    const qsizetype open = text.indexOf(QLatin1Char('\''));
    const qsizetype close = text.lastIndexOf(QLatin1Char('\''));
    // A single apostrophe gives open equal to close, hence no name to shorten, and the text is
    // returned whole.
    if (metrics.horizontalAdvance(text) <= room || open < 0 || close <= open)
        return text;
    // Both quotes stay outside the name: in "Port 'COM3' lost", open is 5 and close is 10, giving
    // "Port '", "COM3" and "' lost".
    const QString before = text.left(open + 1);
    const QString after = text.mid(close);
    const QString name = text.mid(open + 1, close - open - 1);
    const int nameRoom = room - metrics.horizontalAdvance(before) - metrics.horizontalAdvance(after);
    return before + metrics.elidedText(name, Qt::ElideMiddle, std::max(nameRoom, 0)) + after;
}

QString CErrorIndicator::ToolTipText() const
{
    if (errorScrolling || ShownText() == text)
        return toolTip();
    return toolTip().isEmpty() ? text : text + QLatin1Char('\n') + toolTip();
}

bool CErrorIndicator::event(QEvent* event)
{
    // Answered here rather than in the base class, so that the tip fits the bar's width and mode
    // at the moment it is asked for.
    if (event->type() == QEvent::ToolTip) {
        const QString tip = ToolTipText();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this);
        return true;
    }
    return CColorLabel::event(event);
}

void CErrorIndicator::paintEvent(QPaintEvent* event)
{
    if (!errorScrolling) {
        // The label paints its own text: the shortened one stands in for it during this paint.
        const QString whole = text;
        text = ShownText();
        CColorLabel::paintEvent(event);
        text = whole;
        return;
    }
    QPainter painter(this);
    const QColor background = BackgroundColor();
    painter.fillRect(rect(), background);
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    const QRect inner = rect().adjusted(2, 2, -2, -2);
    const int textWidth = ScrollTextWidth();
    // Leaves before an image of zero size would be made and painted on.
    if (textWidth <= 0 || inner.isEmpty())
        return;

    const QImage& image = ScrollImage(QSize(textWidth, inner.height()), background);
    painter.setClipRect(inner);
    // Offset 0 puts the image just past the right edge and growing offsets move it left. In a 200
    // pixel bar x starts at 198, and a 300 pixel text is out of sight from offset 496, shortly
    // before OnTimer wraps.
    painter.drawImage(inner.left() + inner.width() - scrollOffset, inner.top(), image);
}
