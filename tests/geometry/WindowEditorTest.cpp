// The window editor driven with synthetic mouse events on the offscreen platform. The control is
// 200 x 200 pixels with a margin of 6, so its bounds run from 6 to 194 on both axes.
#include "pages/geometry/WindowEditor.h"
#include "requests/CommandIds.h"
#include "requests/RecordingTarget.h"
#include "support/SyntheticMouse.h"

#include <gtest/gtest.h>

namespace {

using Edges = CWindowEditor::Edges;

const QColor Red(255, 0, 0);
const QColor Blue(0, 0, 255);
const QColor Grey(128, 128, 128);
const QColor Yellow(255, 255, 0);

// The three ways the pages set up the editor. Make turns each into the flags for SetMode and a
// matching value range.
enum class Mode
{
    KeepOrder, // beam stop page
    Free,      // scan-fail page: edges may cross
    Symmetric, // projection page
};

// The editor is tested on its own and never shown. The recording target stands in as its owner and
// keeps each notification, so a test can count the reported steps.
class WindowEditorTest : public ::testing::Test
{
protected:
    void Make(Mode mode)
    {
        // The size comes first because SetMode derives the bounds from it. SetMode also resets the
        // window to those bounds, so a test may call Make again to start over in another mode.
        editor.resize(200, 200);
        // The range is given as left, top, right, bottom. In symmetric mode the top is -100, so
        // values grow downwards; in the other modes the top is 100 and they grow upwards.
        if (mode == Mode::Symmetric)
            editor.SetValueRange(-100, -100, 100, 100);
        else
            editor.SetValueRange(-100, 100, 100, -100);
        editor.SetEditorColors(Grey, QColor(10, 180, 180), Qt::black, Yellow);
        editor.SetMode(6, mode == Mode::KeepOrder, mode == Mode::Symmetric, mode != Mode::Free);
        editor.owner = &parent;
    }

    void MoveTo(QPoint at)
    {
        // A move with the button down and one without it are different events to the editor, so
        // held records which of the two to send.
        if (held)
            DragLeftTo(&editor, at);
        else
            HoverTo(&editor, at);
    }
    void Press(QPoint at)
    {
        // The pointer first moves to the spot without a button, as a real mouse would arrive there
        // before it presses.
        HoverTo(&editor, at);
        held = true;
        PressLeft(&editor, at);
    }
    void Release(QPoint at)
    {
        held = false;
        ReleaseLeft(&editor, at);
    }
    // Press on from, move to to in one step, release.
    void Drag(QPoint from, QPoint to)
    {
        Press(from);
        MoveTo(to);
        Release(to);
    }
    // The square of an edge at 100 covers 94 to 105 and its center() is 99, so one pixel is added
    // to land on the edge. Drag distances can then be read as plain edge positions.
    QPoint HandleCentre(int handle) const { return editor.handles[handle].center() + QPoint(1, 1); }
    QColor Pixel(int x, int y) { return QColor(editor.grab().toImage().pixel(x, y)); }

    CWindowEditor editor;
    CRecordingTarget parent;
    bool held = false;
};

// Two plain halves, so one pixel on each side is enough to tell whether the picture is drawn
// straight or mirrored.
QImage RedLeftBlueRight()
{
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Blue);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 20; ++x)
            picture.setPixelColor(x, y, Red);
    return picture;
}

} // namespace

TEST_F(WindowEditorTest, SetModeMakesTheWholeBoundsTheWindow)
{
    Make(Mode::KeepOrder);
    EXPECT_EQ(editor.bounds, (Edges{6, 6, 194, 194}));
    EXPECT_EQ(editor.window, editor.bounds);
    // The middle of 6 and 194 is 100, and a square of 12 around it starts at 94.
    EXPECT_EQ(editor.handles[CWindowEditor::Centre], QRect(94, 94, 12, 12));
    EXPECT_EQ(editor.values, Edges{}) << "values stay 0 until a drag";
}

TEST_F(WindowEditorTest, SetValuesPlacesTheWindowWithoutNotifying)
{
    struct Case
    {
        const char* name;
        Mode mode;
        Edges values;
        Edges window;
    } cases[] = {
        {"right half, full height", Mode::KeepOrder, {0, 100, 100, -100}, {100, 6, 194, 194}},
        {"whole area", Mode::Free, {-100, 100, 100, -100}, {6, 6, 194, 194}},
        {"crossed edges", Mode::Free, {50, 100, -50, -100}, {147, 6, 53, 194}},
        {"centred half size", Mode::Symmetric, {-50, -50, 50, 50}, {53, 53, 147, 147}},
        {"only left and top count", Mode::Symmetric, {-50, -100, 0, 0}, {53, 6, 147, 194}},
        {"collapsed", Mode::Symmetric, {0, 0, 0, 0}, {100, 100, 100, 100}},
        {"mirrored", Mode::Symmetric, {100, -100, -100, 100}, {194, 6, 6, 194}},
    };
    for (const Case& c : cases) {
        Make(c.mode);
        // Each edge is measured from its own border over a span of 188 pixels. A left value of 50
        // gives 6 + 188 * 150 / 200 = 147, and a right value of -50 gives 194 - 141 = 53. In
        // symmetric mode right and bottom are the mirror images of left and top, whatever values
        // are passed for them.
        editor.SetValues(c.values.left, c.values.top, c.values.right, c.values.bottom);
        EXPECT_EQ(editor.window, c.window) << c.name;
        // values reports what a drag produced. SetValues leaves it alone, just as it leaves the
        // owner unnotified, so a page that fills the editor does not hear its own values back.
        EXPECT_EQ(editor.values, Edges{}) << c.name;
    }
    EXPECT_EQ(parent.Count(), 0);

    // A range without extent on an axis leaves that axis at the full bounds.
    editor.SetValueRange(5, -100, 5, 100);
    // The editor is still symmetric from the last row: top -50 gives 6 + 47 = 53, and the bottom
    // mirrors it at 147.
    editor.SetValues(0, -50, 0, 50);
    EXPECT_EQ(editor.window, (Edges{6, 53, 194, 147}));
}

TEST_F(WindowEditorTest, CornerDragMovesTwoEdgesAndNotifiesEveryStep)
{
    Make(Mode::KeepOrder);
    const QPoint start = HandleCentre(CWindowEditor::TopLeft);
    Press(start);
    EXPECT_TRUE(editor.dragging);
    EXPECT_EQ(editor.activeHandle, CWindowEditor::TopLeft);
    MoveTo(start + QPoint(10, 15));
    MoveTo(start + QPoint(20, 30));
    // The second offset is measured from the press, so the edges end at 6 + 20 and 6 + 30, not at
    // the sum of both moves.
    EXPECT_EQ(editor.window, (Edges{26, 36, 194, 194}));
    // -100 + 20 * 200 / 188 = -78.7 and 100 - 30 * 200 / 188 = 68.1, cut toward zero.
    EXPECT_EQ(editor.values, (Edges{-78, 68, 100, -100}));
    EXPECT_EQ(parent.CountOf(CommandId::WindowDragged), 2);
    EXPECT_FALSE(parent.deliveries.front().sent) << "posted, not sent";

    Release(start + QPoint(20, 30));
    EXPECT_FALSE(editor.dragging);
    EXPECT_EQ(editor.activeHandle, CWindowEditor::NoHandle);
    // The handle stays on record after the release, because HandleToGrab prefers it when several
    // handles overlap.
    EXPECT_EQ(editor.lastHandle, CWindowEditor::TopLeft);
    MoveTo(QPoint(150, 150));
    EXPECT_EQ(editor.window, (Edges{26, 36, 194, 194})) << "moves after the release do nothing";
    EXPECT_EQ(parent.Count(), 2);
}

TEST_F(WindowEditorTest, EdgesStopAtTheBounds)
{
    Make(Mode::KeepOrder);
    // The 7 pixels downwards are ignored by a handle that moves one vertical edge. The edge is
    // already on the border, yet the step fills values, which were all 0 before.
    Drag(HandleCentre(CWindowEditor::Left), HandleCentre(CWindowEditor::Left) + QPoint(-50, 7));
    Drag(HandleCentre(CWindowEditor::Bottom), HandleCentre(CWindowEditor::Bottom) + QPoint(3, 80));
    EXPECT_EQ(editor.window, (Edges{6, 6, 194, 194}));
    EXPECT_EQ(editor.values, (Edges{-100, 100, 100, -100}));
    EXPECT_EQ(parent.Count(), 2) << "a step that moves nothing is still reported";
}

TEST_F(WindowEditorTest, CentreHandleMovesTheWholeWindowAndStopsAtTheBorder)
{
    Make(Mode::KeepOrder);
    editor.SetValues(-50, 50, 0, -50);
    EXPECT_EQ(editor.window, (Edges{53, 53, 100, 147}));
    const QPoint start = HandleCentre(CWindowEditor::Centre);
    Press(start);
    // The window is 47 wide and has 94 pixels of room to the right, so it stops during the fifth
    // step. The vertical part goes on unhindered, 40 pixels up from 53 to 13, and the steps after
    // the stop are still reported.
    for (int step = 1; step <= 10; ++step)
        MoveTo(start + QPoint(20 * step, -4 * step));
    Release(start + QPoint(200, -40));
    EXPECT_EQ(editor.window, (Edges{147, 13, 194, 107})) << "stopped at the right border, size kept";
    EXPECT_EQ(parent.CountOf(CommandId::WindowDragged), 10);
}

// With keep order, testing each edge against its partner limited a whole-window step to the window's
// own width, so a fast move left the window short of the border.
TEST_F(WindowEditorTest, FastCentreMoveIsNotHeldBackByTheWindowSize)
{
    Make(Mode::KeepOrder);
    editor.SetValues(-50, 50, 0, -50);
    // Kept for the size check below: the single long move exceeds the room on both axes, and the
    // window must arrive at the corner with its size unchanged.
    const Edges before = editor.window;
    Drag(HandleCentre(CWindowEditor::Centre), HandleCentre(CWindowEditor::Centre) + QPoint(300, -300));
    EXPECT_EQ(editor.window.right, 194);
    EXPECT_EQ(editor.window.top, 6);
    EXPECT_EQ(editor.window.right - editor.window.left, before.right - before.left);
    EXPECT_EQ(editor.window.bottom - editor.window.top, before.bottom - before.top);
}

TEST_F(WindowEditorTest, KeepOrderStopsAnEdgeAtItsPartner)
{
    Make(Mode::KeepOrder);
    editor.SetValues(-50, 50, 20, -50);
    // The right edge is at 119, and the left edge would go from 53 to 203. Stopped at 119 it must
    // also read the same value as its partner, since both are computed from the same pixel.
    Drag(HandleCentre(CWindowEditor::Left), HandleCentre(CWindowEditor::Left) + QPoint(150, 0));
    EXPECT_EQ(editor.window.left, editor.window.right);
    EXPECT_EQ(editor.values.left, editor.values.right);
    // The window now has no width, so the top handle shares its point with both upper corners. The
    // drag is purely vertical and therefore moves the top edge whichever of them is grabbed.
    Drag(HandleCentre(CWindowEditor::Top), HandleCentre(CWindowEditor::Top) + QPoint(0, 170));
    EXPECT_EQ(editor.window.top, editor.window.bottom);
    EXPECT_EQ(editor.values.top, editor.values.bottom);
}

TEST_F(WindowEditorTest, WithoutKeepOrderEdgesCrossAndStopAtTheFarBorder)
{
    Make(Mode::Free);
    editor.SetValues(-50, 50, 20, -50);
    // The edge passes its partner at 119 without stopping, and the far border at 194 is its only
    // limit.
    Drag(HandleCentre(CWindowEditor::Left), HandleCentre(CWindowEditor::Left) + QPoint(400, 0));
    EXPECT_EQ(editor.window.left, 194);
    EXPECT_EQ(editor.values.left, 100);
    EXPECT_GT(editor.values.left, editor.values.right);
}

TEST_F(WindowEditorTest, SymmetricWindowStaysCentred)
{
    Make(Mode::Symmetric);
    // The bottom edge moves by the same 20 pixels in the opposite direction, from 194 to 174.
    Drag(HandleCentre(CWindowEditor::Top), HandleCentre(CWindowEditor::Top) + QPoint(0, 20));
    EXPECT_EQ(editor.window, (Edges{6, 26, 194, 174}));
    // The right edge goes 30 inwards to 164 and the left edge follows to 36; the bottom goes 10
    // outwards to 184 and the top to 16.
    Drag(HandleCentre(CWindowEditor::BottomRight),
         HandleCentre(CWindowEditor::BottomRight) + QPoint(-30, 10));
    EXPECT_EQ(editor.window, (Edges{36, 16, 164, 184}));
    EXPECT_EQ(editor.values.right, -editor.values.left);
    EXPECT_EQ(editor.values.bottom, -editor.values.top);

    // The corner's partner follows its applied step: stopped at the border, neither moves on.
    Drag(HandleCentre(CWindowEditor::TopLeft), HandleCentre(CWindowEditor::TopLeft) + QPoint(-100, -100));
    EXPECT_EQ(editor.window, (Edges{6, 6, 194, 194}));

    // No centre handle: a press there grabs nothing.
    editor.SetValues(-50, -50, 50, 50);
    Press(QPoint(100, 100));
    EXPECT_FALSE(editor.dragging);
    Release(QPoint(100, 100));
}

TEST_F(WindowEditorTest, SymmetricRightEdgePastTheCentreMirrorsThePicture)
{
    Make(Mode::Symmetric);
    editor.picture = RedLeftBlueRight();
    // Row 40 is clear of the handles, and these two columns lie in different halves of the
    // picture, which shows it unmirrored before the drag.
    EXPECT_EQ(Pixel(40, 40), Red);
    EXPECT_EQ(Pixel(160, 40), Blue);

    // The right edge goes from 194 to 44 and the left edge mirrors it at 156, so the two have
    // changed sides. Columns 60 and 140 below lie inside this crossed window, and column 20
    // outside it.
    Drag(HandleCentre(CWindowEditor::Right), HandleCentre(CWindowEditor::Right) + QPoint(-150, 0));
    EXPECT_EQ(editor.window, (Edges{156, 6, 44, 194}));
    // 100 - 150 * 200 / 188 = -59.6: the laser gets a mirrored X gain.
    EXPECT_EQ(editor.values.right, -59);
    EXPECT_EQ(editor.values.left, 59);
    EXPECT_EQ(Pixel(60, 40), Blue) << "picture mirrored left to right";
    EXPECT_EQ(Pixel(140, 40), Red);
    EXPECT_NE(Pixel(20, 40), Red) << "the picture follows the window, not the bounds";
}

TEST_F(WindowEditorTest, PictureShowsThePartOfTheAreaTheWindowCovers)
{
    Make(Mode::KeepOrder);
    editor.picture = RedLeftBlueRight();
    // The window is the right half from 100 to 194, which is the blue part of the picture. Column
    // 50 would be red if the picture were drawn over the whole area.
    editor.SetValues(0, 100, 100, -100);
    EXPECT_EQ(Pixel(170, 40), Blue);
    EXPECT_NE(Pixel(50, 40), Red) << "outside the window the area is hatched";
}

TEST_F(WindowEditorTest, PressOnTheRightOrBottomBorderLineDoesNotGrab)
{
    Make(Mode::KeepOrder);
    // The square covers pixels 0 to 11, so column or row 12 is already outside. Pixel (11, 11) is
    // its last one and still grabs.
    const QRect square = editor.handles[CWindowEditor::TopLeft];
    EXPECT_EQ(square, QRect(0, 0, 12, 12));
    Press(QPoint(12, 5));
    EXPECT_FALSE(editor.dragging);
    Release(QPoint(12, 5));
    Press(QPoint(5, 12));
    EXPECT_FALSE(editor.dragging);
    Release(QPoint(5, 12));
    Press(QPoint(11, 11));
    EXPECT_EQ(editor.activeHandle, CWindowEditor::TopLeft);
}

TEST_F(WindowEditorTest, OverlappingHandlesGiveTheHighestIndexUnlessTheLastOneIsThere)
{
    Make(Mode::KeepOrder);
    // Value 0 puts both vertical edges at 100, so the window has no width.
    editor.SetValues(0, 100, 0, -100);
    // Left, right and centre handles sit on one point.
    const QPoint shared = HandleCentre(CWindowEditor::Left);
    EXPECT_EQ(editor.HandleToGrab(shared), CWindowEditor::Centre);
    // The cursor search returns the lowest index and the grab the highest, so on a shared point
    // the shown cursor need not belong to the handle that a press takes.
    EXPECT_EQ(editor.HandleUnderCursor(shared), CWindowEditor::Left);

    // Preferring the last handle lets an edge that was dragged onto its partner be pulled off
    // again. Otherwise the press would take the centre handle and shift the whole window.
    editor.lastHandle = CWindowEditor::Right;
    EXPECT_EQ(editor.HandleToGrab(shared), CWindowEditor::Right);
    Drag(shared, shared + QPoint(40, 0));
    EXPECT_EQ(editor.window.right, 140) << "the right edge moved, not the whole window";
    EXPECT_EQ(editor.window.left, 100);
}

TEST_F(WindowEditorTest, CursorFollowsTheHandleUnderThePointer)
{
    Make(Mode::KeepOrder);
    // Listed by handle index: the upper row from left to right, then left and right, then the
    // lower row, and the centre last.
    const Qt::CursorShape expected[CWindowEditor::HandleCount] = {
        Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor, Qt::SizeHorCursor,
        Qt::SizeBDiagCursor, Qt::SizeVerCursor, Qt::SizeFDiagCursor, Qt::SizeAllCursor,
    };
    for (int handle = 0; handle < CWindowEditor::HandleCount; ++handle) {
        // The window fills the bounds, so no two handles overlap and each point belongs to a
        // single one. The button is up, so the cursor has to follow plain moves.
        MoveTo(HandleCentre(handle));
        EXPECT_EQ(editor.cursor().shape(), expected[handle]) << handle;
    }
    MoveTo(QPoint(60, 60));
    EXPECT_EQ(editor.cursor().shape(), Qt::ArrowCursor);

    Make(Mode::Symmetric);
    MoveTo(HandleCentre(CWindowEditor::Centre));
    EXPECT_EQ(editor.cursor().shape(), Qt::ArrowCursor) << "no centre handle in symmetric mode";
}

TEST_F(WindowEditorTest, PaintingMarginHatchOutlineAndHandles)
{
    Make(Mode::Free);
    // The window becomes columns 100 to 193. Row 50 and column 120, used for most checks below,
    // are clear of the handles, which would paint over the hatch and the outline.
    editor.SetValues(0, 100, 100, -100);
    const QImage image = editor.grab().toImage();
    const auto at = [&](int x, int y) { return QColor(image.pixel(x, y)); };
    EXPECT_EQ(at(2, 50), Grey) << "margin ring";
    EXPECT_EQ(at(197, 50), Grey);
    // Where the lines of the hatch fall depends on the brush pattern, so a stretch of the row is
    // searched for its colour instead of testing one fixed pixel.
    bool hatchSeen = false;
    for (int x = 10; x < 90; ++x)
        hatchSeen = hatchSeen || at(x, 50) == QColor(10, 180, 180);
    EXPECT_TRUE(hatchSeen) << "cross-hatch outside the window";
    EXPECT_EQ(at(150, 50), Yellow) << "inside colour without a picture";
    EXPECT_EQ(at(100, 50), QColor(Qt::black)) << "outline on the window's first column";
    EXPECT_EQ(at(193, 50), QColor(Qt::black)) << "and on its last";
    EXPECT_EQ(at(120, 6), QColor(Qt::black));
    EXPECT_EQ(at(120, 193), QColor(Qt::black));
    EXPECT_EQ(at(101, 50), Yellow);
    // Handle 4 on (194, 100): a square from 188 to 199 with a black border.
    EXPECT_EQ(at(188, 94), QColor(Qt::black));
    EXPECT_EQ(at(199, 105), QColor(Qt::black));
    EXPECT_EQ(at(194, 100), QColor(Qt::white));

    // Crossed edges: the outline runs one pixel further out.
    editor.SetValues(50, 100, 0, -100);
    const QImage crossed = editor.grab().toImage();
    EXPECT_EQ(editor.window.left, 147);
    EXPECT_EQ(editor.window.right, 100);
    EXPECT_EQ(QColor(crossed.pixel(99, 50)), QColor(Qt::black));
    EXPECT_EQ(QColor(crossed.pixel(147, 50)), QColor(Qt::black));
    EXPECT_EQ(QColor(crossed.pixel(120, 50)), Yellow);
}

// A control no larger than its margins has bounds without extent; reading values from them divided
// by zero.
TEST_F(WindowEditorTest, BoundsWithoutExtentGiveTheRangeBorders)
{
    // Twice the margin of 6, which leaves a span of 0 pixels.
    editor.resize(12, 12);
    editor.SetValueRange(-100, 100, 100, -100);
    editor.SetMode(6, false, false, false);
    editor.owner = &parent;
    EXPECT_EQ(editor.bounds, (Edges{6, 6, 6, 6}));
    // All handles sit on (6, 6), so the press grabs one. With no span to measure in, each edge
    // reads the value of its own border, and the step is reported like any other.
    Drag(QPoint(6, 6), QPoint(9, 9));
    EXPECT_EQ(editor.values, (Edges{-100, 100, 100, -100}));
    EXPECT_EQ(parent.CountOf(CommandId::WindowDragged), 1);
}

// The quotient of the value and pixel spans, taken before the product, rounded: at 29 widths between
// 150 and 400 pixels some positions were a pixel or a value off, and a window dragged to the far
// border read 99 (the beam stop page then sent "!BLL 1" for "!BLL 0").
TEST_F(WindowEditorTest, EveryWidthMapsValuesAndPixelsExactly)
{
    // The exact quotient cut toward zero, as integer division does.
    const auto pixelsFor = [](int value, int border, int valueLow, int valueHigh, int span) {
        // Multiplying before dividing leaves a single cut at the end: 188 * 150 / 200 is 141. When
        // the range is reversed both factors turn negative, so the offset keeps its direction: 188
        // * (50 - 100) / -200 is 47.
        return span * (value - border) / (valueHigh - valueLow);
    };
    const auto valueAt = [](int edge, int boundLow, int valueLow, int valueHigh, int span) {
        // The low value is part of the numerator, so the cut acts on the final value. For 20
        // pixels of 188 the result is -78.7, cut to -78; adding -100 to the separately cut 21
        // would give -79.
        return (valueLow * span + (edge - boundLow) * (valueHigh - valueLow)) / span;
    };
    int wrong = 0;
    // The loop stops after about five mismatches, so that one wrong formula does not fill the log.
    // The count is tested between widths, and the current width is finished first.
    for (int width = 150; width <= 400 && wrong < 5; ++width) {
        editor.resize(width, width);
        editor.SetValueRange(-100, 100, 100, -100);
        editor.SetMode(6, false, false, false);
        editor.owner = &parent;
        const int span = width - 12;
        for (int value = -100; value <= 100; ++value) {
            // One value for all four edges checks the four offsets at once, each from its own
            // border. The edges cross or meet here, which is allowed because the order is not
            // kept.
            editor.SetValues(value, value, value, value);
            const Edges expected{6 + pixelsFor(value, -100, -100, 100, span),
                                 6 + pixelsFor(value, 100, 100, -100, span),
                                 width - 6 + pixelsFor(value, 100, -100, 100, span),
                                 width - 6 + pixelsFor(value, -100, 100, -100, span)};
            if (editor.window != expected) {
                ++wrong;
                ADD_FAILURE() << "width " << width << ", value " << value;
            }
        }

        // The left edge from the left border to the right one, and the top edge down, a pixel a step.
        editor.SetMode(6, false, false, false);
        for (const auto& [handle, across] :
             {std::pair{CWindowEditor::Left, QPoint(1, 0)}, std::pair{CWindowEditor::Top, QPoint(0, 1)}}) {
            QPoint at = HandleCentre(handle);
            Press(at);
            // The edge starts at 6 and each pass moves it one pixel, so after the move it must
            // stand at the loop's value, up to the far border at width - 6.
            for (int edge = 7; edge <= width - 6; ++edge) {
                at += across;
                MoveTo(at);
                const int read = handle == CWindowEditor::Left ? editor.values.left : editor.values.top;
                const int expected = handle == CWindowEditor::Left ? valueAt(edge, 6, -100, 100, span)
                                                                   : valueAt(edge, 6, 100, -100, span);
                if (read != expected) {
                    ++wrong;
                    ADD_FAILURE() << "width " << width << ", edge at " << edge << " reads " << read << " for "
                                  << expected;
                    // One mismatch is enough for this edge. The release below still runs, so the
                    // next press does not start with the button held.
                    break;
                }
            }
            Release(at);
        }
        // The far border must read exactly the end of the range: (-100 * 188 + 188 * 200) / 188 is
        // 100. The right and bottom edges were not moved and must still read their own borders.
        EXPECT_EQ(editor.values.left, 100) << "left edge on the right border, width " << width;
        EXPECT_EQ(editor.values.top, -100) << "top edge on the bottom border, width " << width;
        EXPECT_EQ(editor.values.right, 100);
        EXPECT_EQ(editor.values.bottom, -100);
    }
}
