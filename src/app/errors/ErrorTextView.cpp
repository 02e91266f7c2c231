/*
 * Keeps a table of error flags and paints it. SetCell stores a flag and repaints at once;
 * paintEvent then rebuilds the whole picture from cells: background, frames, texts, red cells and,
 * last, the vertical lines. ColumnRight and RowRect supply the geometry, so a filled cell lands on
 * the grid lines. Columns stand at fixed pixel positions, while the rows share out the widget's
 * height.
 */
#include "app/errors/ErrorTextView.h"

#include "widgets/DialogUnits.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

const QColor kGridColor(100, 100, 100);
const QColor kSetColor(255, 0, 0);
// The header's bottom line, at 20, is also the top line of row 0, so the 20 in RowRect has to
// change along with this.
constexpr int kHeaderHeight = 21;
// Puts the label column's right border at x = 39, the first entry of kBoundaries.
constexpr int kLabelWidth = 40;
constexpr int kDrawnColumns = 9;
// Left edges of the error columns; the last column runs to the right edge.
constexpr int kBoundaries[kDrawnColumns] = {39, 102, 164, 225, 351, 411, 450, 586, 635};
// The index is the error number given to SetCell, so the order must match kBoundaries and the
// first index of cells.
const char* const kColumnNames[kDrawnColumns] = {"no function",
                                                 "no current",
                                                 "no voltage",
                                                 "powermodul defective",
                                                 "no control",
                                                 "no ntc",
                                                 "no modulation possible",
                                                 "too cold",
                                                 "too hot"};
const char* const kRowLabels[CErrorTextView::Rows] = {"Diode:", "TEC:", "NLO:", "HS:", "RTC:"};
constexpr int kRowIndents[CErrorTextView::Rows] = {2, 5, 5, 9, 5};

int ColumnRight(const QRect& r, int column)
{
    return column + 1 < kDrawnColumns ? kBoundaries[column + 1] : r.right();
}

// Row tops overlap by one pixel, so neighbouring rows share a frame line; the last row reaches the bottom.
QRect RowRect(const QRect& r, int row)
{
    // At a widget height of 120 a row gets (120 - 20) / 5 = 20 pixels and the tops are 20, 39, 58,
    // 77 and 96. The last row takes what is left, here down to 119.
    const int height = (r.height() - 20) / CErrorTextView::Rows;
    const int top = r.top() + 20 + row * (height - 1);
    const int bottom = row + 1 < CErrorTextView::Rows ? top + height - 1 : r.bottom();
    return QRect(QPoint(r.left(), top), QPoint(r.right(), bottom));
}

// The sans font at 9 points, made smaller where a wider face than the grid was laid out for would
// spill a column name into its neighbour.
QFont HeaderFont(const QRect& r)
{
    QFont font = CDialogUnits::SansFont(9);
    // Takes the largest size from 9 down to 6 at which all the names fit; if none does, the loop
    // ends with 6 set.
    for (int points = 9; points > 5; --points) {
        font.setPointSize(points);
        const QFontMetrics metrics(font);
        bool fits = true;
        for (int column = 0; column < kDrawnColumns; ++column) {
            // The 3 is the left margin paintEvent gives the names. The first column has 102 - 39 -
            // 3 = 60 pixels; the last one's room depends on the widget's width.
            const int room = ColumnRight(r, column) - kBoundaries[column] - 3;
            if (metrics.horizontalAdvance(QString::fromLatin1(kColumnNames[column])) > room)
                fits = false;
        }
        if (fits)
            break;
    }
    return font;
}

} // namespace

CErrorTextView::CErrorTextView(QWidget* parent, int controlId) : QWidget(parent)
{
    setProperty("controlId", controlId);
}

void CErrorTextView::SetCell(int error, int device, bool flag)
{
    // Error 9 passes this check and is stored and counted, though paintEvent does not draw it.
    if (error < 0 || error >= Columns || device < 0 || device >= Rows)
        return;
    cells[error][device] = flag;
    repaint();
}

bool CErrorTextView::Cell(int error, int device) const
{
    if (error < 0 || error >= Columns || device < 0 || device >= Rows)
        return false;
    return cells[error][device];
}

int CErrorTextView::SetCellCount() const
{
    int count = 0;
    for (const auto& column : cells) {
        for (const bool cell : column)
            count += cell ? 1 : 0;
    }
    return count;
}

void CErrorTextView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect r = rect();
    const QColor face = palette().color(QPalette::Button);
    painter.fillRect(r, face);

    painter.setPen(kGridColor);
    painter.setBrush(Qt::NoBrush);
    // A drawn rectangle's outline reaches one pixel past right() and bottom(): shrink each frame by one
    // so that header, rows and label column share their border lines instead of doubling them.
    const auto frame = [&](const QRect& area) { painter.drawRect(area.adjusted(0, 0, -1, -1)); };
    frame(QRect(r.left(), r.top(), r.width(), kHeaderHeight));
    frame(QRect(QPoint(r.left(), r.top()), QPoint(r.left() + kLabelWidth - 1, r.bottom())));
    for (int row = 0; row < Rows; ++row)
        frame(RowRect(r, row));

    painter.setFont(HeaderFont(r));
    painter.setBackground(face);
    painter.setPen(Qt::black);
    // Taken after setFont: the ascent turns a wanted top edge into the baseline that drawText
    // expects.
    const QFontMetrics metrics(painter.font());
    for (int row = 0; row < Rows; ++row) {
        const QRect rowRect = RowRect(r, row);
        painter.drawText(QPoint(r.left() + kRowIndents[row], rowRect.top() + 5 + metrics.ascent()),
                         QString::fromLatin1(kRowLabels[row]));
    }
    for (int column = 0; column < kDrawnColumns; ++column) {
        painter.drawText(QPoint(kBoundaries[column] + 3, r.top() + 2 + metrics.ascent()),
                         QString::fromLatin1(kColumnNames[column]));
    }

    painter.setPen(kGridColor);
    painter.setBrush(kSetColor);
    for (int column = 0; column < kDrawnColumns; ++column) {
        for (int row = 0; row < Rows; ++row) {
            if (!cells[column][row])
                continue;
            const QRect rowRect = RowRect(r, row);
            painter.drawRect(QRect(QPoint(kBoundaries[column], rowRect.top()),
                                   QPoint(ColumnRight(r, column) - 1, rowRect.bottom() - 1)));
        }
    }
    // Drawn from top to bottom, so the lines also separate the names in the header and the empty
    // cells.
    for (const int x : kBoundaries)
        painter.drawLine(x, r.top(), x, r.bottom());
}
