/*
 * Keeps and paints a grid of errors by devices, and offers the same grid to assistive technology
 * as a table. SetCell and TakeReport change the stored state, repaint, and announce changed cells;
 * paintEvent draws red whatever is set in cells, while CellText adds the times kept in reports.
 * The accessible classes hold no error state of their own: they ask the view when queried.
 * Painting, hit testing and screen positions share CellRect, so they agree on where a cell lies.
 * Child numbers run row by row, device * DrawnColumns + error, and the announcements and the
 * accessible table must keep using the same formula.
 */
#include "app/errors/ErrorTextView.h"

#include "laser/DeviceErrorTable.h"
#include "widgets/DialogUnits.h"
#include "widgets/PaletteInk.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <array>

namespace {

const QColor kGridColor(100, 100, 100);
const QColor kSetColor(255, 0, 0);
// One more than the 20 pixels at which RowRect starts the first row, so the header's bottom line
// and that row's top line coincide.
constexpr int kHeaderHeight = 21;
constexpr int kLabelWidth = 40;
constexpr int kDrawnColumns = CErrorTextView::DrawnColumns;
// Left edges of the error columns; the last column runs to the right edge.
constexpr int kBoundaries[kDrawnColumns] = {39, 102, 164, 225, 351, 411, 450, 586, 635};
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

// A column ends where the next begins: column 0 spans 39 to 102. Only the last one depends on the
// widget's width.
int ColumnRight(const QRect& r, int column)
{
    return column + 1 < kDrawnColumns ? kBoundaries[column + 1] : r.right();
}

// Row tops overlap by one pixel, so neighbouring rows share a frame line; the last row reaches the bottom.
QRect RowRect(const QRect& r, int row)
{
    // At a height of 125, each row is (125 - 20) / 5 = 21 high and the tops are 20, 40, 60, 80 and
    // 100. Row 0 ends at 40, where row 1 starts. What the division and the overlaps leave over
    // goes to the last row.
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
    // Tries 9 down to 6 points and stays at 6 if even that does not fit. One column that is too
    // narrow shrinks the font for the whole grid, row labels included.
    for (int points = 9; points > 5; --points) {
        font.setPointSize(points);
        const QFontMetrics metrics(font);
        bool fits = true;
        for (int column = 0; column < kDrawnColumns; ++column) {
            // The 3 is the left inset paintEvent gives the column names; the two must change
            // together. For column 5 this leaves 450 - 411 - 3 = 36 pixels.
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

namespace {

// The table's devices and errors as they are spoken: in full, where the grid abbreviates.
const DeviceErrorTable& SpokenNames()
{
    // Built on first use and kept for the rest of the run; it serves only for its names and never
    // receives a report.
    static const DeviceErrorTable table;
    return table;
}

// Takes the error first and then the device, the reverse of the row and column order of cellAt.
QRect CellRect(const QRect& r, int error, int device)
{
    const QRect row = RowRect(r, device);
    // One pixel short on the right and at the bottom because drawRect's outline reaches one
    // further. With a height of 125, error 1 of device 0 covers x 102 to 163 and y 20 to 39, and
    // its outline lands on the grid lines at 164 and 40.
    return QRect(QPoint(kBoundaries[error], row.top()), QPoint(ColumnRight(r, error) - 1, row.bottom() - 1));
}

// One cell of the grid: it has no object of its own, so the grid's interface makes and keeps these.
class CErrorCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    CErrorCellAccessible(CErrorTextView* view, int device, int error)
        : view(view), device(device), error(error)
    {}

    // The guarded pointer turns null when the view is destroyed, so a client that still holds the
    // cell finds it invalid instead of reaching into a dead widget.
    bool isValid() const override { return !view.isNull(); }
    QObject* object() const override { return nullptr; }
    // The cell belongs to the top-level window's handle, which is null until that window has been
    // created natively.
    QWindow* window() const override { return view ? view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override
    {
        // Only the name is answered. It is made afresh from the view at each call, so it needs no
        // update when a report arrives.
        return kind == QAccessible::Name && view ? view->CellText(error, device) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!view)
            return {};
        const QRect cell = CellRect(view->rect(), error, device);
        // Accessibility works in screen coordinates, whereas CellRect is relative to the widget.
        return QRect(view->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!view)
            return state;
        state.focusable = true;
        state.selectable = true;
        // The keyboard's current cell doubles as the selection. It stays selected when the grid
        // loses the focus; only the focused state goes.
        const bool current = view->currentError == error && view->currentDevice == device;
        state.focused = current && view->hasFocus();
        state.selected = current;
        state.invisible = !view->isVisible();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast to the exact interface matters: the class has two bases, and the caller takes
        // the untyped pointer for the one it asked for.
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this)
                                                       : nullptr;
    }

    bool isSelected() const override { return state().selected; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return error; }
    int rowIndex() const override { return device; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<CErrorTextView> view;
    int device;
    int error;
};

// The grid as a table of devices (rows) by errors (columns).
class CErrorTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit CErrorTableAccessible(CErrorTextView* view) : QAccessibleWidget(view, QAccessible::Table) {}
    ~CErrorTableAccessible() override
    {
        // The cells were handed to Qt's accessibility registry, which would keep them beyond the
        // table unless they are deleted here by id. A zero id marks a cell that was never made.
        for (const QAccessible::Id id : ids) {
            if (id != 0)
                QAccessible::deleteAccessibleInterface(id);
        }
    }

    QString text(QAccessible::Text kind) const override
    {
        // A name set on the widget takes precedence over this default.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return QStringLiteral("Error History");
        return QAccessibleWidget::text(kind);
    }
    int childCount() const override { return CellCount; }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= CellCount)
            return nullptr;
        // Cells are made on first request and then reused, so a client gets the same object for
        // the same index. The reference writes the new id back into the array, which is mutable
        // because this method is const.
        QAccessible::Id& id = ids[static_cast<std::size_t>(index)];
        // Index 12 becomes device 12 / 9 = 1 and error 12 % 9 = 3.
        if (id == 0)
            id = QAccessible::registerAccessibleInterface(
                new CErrorCellAccessible(View(), index / kDrawnColumns, index % kDrawnColumns));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Cells are found by their registered id; one that was never requested still has 0 in its
        // slot and does not match.
        const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
        for (int index = 0; index < CellCount; ++index) {
            if (ids[static_cast<std::size_t>(index)] == id)
                return index;
        }
        return -1;
    }
    QAccessibleInterface* focusChild() const override
    {
        // Row first, then column, which means device before error.
        return View()->hasFocus() ? cellAt(View()->currentDevice, View()->currentError) : nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Clients ask with a screen position. A point on the header or the row labels lies in no
        // cell and yields null.
        const QPoint at = View()->mapFromGlobal(QPoint(x, y));
        for (int index = 0; index < CellCount; ++index) {
            if (CellRect(View()->rect(), index % kDrawnColumns, index / kDrawnColumns).contains(at))
                return child(index);
        }
        return nullptr;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        // Checked here as well as in child: a column of 9 in row 0 would otherwise pass as index
        // 9, the first cell of row 1.
        if (row < 0 || row >= CErrorTextView::Rows || column < 0 || column >= kDrawnColumns)
            return nullptr;
        return child(row * kDrawnColumns + column);
    }
    // There is exactly one current cell, so this must stay in step with selectedCells and with the
    // selected state of the cells.
    int selectedCellCount() const override { return 1; }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        return {cellAt(View()->currentDevice, View()->currentError)};
    }
    QString columnDescription(int column) const override { return CErrorTextView::ColumnCaption(column); }
    QString rowDescription(int row) const override { return CErrorTextView::RowCaption(row); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override { return kDrawnColumns; }
    int rowCount() const override { return CErrorTextView::Rows; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    // 5 rows by 9 drawn columns make 45 cells; the undrawn tenth column has no accessible child.
    static constexpr int CellCount = CErrorTextView::Rows * kDrawnColumns;
    // Holds because the constructor accepts nothing but a CErrorTextView.
    CErrorTextView* View() const { return static_cast<CErrorTextView*>(widget()); }

    mutable std::array<QAccessible::Id, CellCount> ids{};
};

// Qt calls this with class names from the object's inheritance chain. Null means the object is not
// ours and lets Qt look elsewhere.
QAccessibleInterface* ErrorTableFor(const QString& className, QObject* object)
{
    if (className == QLatin1String("CErrorTextView") && object->isWidgetType())
        return new CErrorTableAccessible(static_cast<CErrorTextView*>(object));
    return nullptr;
}

} // namespace

CErrorTextView::CErrorTextView(QWidget* parent, int controlId) : QWidget(parent)
{
    setProperty("controlId", controlId);
    // Tab reaches the grid; a click does not take the focus.
    setFocusPolicy(Qt::TabFocus);
    // The static's initialiser runs once per process, so further grids do not install the factory
    // again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&ErrorTableFor);
        return true;
    }();
    (void)factoryInstalled;
}

void CErrorTextView::SetCell(int error, int device, bool flag)
{
    // The tenth column is accepted and stored, although it is neither drawn nor announced.
    if (error < 0 || error >= Columns || device < 0 || device >= Rows)
        return;
    const bool changed = cells[error][device] != flag;
    // Only the flag changes; the reports keep their times. A cell set this way without a report is
    // therefore spoken as "reported" with no time.
    cells[error][device] = flag;
    repaint();
    if (changed && error < DrawnColumns)
        AnnounceCellChange(error, device);
}

void CErrorTextView::TakeReport(const bool active[DrawnColumns][Rows], const QString& time)
{
    for (int error = 0; error < DrawnColumns; ++error) {
        for (int device = 0; device < Rows; ++device) {
            CellReport& report = reports[error][device];
            // A copy, since the entry is overwritten below and the announcement depends on what
            // changed.
            const CellReport before = report;
            report.active = active[error][device];
            if (report.active) {
                // Set only once: an error that clears and returns keeps its first time, so the
                // spoken span also covers the gap.
                if (report.firstReported.isEmpty())
                    report.firstReported = time;
                report.lastReported = time;
                cells[error][device] = true;
            }
            // An error that goes on is announced again as soon as its time text moves, because the
            // spoken name contains it. A second report within the same second changes nothing and
            // stays silent.
            if (report.active != before.active || report.lastReported != before.lastReported)
                AnnounceCellChange(error, device);
        }
    }
    // One repaint after the loops, instead of one for each of the 45 cells.
    repaint();
}

const CErrorTextView::CellReport& CErrorTextView::Report(int error, int device) const
{
    // Gives out-of-range callers a lasting empty report to refer to. For valid indices the
    // reference is to the live entry, which a later TakeReport changes.
    static const CellReport none;
    if (error < 0 || error >= DrawnColumns || device < 0 || device >= Rows)
        return none;
    return reports[error][device];
}

QString CErrorTextView::RowCaption(int device)
{
    if (device < 0 || device >= Rows)
        return {};
    return QString::fromStdString(SpokenNames().devices[static_cast<std::size_t>(device)].label);
}

QString CErrorTextView::ColumnCaption(int error)
{
    if (error < 0 || error >= DrawnColumns)
        return {};
    // The first device's entries supply the captions for the whole column, whatever the row.
    return QString::fromStdString(SpokenNames().devices[0].entries[static_cast<std::size_t>(error)].text);
}

QString CErrorTextView::CellText(int error, int device) const
{
    if (error < 0 || error >= DrawnColumns || device < 0 || device >= Rows)
        return {};
    const QString cell = RowCaption(device) + QLatin1Char(' ') + ColumnCaption(error);
    const CellReport& report = reports[error][device];
    // The flag decides before the report does: a cell cleared through SetCell reads as not
    // reported even if times are stored.
    if (!cells[error][device])
        return cell + QStringLiteral(", not reported");
    if (report.firstReported.isEmpty())
        return cell + QStringLiteral(", reported");
    const QString when =
        report.firstReported == report.lastReported
            ? QStringLiteral("reported at ") + report.firstReported
            : QStringLiteral("reported from %1 to %2").arg(report.firstReported, report.lastReported);
    return cell + (report.active ? QStringLiteral(", active, ") : QStringLiteral(", cleared, ")) + when;
}

void CErrorTextView::AnnounceCellChange(int error, int device)
{
    QAccessibleEvent event(this, QAccessible::NameChanged);
    // Must match the numbering of CErrorTableAccessible::child: error 3 of device 1 is 1 * 9 + 3 =
    // 12.
    event.setChild(device * DrawnColumns + error);
    QAccessible::updateAccessibility(&event);
}

void CErrorTextView::AnnounceCurrentCell()
{
    // focusInEvent queues this call, and the focus may have moved on by the time it runs.
    if (!hasFocus())
        return;
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(currentDevice * DrawnColumns + currentError);
    QAccessible::updateAccessibility(&event);
}

void CErrorTextView::keyPressEvent(QKeyEvent* event)
{
    int error = currentError;
    int device = currentDevice;
    switch (event->key()) {
    case Qt::Key_Left:
        --error;
        break;
    case Qt::Key_Right:
        ++error;
        break;
    case Qt::Key_Up:
        --device;
        break;
    case Qt::Key_Down:
        ++device;
        break;
    case Qt::Key_Home:
        error = 0;
        break;
    case Qt::Key_End:
        error = DrawnColumns - 1;
        break;
    default:
        // Other keys go to the base class, which leaves them for the parent, so that keys such as
        // Escape can still reach a dialog around the grid.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // Stops at the edges without wrapping: Left in column 0 gives -1 and is brought back to 0. The
    // cell is announced even if it did not move.
    currentError = std::clamp(error, 0, DrawnColumns - 1);
    currentDevice = std::clamp(device, 0, Rows - 1);
    update();
    AnnounceCurrentCell();
}

void CErrorTextView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Brings up the dotted frame, which is painted only while the grid has the focus.
    update();
    // After the grid's own focus event, which the window system sends once this returns.
    QMetaObject::invokeMethod(this, &CErrorTextView::AnnounceCurrentCell, Qt::QueuedConnection);
}

void CErrorTextView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

bool CErrorTextView::Cell(int error, int device) const
{
    if (error < 0 || error >= Columns || device < 0 || device >= Rows)
        return false;
    return cells[error][device];
}

// Counts the undrawn tenth column too, so the result can exceed the number of red cells on the
// screen.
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
    // With a width of 40 the right border falls on x = 39, the first entry of kBoundaries, so the
    // label column and the first error column share a line.
    frame(QRect(QPoint(r.left(), r.top()), QPoint(r.left() + kLabelWidth - 1, r.bottom())));
    for (int row = 0; row < Rows; ++row)
        frame(RowRect(r, row));

    painter.setFont(HeaderFont(r));
    painter.setBackground(face);
    // Black on the light face it was made for; the desktop's text colour on a dark one.
    painter.setPen(InkOnButtonFace(Qt::black, palette()));
    const QFontMetrics metrics(painter.font());
    for (int row = 0; row < Rows; ++row) {
        const QRect rowRect = RowRect(r, row);
        // drawText takes the baseline, so the ascent is added to place the top of the letters 5
        // pixels below the row's top.
        painter.drawText(QPoint(r.left() + kRowIndents[row], rowRect.top() + 5 + metrics.ascent()),
                         QString::fromLatin1(kRowLabels[row]));
    }
    for (int column = 0; column < kDrawnColumns; ++column) {
        painter.drawText(QPoint(kBoundaries[column] + 3, r.top() + 2 + metrics.ascent()),
                         QString::fromLatin1(kColumnNames[column]));
    }

    // The red cells are outlined in the grid colour, which keeps the lines between neighbouring
    // red cells visible.
    painter.setPen(kGridColor);
    painter.setBrush(kSetColor);
    for (int column = 0; column < kDrawnColumns; ++column) {
        for (int row = 0; row < Rows; ++row) {
            if (!cells[column][row])
                continue;
            painter.drawRect(CellRect(r, column, row));
        }
    }
    // Drawn after the cells and over the full height, so the column lines also divide the header.
    for (const int x : kBoundaries)
        painter.drawLine(x, r.top(), x, r.bottom());

    if (hasFocus()) {
        painter.setPen(QPen(InkOnButtonFace(Qt::black, palette()), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // Drawn last, or the red fill would cover it; the inset keeps the dots clear of the grid
        // lines.
        painter.drawRect(CellRect(r, currentError, currentDevice).adjusted(2, 2, -2, -2));
    }
}
