#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

class CNotifyTarget;

// A picture of the laser's projection area with a rectangular window in it that the operator drags
// by nine square handles: four corners, four edge middles and the centre. It maps the window between
// pixels and the owner's value scale and tells the owner of every drag step with command 1280; the
// owner then reads `values`.
class CWindowEditor : public QWidget
{
    Q_OBJECT

public:
    enum Handle
    {
        TopLeft,
        Top,
        TopRight,
        Left,
        Right,
        BottomLeft,
        Bottom,
        BottomRight,
        Centre,
        HandleCount,
        NoHandle = -1,
    };

    // A rectangle by its four edge coordinates, right and bottom being the edges themselves (a
    // window from 6 to 194 is 188 pixels wide). The edges of a window may cross: left beyond right
    // is a window mirrored left to right.
    struct Edges
    {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        bool operator==(const Edges&) const = default;
    };

    explicit CWindowEditor(QWidget* parent = nullptr, int controlId = -1);

    // The values the bounds' left, top, right and bottom borders stand for.
    void SetValueRange(int left, int top, int right, int bottom);
    // The picture of a bitmap resource (for example 163); false when there is none.
    bool LoadPicture(int bitmapId);
    void SetEditorColors(const QColor& marginColor, const QColor& hatchColor, const QColor& frameColor,
                         const QColor& insideColor);
    // Bounds = the client area shrunk by margin on every side; the window covers the whole bounds.
    // Takes the control's present size, so it is called once the control has its place. No repaint.
    void SetMode(int marginWidth, bool keepEdgeOrder, bool symmetricWindow, bool showPictureInside);
    // Places the window from values and repaints. Leaves `values` alone and notifies no one.
    void SetValues(int left, int top, int right, int bottom);

    // The handle a press at point grabs, NoHandle for none: the last handle if point is in it,
    // else the highest index whose square holds point.
    int HandleToGrab(QPoint point) const;
    // The handle whose cursor shows at point: the last handle, else the lowest index.
    int HandleUnderCursor(QPoint point) const;
    static Qt::CursorShape HandleCursor(int handle);

    // Receives 1280 after every drag step; not owned.
    CNotifyTarget* owner = nullptr;
    // The window in values, computed after each drag step.
    Edges values;
    Edges valueRange;
    Edges window;
    Edges bounds;
    QRect handles[HandleCount];
    QImage picture;
    int margin = 1;
    int activeHandle = NoHandle;
    int lastHandle = NoHandle;
    bool dragging = false;
    bool keepOrder = false;
    bool symmetric = false;
    bool showPicture = false;
    QPoint lastPointer;
    QColor marginColor{10, 180, 180};
    QColor hatchColor{10, 180, 180};
    QColor frameColor{0, 0, 0};
    QColor insideColor{255, 255, 255};

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum Side
    {
        LeftSide,
        TopSide,
        RightSide,
        BottomSide,
        NoSide,
    };

    static Side Opposite(Side side) { return static_cast<Side>((side + 2) % 4); }
    static int At(const Edges& edges, Side side);
    int& EdgeOf(Side side);
    // The part of step by which the edge of side may move: never past its own border; when
    // partnerStops not past the opposite edge (tested first), otherwise not past the far border.
    int AllowedStep(Side side, int step, bool partnerStops) const;
    void MoveSide(Side side, int step, bool corner);
    void MoveWhole(QPoint step);
    void Drag(QPoint step);
    void ComputeHandles();
    void ComputeValues();
    bool IsAvailable(int handle) const;
    int HandleCountShown() const { return symmetric ? Centre : HandleCount; }
    QRegion HandleRegion() const;
};
