#include "pages/geometry/WindowEditor.h"

#include "requests/CommandIds.h"
#include "requests/NotifyTarget.h"
#include "resources/ResourceImages.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <cstdlib>

namespace {

int Truncate(double value)
{
    return static_cast<int>(std::trunc(value));
}

// The value a window edge stands for, counted from the bounds' low border. The product comes before
// the division, so an edge on a border reads the border's value exactly: a quotient taken first
// rounds, and at some widths a window dragged to the border read 99 instead of 100. Bounds without
// width give the range's own border instead of a division by zero.
int ValueOfEdge(int edge, int boundLow, int boundHigh, int valueLow, int valueHigh, bool fromHigh)
{
    if (boundHigh == boundLow)
        return fromHigh ? valueHigh : valueLow;
    const double valueSpan = valueHigh - valueLow;
    const double boundSpan = boundHigh - boundLow;
    if (fromHigh)
        return Truncate(valueHigh - (boundHigh - edge) * valueSpan / boundSpan);
    return Truncate(valueLow + (edge - boundLow) * valueSpan / boundSpan);
}

// The pixels from a border that a value lies from its border value, product first as above.
int PixelsFromBorder(int value, int valueBorder, int valueLow, int valueHigh, int boundLow, int boundHigh)
{
    return Truncate(static_cast<double>(boundHigh - boundLow) * (value - valueBorder) /
                    (valueHigh - valueLow));
}

// The pixel span [from, to] covered by the outline along one axis: the pixels just inside the window,
// one further out on an axis where the window is mirrored.
std::pair<int, int> OutlineSpan(int low, int high)
{
    const int last = high - 1;
    return low <= last ? std::pair{low, last} : std::pair{last, low};
}

QRect NormalRect(const CWindowEditor::Edges& edges)
{
    return QRect(QPoint(std::min(edges.left, edges.right), std::min(edges.top, edges.bottom)),
                 QPoint(std::max(edges.left, edges.right) - 1, std::max(edges.top, edges.bottom) - 1));
}

} // namespace

CWindowEditor::CWindowEditor(QWidget* parent, int controlId) : QWidget(parent)
{
    setProperty("controlId", controlId);
    // The step of a drag is measured from the previous pointer position, so moves are followed also
    // while no button is down.
    setMouseTracking(true);
    ComputeHandles();
}

void CWindowEditor::SetValueRange(int left, int top, int right, int bottom)
{
    valueRange = {left, top, right, bottom};
}

bool CWindowEditor::LoadPicture(int bitmapId)
{
    picture = VarnoResources::Bitmap(bitmapId);
    return !picture.isNull();
}

void CWindowEditor::SetEditorColors(const QColor& marginColour, const QColor& hatchColour,
                                    const QColor& frameColour, const QColor& insideColour)
{
    marginColor = marginColour;
    hatchColor = hatchColour;
    frameColor = frameColour;
    insideColor = insideColour;
}

void CWindowEditor::SetMode(int marginWidth, bool keepEdgeOrder, bool symmetricWindow, bool showPictureInside)
{
    margin = marginWidth;
    keepOrder = keepEdgeOrder;
    symmetric = symmetricWindow;
    showPicture = showPictureInside;
    bounds = {margin, margin, width() - margin, height() - margin};
    window = bounds;
    ComputeHandles();
}

void CWindowEditor::SetValues(int left, int top, int right, int bottom)
{
    // One axis: the window's low and high edge from the two values.
    const auto place = [this](int low, int high, int valueLow, int valueHigh, int boundLow, int boundHigh,
                              int& edgeLow, int& edgeHigh) {
        if (valueHigh == valueLow) {
            edgeLow = boundLow;
            edgeHigh = boundHigh;
            return;
        }
        if (symmetric) {
            // Only the low value counts: the window keeps its centre, and passes it when the value does.
            const int inset = PixelsFromBorder(low, valueLow, valueLow, valueHigh, boundLow, boundHigh);
            edgeLow = boundLow + inset;
            edgeHigh = boundHigh - inset;
            return;
        }
        edgeLow = boundLow + PixelsFromBorder(low, valueLow, valueLow, valueHigh, boundLow, boundHigh);
        edgeHigh = boundHigh + PixelsFromBorder(high, valueHigh, valueLow, valueHigh, boundLow, boundHigh);
    };
    place(left, right, valueRange.left, valueRange.right, bounds.left, bounds.right, window.left,
          window.right);
    place(top, bottom, valueRange.top, valueRange.bottom, bounds.top, bounds.bottom, window.top,
          window.bottom);
    ComputeHandles();
    update();
}

bool CWindowEditor::IsAvailable(int handle) const
{
    return handle >= 0 && handle < HandleCountShown();
}

int CWindowEditor::HandleToGrab(QPoint point) const
{
    if (IsAvailable(lastHandle) && handles[lastHandle].contains(point))
        return lastHandle;
    int found = NoHandle;
    for (int handle = 0; handle < HandleCountShown(); ++handle) {
        if (handles[handle].contains(point))
            found = handle;
    }
    return found;
}

int CWindowEditor::HandleUnderCursor(QPoint point) const
{
    if (IsAvailable(lastHandle) && handles[lastHandle].contains(point))
        return lastHandle;
    for (int handle = 0; handle < HandleCountShown(); ++handle) {
        if (handles[handle].contains(point))
            return handle;
    }
    return NoHandle;
}

Qt::CursorShape CWindowEditor::HandleCursor(int handle)
{
    // By handle index: sizing arrows along the directions the handle moves its edges.
    constexpr Qt::CursorShape cursors[HandleCount] = {
        Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor, Qt::SizeHorCursor,
        Qt::SizeBDiagCursor, Qt::SizeVerCursor, Qt::SizeFDiagCursor, Qt::SizeAllCursor,
    };
    return handle >= 0 && handle < HandleCount ? cursors[handle] : Qt::ArrowCursor;
}

void CWindowEditor::ComputeHandles()
{
    const int middle = (window.left + window.right) / 2;
    const int centre = (window.top + window.bottom) / 2;
    const QPoint points[HandleCount] = {
        {window.left, window.top}, {middle, window.top},          {window.right, window.top},
        {window.left, centre},     {window.right, centre},        {window.left, window.bottom},
        {middle, window.bottom},   {window.right, window.bottom}, {middle, centre},
    };
    // A square of 2 * margin around each point; its right and bottom border lines lie outside it.
    for (int handle = 0; handle < HandleCount; ++handle)
        handles[handle] = QRect(points[handle] - QPoint(margin, margin), QSize(2 * margin, 2 * margin));
}

void CWindowEditor::ComputeValues()
{
    values.left =
        ValueOfEdge(window.left, bounds.left, bounds.right, valueRange.left, valueRange.right, false);
    values.top = ValueOfEdge(window.top, bounds.top, bounds.bottom, valueRange.top, valueRange.bottom, false);
    values.right =
        ValueOfEdge(window.right, bounds.left, bounds.right, valueRange.left, valueRange.right, true);
    values.bottom =
        ValueOfEdge(window.bottom, bounds.top, bounds.bottom, valueRange.top, valueRange.bottom, true);
}

int& CWindowEditor::EdgeOf(Side side)
{
    int* const edges[] = {&window.left, &window.top, &window.right, &window.bottom};
    return *edges[side];
}

int CWindowEditor::At(const Edges& edges, Side side)
{
    const int coordinates[] = {edges.left, edges.top, edges.right, edges.bottom};
    return coordinates[side];
}

int CWindowEditor::AllowedStep(Side side, int step, bool partnerStops) const
{
    // Left and top are low edges: they may not pass their own border outwards (towards lower
    // coordinates), nor inwards the opposite edge (partner stops) or the far border. Right and
    // bottom mirror that. The partner is tested first.
    const bool low = side == LeftSide || side == TopSide;
    const Side partner = Opposite(side);
    const int at = At(window, side);
    const int opposite = At(window, partner);
    const int ownBorder = At(bounds, side);
    const int farBorder = At(bounds, partner);
    const auto beyond = [low](int position, int limit) { return low ? position > limit : position < limit; };
    const auto outside = [low](int position, int limit) { return low ? position < limit : position > limit; };
    if (partnerStops && beyond(at + step, opposite))
        step = opposite - at;
    if (outside(at + step, ownBorder))
        step = ownBorder - at;
    if (!partnerStops && beyond(at + step, farBorder))
        step = farBorder - at;
    return step;
}

void CWindowEditor::MoveSide(Side side, int step, bool corner)
{
    const int applied = AllowedStep(side, step, keepOrder);
    EdgeOf(side) += applied;
    if (!symmetric)
        return;
    const Side opposite = Opposite(side);
    // A corner drags the opposite edges by exactly its own steps; an edge handle's partner is clamped
    // on its own.
    if (corner)
        EdgeOf(opposite) -= applied;
    else
        EdgeOf(opposite) += AllowedStep(opposite, -step, keepOrder);
}

void CWindowEditor::MoveWhole(QPoint step)
{
    // The smaller of the two allowed steps moves both edges, so the window keeps its size at a border.
    // Edges moving together cannot pass each other: only the bounds stop them, also with keep order,
    // where the partner test would hold a window back by its own width on a fast move.
    const auto smaller = [](int a, int b) { return std::abs(a) <= std::abs(b) ? a : b; };
    const int dy = smaller(AllowedStep(TopSide, step.y(), false), AllowedStep(BottomSide, step.y(), false));
    const int dx = smaller(AllowedStep(LeftSide, step.x(), false), AllowedStep(RightSide, step.x(), false));
    window.top += dy;
    window.bottom += dy;
    window.left += dx;
    window.right += dx;
}

void CWindowEditor::Drag(QPoint step)
{
    if (activeHandle == Centre) {
        MoveWhole(step);
        return;
    }
    if (activeHandle < 0 || activeHandle >= Centre)
        return;
    // The edges each handle moves, by handle index; a corner moves two.
    constexpr Side none = NoSide;
    constexpr struct
    {
        Side vertical;
        Side horizontal;
    } moves[Centre] = {
        {TopSide, LeftSide}, {TopSide, none},        {TopSide, RightSide}, {none, LeftSide},
        {none, RightSide},   {BottomSide, LeftSide}, {BottomSide, none},   {BottomSide, RightSide},
    };
    const auto [vertical, horizontal] = moves[activeHandle];
    const bool corner = vertical != none && horizontal != none;
    if (vertical != none)
        MoveSide(vertical, step.y(), corner);
    if (horizontal != none)
        MoveSide(horizontal, step.x(), corner);
}

void CWindowEditor::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    // A press may come without a move before it (a window shown under a resting pointer); the drag
    // starts from the press either way.
    lastPointer = at;
    const int handle = HandleToGrab(at);
    if (handle == NoHandle)
        return;
    activeHandle = handle;
    lastHandle = handle;
    dragging = true;
}

void CWindowEditor::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    const QPoint at = event->position().toPoint();
    if (dragging && activeHandle != NoHandle) {
        Drag(at - lastPointer);
        ComputeHandles();
        update();
        ComputeValues();
        if (owner != nullptr)
            owner->PostCommand(CommandId::WindowDragged);
    } else {
        // While a handle is held its cursor stays, as the pointer runs ahead of the stopped window.
        const int handle = HandleUnderCursor(at);
        if (handle == NoHandle)
            unsetCursor();
        else
            setCursor(HandleCursor(handle));
    }
    lastPointer = at;
}

void CWindowEditor::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    activeHandle = NoHandle;
    dragging = false;
}

QRegion CWindowEditor::HandleRegion() const
{
    QRegion region;
    for (int handle = 0; handle < HandleCountShown(); ++handle)
        region += handles[handle];
    return region;
}

void CWindowEditor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRegion handleRegion = HandleRegion();
    const QRect boundsRect = NormalRect(bounds);
    const QRect windowRect = NormalRect(window);

    // The ring around the bounds, and the bounds outside the window cross-hatched on white.
    painter.setClipRegion(QRegion(rect()) - QRegion(boundsRect) - handleRegion);
    painter.fillRect(rect(), marginColor);
    const QRegion hatched = QRegion(boundsRect) - QRegion(windowRect) - handleRegion;
    painter.setClipRegion(hatched);
    painter.fillRect(boundsRect, Qt::white);
    painter.fillRect(boundsRect, QBrush(hatchColor, Qt::DiagCrossPattern));

    if (showPicture && !picture.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (symmetric) {
            // The picture is scaled with the window and mirrored on an axis where the window's edges
            // have crossed.
            painter.setClipRegion(QRegion(rect()) - handleRegion);
            const bool mirrorX = window.left > window.right;
            const bool mirrorY = window.top > window.bottom;
            if (!windowRect.isEmpty())
                painter.drawImage(windowRect, picture.mirrored(mirrorX, mirrorY));
        } else {
            // The window shows the part of the area it covers.
            painter.setClipRegion(QRegion(windowRect) - handleRegion);
            painter.drawImage(boundsRect, picture);
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    } else {
        painter.setClipRegion(QRegion(windowRect) - handleRegion);
        painter.fillRect(windowRect, insideColor);
    }
    painter.setClipping(false);

    const auto [x0, x1] = OutlineSpan(window.left, window.right);
    const auto [y0, y1] = OutlineSpan(window.top, window.bottom);
    painter.setPen(QPen(frameColor, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(x0, y0, x1 - x0, y1 - y0));

    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::white);
    for (int handle = 0; handle < HandleCountShown(); ++handle)
        painter.drawRect(handles[handle].adjusted(0, 0, -1, -1));
}
