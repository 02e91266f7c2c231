/*
 * Drives the widgets as live Qt objects: a test builds one, feeds it key, mouse or wheel events,
 * then checks its state, its signals or the pixels it paints. Events go in synchronously, so
 * results can be read on the next line; the posted-command, cross-thread and timer tests pump the
 * event queue themselves instead. The page tests share a fixture that puts a frame and three
 * hidden pages into one shown window, and a second fixture adds focusable controls around them.
 * Widgets cannot be constructed without a QApplication, so one must exist before the tests run.
 */
#include "support/PtyPair.h"
#include "support/SyntheticMouse.h"
#include "widgets/ColorLabel.h"
#include "widgets/CommandNotifier.h"
#include "widgets/ImageButton.h"
#include "widgets/PageTabCtrl.h"
#include "widgets/PortComboBox.h"
#include "widgets/WindowTimers.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QThread>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

const QColor Orange(255, 100, 0);
const QColor Yellow(200, 200, 0);
const QColor Green(0, 170, 0);

// sendEvent delivers before it returns, so the event can live on the stack. It carries no text and
// no release follows, so a letter key reaches a line edit without inserting a character.
void SendKey(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

} // namespace

TEST(ColorLabel, SelectColorsTakesEachIndexOnlyInItsRange)
{
    // Text indices run from 0 to 1 and background indices from 0 to 2, and each argument is
    // checked on its own. In the first row (1, 3) selects text 1 while the background keeps its
    // starting 0.
    const struct
    {
        const char* name;
        int text;
        int background;
        int expectedText;
        int expectedBackground;
    } cases[] = {
        {"text changes, background 3 ignored", 1, 3, 1, 0},
        {"text -1 ignored, background changes", -1, 2, 0, 2},
        {"both in range", 1, 1, 1, 1},
        {"both out of range", 2, -1, 0, 0},
    };
    for (const auto& c : cases) {
        // A fresh label for each row starts at indices 0 and 0, so an ignored argument shows up as
        // 0 and not as a leftover of the row before.
        CColorLabel label;
        label.SetColors(Qt::black, Orange, Orange, Yellow, Green);
        label.SelectColors(c.text, c.background);
        EXPECT_EQ(label.textIndex, c.expectedText) << c.name;
        EXPECT_EQ(label.backgroundIndex, c.expectedBackground) << c.name;
    }
}

TEST(ColorLabel, EmptyTextPaintsOnlyBackgroundAndFrame)
{
    CColorLabel label;
    label.SetColors(Qt::black, Qt::black, Orange, Yellow, Green);
    label.SelectColors(0, 2);
    label.resize(80, 25);
    // grab() paints the widget without showing it. The pixel coordinates below count on a device
    // pixel ratio of 1, where 80 by 25 ends at (79, 24).
    const QImage image = label.grab().toImage();
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(Qt::black));
    EXPECT_EQ(QColor(image.pixel(79, 24)), QColor(Qt::black));
    // The frame is one pixel wide, so the inside spans x 1 to 78 and y 1 to 23. ASSERT ends the
    // test at the first wrong pixel, where EXPECT could report up to 1794.
    for (int y = 1; y < 24; ++y) {
        for (int x = 1; x < 79; ++x)
            ASSERT_EQ(QColor(image.pixel(x, y)), Green) << x << "," << y;
    }

    // Without the frame the background reaches the corner, so pixel (0, 0) turns from black to
    // green.
    label.framed = false;
    label.SetText(QStringLiteral("Laserstatus: RUN"));
    const QImage withText = label.grab().toImage();
    EXPECT_EQ(QColor(withText.pixel(0, 0)), Green);
    bool textDrawn = false;
    // Row 12 is the middle of the 25 rows. One pixel that differs from the background proves that
    // text was drawn, whatever the font.
    for (int x = 0; x < 80 && !textDrawn; ++x)
        textDrawn = QColor(withText.pixel(x, 12)) != Green;
    EXPECT_TRUE(textDrawn);
}

TEST(ImageButton, SetImageAndSetStateIgnoreIndicesOutOfRange)
{
    CImageButton button;
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // The result is the number of pictures held, not the index: filling slot 0 gives 1, and
    // filling slot 2 gives 2 although slot 1 is still empty. A rejected index gives -1 and leaves
    // the count alone.
    EXPECT_EQ(button.SetImage(picture, 0, Qt::white), 1);
    EXPECT_EQ(button.SetImage(picture, 3, Qt::white), -1);
    EXPECT_EQ(button.SetImage(picture, -1, Qt::white), -1);
    EXPECT_EQ(button.SetImage(picture, 2, Qt::white), 2);
    EXPECT_EQ(button.Count(), 2);

    button.SetState(2);
    // Both calls are out of range and must leave state 2 as it is, not clamp it or reset it to 0.
    button.SetState(3);
    button.SetState(-1);
    EXPECT_EQ(button.State(), 2);
}

TEST(ImageButton, PressAndReleaseOnActiveButtonLeaveNormalLookAndClick)
{
    CImageButton button;
    button.resize(20, 20);
    int clicks = 0;
    QObject::connect(&button, &CImageButton::clicked, [&] { ++clicks; });
    // The button starts in state 2 to show that a release leads to 0 and does not restore the
    // state from before the press: 2, then 1 while held, then 0.
    button.SetState(2);
    PressLeft(&button, {5, 5});
    EXPECT_EQ(button.State(), 1);
    ReleaseLeft(&button, {5, 5});
    EXPECT_EQ(button.State(), 0);
    EXPECT_EQ(clicks, 1);
}

// A press dragged off the button before its release clicked all the same.
TEST(ImageButton, OnlyAReleaseInsideTheButtonClicks)
{
    // The button covers 0 to 19 in both directions, so x = 19 is the last position inside and x =
    // 20 the first outside.
    const struct
    {
        const char* name;
        QPointF release;
        int clicks;
    } cases[] = {
        {"released inside", {19, 19}, 1},
        {"dragged off to the right", {20, 5}, 0},
        {"dragged off above", {5, -1}, 0},
        {"dragged far away", {300, 200}, 0},
    };
    for (const auto& c : cases) {
        CImageButton button;
        button.resize(20, 20);
        int clicks = 0;
        QObject::connect(&button, &CImageButton::clicked, [&] { ++clicks; });
        PressLeft(&button, {5, 5});
        DragLeftTo(&button, c.release);
        ReleaseLeft(&button, c.release);
        EXPECT_EQ(clicks, c.clicks) << c.name;
        // The look goes back to normal whether or not the release counted as a click; otherwise a
        // cancelled press would leave the button drawn as pressed.
        EXPECT_EQ(button.State(), 0) << c.name;
    }
}

// Space presses the button and its release clicks; Enter clicks at once; a held key repeats nothing.
TEST(ImageButton, SpaceAndEnterPressLikeAClick)
{
    // The repeat flag marks events made by a held key. Auto-repeat can produce releases as well as
    // presses, so both kinds are tried below.
    const auto key = [](CImageButton& button, QEvent::Type type, int code, bool repeat = false) {
        QKeyEvent event(type, code, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(&button, &event);
    };
    CImageButton button;
    button.resize(20, 20);
    int clicks = 0;
    QObject::connect(&button, &CImageButton::clicked, [&] { ++clicks; });
    button.SetState(CImageButton::ActiveState);

    key(button, QEvent::KeyPress, Qt::Key_Space);
    EXPECT_EQ(button.State(), CImageButton::PressedState);
    key(button, QEvent::KeyPress, Qt::Key_Space, true);
    // If this release were taken for the real one, holding Space would click again and again.
    key(button, QEvent::KeyRelease, Qt::Key_Space, true);
    EXPECT_EQ(clicks, 0);
    key(button, QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button.State(), CImageButton::NormalState);

    // Each of the two keys clicks on its press alone, with no release sent, which takes the count
    // from 1 to 3.
    for (int enter : {Qt::Key_Return, Qt::Key_Enter})
        key(button, QEvent::KeyPress, enter);
    EXPECT_EQ(clicks, 3);
    // A release without its press (the press went to another control) clicks nothing.
    key(button, QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_EQ(clicks, 3);
}

TEST(ImageButton, SpaceHeldWhileTheFocusLeavesIsTakenBack)
{
    QWidget window;
    auto* button = new CImageButton(&window);
    auto* other = new CImageButton(&window);
    window.show();
    // Only a widget in the active window really receives the focus; without this call setFocus
    // would merely be remembered and the later focus change would not happen.
    QApplication::setActiveWindow(&window);
    int clicks = 0;
    QObject::connect(button, &CImageButton::clicked, [&] { ++clicks; });
    button->setFocus(Qt::TabFocusReason);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    EXPECT_EQ(button->State(), CImageButton::PressedState);
    // Losing the focus cancels the pending press, so the release that follows finds nothing to
    // complete.
    other->setFocus(Qt::TabFocusReason);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    // sendEvent addresses the button directly and does not follow the focus, so the release
    // arrives even though the other button now has it.
    QApplication::sendEvent(button, &release);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(button->State(), CImageButton::NormalState);
}

// Reached with Tab only: a click with the mouse leaves no focus frame on the picture.
TEST(ImageButton, TabReachesItAndShowsAFocusFrame)
{
    QWidget window;
    auto* first = new CImageButton(&window);
    auto* second = new CImageButton(&window);
    second->resize(30, 24);
    EXPECT_EQ(second->focusPolicy(), Qt::TabFocus);
    window.show();
    QApplication::setActiveWindow(&window);
    // Taken before the focus moves, as the picture to compare with: the frame is detected only as
    // a difference between the two grabs.
    const QImage unfocused = second->grab().toImage();
    first->setFocus();
    // The default Tab order follows the order of creation, so Tab leads from first to second.
    SendKey(first, Qt::Key_Tab);
    ASSERT_TRUE(second->hasFocus());
    EXPECT_NE(second->grab().toImage(), unfocused);
}

TEST(ImageButton, KeyColourIsDrawnAsButtonFace)
{
    CImageButton button;
    QImage picture(2, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(254, 254, 254));
    picture.setPixel(1, 0, qRgb(0, 200, 0));
    // The key colour is 254 in each channel, not pure white. The pixel that equals it takes the
    // palette's button colour, while the green one passes through unchanged.
    button.SetImage(picture, 0, QColor(254, 254, 254));
    const QImage composed = button.ComposedImage();
    EXPECT_EQ(QColor(composed.pixel(0, 0)), button.palette().color(QPalette::Button));
    EXPECT_EQ(QColor(composed.pixel(1, 0)), QColor(0, 200, 0));
}

TEST(ImageButton, ProgramPicturesLoadWithOneSize)
{
    CImageButton button;
    EXPECT_EQ(button.SetImage(159, 0, QColor(254, 254, 254)), 1);
    EXPECT_EQ(button.SetImage(158, 1, Qt::white), 2);
    EXPECT_EQ(button.SetImage(160, 2, QColor(254, 254, 254)), 3);
    QSize size;
    for (int state = 0; state < 3; ++state) {
        button.SetState(state);
        const QImage image = button.ComposedImage();
        ASSERT_FALSE(image.isNull()) << state;
        // The first pass only records a size; each later state is compared with the one before it,
        // so a picture of another size would shift the button's look between states.
        if (state > 0) {
            EXPECT_EQ(image.size(), size);
        }
        size = image.size();
    }
}

// A window with a frame and pages as siblings, as the main window holds them.
class PageFrame : public ::testing::Test
{
protected:
    // The page heights are 100, 120 and 140, so a frame height tells which page was laid out. The
    // pages start hidden, so one that is visible later was shown by the frame.
    void SetUp() override
    {
        window.resize(400, 400);
        frame = new CPageTabCtrl(&window, 1000);
        frame->setGeometry(10, 20, 300, 50);
        for (int i = 0; i < 3; ++i) {
            // The window owns the frame and the pages as their parent; the vector only points to
            // them and must not delete them.
            pages.push_back(new QWidget(&window));
            pages.back()->resize(200, 100 + 20 * i);
            pages.back()->hide();
        }
        // isVisible() is true only when all ancestors are visible too, so the checks on pages need
        // a shown window.
        window.show();
    }

    QWidget window;
    CPageTabCtrl* frame = nullptr;
    std::vector<QWidget*> pages;
};

TEST_F(PageFrame, TablessPagesDisableFrameAndFrameHeightFollowsPage)
{
    frame->AddPage(pages[0], QStringLiteral("Status"), false);
    frame->AddPage(pages[1], QStringLiteral("Startlogo"), false);
    EXPECT_EQ(frame->ShowPageByName(QStringLiteral("Startlogo")), 1);
    EXPECT_FALSE(frame->isEnabled());
    EXPECT_EQ(frame->TabBar()->count(), 0);
    EXPECT_TRUE(pages[1]->isVisible());
    EXPECT_FALSE(pages[0]->isVisible());
    // A page without a tab sits 2 right of and 3 below the frame's corner: (10 + 2, 20 + 3). The
    // frame keeps its position and width and takes the page's height plus 5.
    EXPECT_EQ(pages[1]->pos(), QPoint(12, 23));
    EXPECT_EQ(frame->geometry(), QRect(10, 20, 300, 120 + 5));

    frame->ShowPageByName(QStringLiteral("Status"));
    EXPECT_TRUE(pages[0]->isVisible());
    EXPECT_FALSE(pages[1]->isVisible());
    EXPECT_EQ(frame->height(), 100 + 5);
}

TEST_F(PageFrame, UnknownNameHidesAllPagesAndLeavesFrame)
{
    frame->AddPage(pages[0], QStringLiteral("Status"), false);
    frame->AddPage(pages[1], QStringLiteral("Startlogo"), false);
    frame->ShowPage(1);
    const QRect before = frame->geometry();
    // Names are compared with case, so "status" does not find "Status". A failed lookup still
    // hides the page that was showing, but the frame keeps its last size.
    EXPECT_EQ(frame->ShowPageByName(QStringLiteral("status")), -1);
    EXPECT_FALSE(pages[0]->isVisible());
    EXPECT_FALSE(pages[1]->isVisible());
    EXPECT_EQ(frame->geometry(), before);
    EXPECT_EQ(frame->Current(), -1);
}

TEST_F(PageFrame, SecondShowOfSamePageKeepsItVisibleAndForgetsIt)
{
    frame->AddPage(pages[0], QStringLiteral("A"), false);
    frame->AddPage(pages[1], QStringLiteral("B"), false);
    // Showing the current page again does not hide it but clears the record of it, so Current()
    // gives -1 while the page is still on screen. The call after that therefore counts as a new
    // show.
    frame->ShowPage(1);
    frame->ShowPage(1);
    EXPECT_TRUE(pages[1]->isVisible());
    EXPECT_EQ(frame->Current(), -1);
    // A third call lays the page out again, here at the frame's new place.
    frame->move(30, 40);
    frame->ShowPage(1);
    EXPECT_EQ(frame->Current(), 1);
    EXPECT_EQ(pages[1]->pos(), QPoint(32, 43));
}

TEST_F(PageFrame, LastPageOfANameWinsAndTabsSelectPages)
{
    frame->AddPage(pages[0], QStringLiteral("One"), true);
    frame->AddPage(pages[1], QStringLiteral("Two"), true);
    // This page shares the name of page 0 but has no tab. A lookup by name now yields 2, so page 0
    // can be reached only by its index or its tab.
    frame->AddPage(pages[2], QStringLiteral("One"), false);
    EXPECT_EQ(frame->TabBar()->count(), 2);
    EXPECT_EQ(frame->ShowPageByName(QStringLiteral("One")), 2);
    EXPECT_FALSE(frame->isEnabled());

    frame->ShowPage(0);
    EXPECT_TRUE(frame->isEnabled());
    // The height of the tab row depends on style and font, so it is read from the frame; it moves
    // the page down and adds to the frame's height.
    const int tabHeight = frame->TabRowHeight();
    EXPECT_GT(tabHeight, 0);
    EXPECT_EQ(pages[0]->pos(), QPoint(12, 23 + tabHeight));
    EXPECT_EQ(frame->height(), tabHeight + 100 + 5);

    frame->TabBar()->setCurrentIndex(1); // as the user's click does
    EXPECT_EQ(frame->Current(), 1);
    EXPECT_TRUE(pages[1]->isVisible());
    EXPECT_FALSE(pages[0]->isVisible());
}

// The window's port selector before the pages in the Tab order, Exit after them, as in the main window.
class PageFrameFocus : public PageFrame
{
protected:
    void SetUp() override
    {
        // The base must run first, because the controls below need its window and pages as
        // parents.
        PageFrame::SetUp();
        haven = new QLineEdit(&window);
        // The lamp needs no show() of its own: as a child of page 0 it appears and disappears with
        // that page.
        lamp = new QPushButton(QStringLiteral("STANDBY"), pages[0]);
        exitButton = new QPushButton(QStringLiteral("Exit"), &window);
        QWidget::setTabOrder(haven, lamp);
        QWidget::setTabOrder(lamp, exitButton);
        // Made after the window was shown.
        haven->show();
        exitButton->show();
        frame->AddPage(pages[0], QStringLiteral("Status"), false);
        frame->AddPage(pages[1], QStringLiteral("Startlogo"), false);
        frame->SetFocusHaven(haven);
        frame->ShowPageByName(QStringLiteral("Status"));
        QApplication::setActiveWindow(&window);
        // This works only after the page is shown and the window is active. A failed ASSERT here
        // keeps the test body from running on a wrong starting focus.
        lamp->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(lamp->hasFocus());
    }

    QLineEdit* haven = nullptr;
    QPushButton* lamp = nullptr;
    QPushButton* exitButton = nullptr;
};

// The page that hid with the focus handed it on to the window's next control, Exit.
TEST_F(PageFrameFocus, APageHidingWithTheFocusLeavesItOnTheHavenAndGetsItBack)
{
    // Startlogo replaces the page that holds the lamp, so the focus moves to the haven. Since
    // nothing happens there before Status returns, the lamp gets it back.
    frame->ShowPageByName(QStringLiteral("Startlogo"));
    EXPECT_TRUE(haven->hasFocus());
    EXPECT_FALSE(exitButton->hasFocus());
    frame->ShowPageByName(QStringLiteral("Status"));
    EXPECT_TRUE(lamp->hasFocus());
}

TEST_F(PageFrameFocus, TheFocusStaysWhereTheOperatorTookItMeanwhile)
{
    const struct
    {
        const char* name;
        std::function<void()> meanwhile;
        QWidget* keeps;
    } cases[] = {
        {"typed into the haven", [this] { SendKey(haven, Qt::Key_A); }, haven},
        {"moved on to Exit", [this] { exitButton->setFocus(Qt::TabFocusReason); }, exitButton},
    };
    for (const auto& c : cases) {
        // Each round ends with Status shown, so the lamp is visible again and can take the focus
        // for the next one.
        lamp->setFocus(Qt::TabFocusReason);
        frame->ShowPageByName(QStringLiteral("Startlogo"));
        ASSERT_TRUE(haven->hasFocus()) << c.name;
        c.meanwhile();
        frame->ShowPageByName(QStringLiteral("Status"));
        EXPECT_TRUE(c.keeps->hasFocus()) << c.name;
    }
    // A page hidden without the focus in it leaves the focus alone.
    exitButton->setFocus(Qt::TabFocusReason);
    frame->ShowPageByName(QStringLiteral("Startlogo"));
    EXPECT_TRUE(exitButton->hasFocus());
}

TEST_F(PageFrame, HoldsAtMostTenPages)
{
    // These owners are destroyed at the end of the test body, before the fixture's window. A
    // deleted widget leaves its parent, so the window does not delete it a second time.
    std::vector<std::unique_ptr<QWidget>> extra;
    for (int i = 0; i < CPageTabCtrl::MaxPages; ++i) {
        extra.push_back(std::make_unique<QWidget>(&window));
        EXPECT_TRUE(frame->AddPage(extra.back().get(), QString::number(i), false));
    }
    EXPECT_FALSE(frame->AddPage(pages[0], QStringLiteral("eleventh"), false));
    EXPECT_EQ(frame->Count(), CPageTabCtrl::MaxPages);
}

TEST(PortSelector, ListsSimulatorAndRemoteLast)
{
    CPortComboBox selector;
    selector.setEditText(QStringLiteral("COM3"));
    selector.RefreshPorts();
    // The number of real ports differs between machines, so only the last two entries are checked.
    // ASSERT keeps the indices below from going negative.
    ASSERT_GE(selector.count(), 2);
    EXPECT_EQ(selector.itemText(selector.count() - 2), QStringLiteral("Simulator"));
    EXPECT_EQ(selector.itemText(selector.count() - 1), QStringLiteral("Remote"));
    EXPECT_EQ(selector.currentText(), QStringLiteral("COM3"));
}

TEST(PortSelector, EnterInFieldSendsSelectionChangedAndKeepsTypedName)
{
    CPortComboBox selector;
    int notifications = 0;
    QObject::connect(&selector, &CPortComboBox::selectionChanged, [&] { ++notifications; });
    const int entries = selector.count();
    selector.setEditText(QStringLiteral("COM12"));
    SendKey(selector.lineEdit(), Qt::Key_Return);
    SendKey(selector.lineEdit(), Qt::Key_Enter);
    // Enter must count both in the line edit and on the box itself, which with the two keys above
    // makes three notifications.
    SendKey(&selector, Qt::Key_Return);
    EXPECT_EQ(notifications, 3);
    EXPECT_EQ(selector.currentText(), QStringLiteral("COM12"));
    // An editable QComboBox by default adds the typed text to its list on Enter; the unchanged
    // count shows that this does not happen here.
    EXPECT_EQ(selector.count(), entries);
}

TEST(PortSelector, WheelNeverChangesThePort)
{
    CPortComboBox selector;
    selector.show();
    selector.setCurrentIndex(0);
    int notifications = 0;
    QObject::connect(&selector, &CPortComboBox::selectionChanged, [&] { ++notifications; });
    // Index 0 has nothing above it, so the downward turns (negative values) are the ones that
    // could move the selection. The last turn is downward, so a later upward one cannot hide a
    // change.
    for (const int delta : {-120, 120, -240}) {
        QWheelEvent wheel(QPointF(5, 5), selector.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&selector, &wheel);
        // The line edit covers most of the box and gets wheel events of its own, so both targets
        // are tried.
        QApplication::sendEvent(selector.lineEdit(), &wheel);
    }
    EXPECT_EQ(selector.currentIndex(), 0);
    EXPECT_EQ(notifications, 0);
}

TEST(CommandNotifier, PostedIdsArriveLaterInOrderAndSentIdsAtOnce)
{
    QObject window;
    std::vector<int> received;
    CCommandNotifier notifier(&window, [&](int id) { received.push_back(id); });
    notifier.PostCommand(104);
    notifier.PostCommand(105);
    EXPECT_TRUE(received.empty());
    notifier.SendCommand(5006);
    EXPECT_EQ(received, std::vector<int>{5006});
    // Delivers only what is queued for the notifier. The sent 5006 overtook the two posted ids,
    // which keep their own order behind it.
    QCoreApplication::sendPostedEvents(&notifier);
    EXPECT_EQ(received, (std::vector<int>{5006, 104, 105}));
}

TEST(CommandNotifier, SendFromAnotherThreadWaitsForTheWindowThread)
{
    QObject window;
    std::atomic<int> handled{0};
    CCommandNotifier notifier(&window, [&](int id) {
        // The handler must run in the thread of the application object even though the call comes
        // from another one.
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        handled = id;
    });
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        notifier.SendCommand(5006);
        // Returns only after the handler ran.
        EXPECT_EQ(handled.load(), 5006);
        returned = true;
    });
    EXPECT_TRUE(WaitUntil([&] {
        // The sender is blocked until this thread handles its command, so events have to be
        // processed on each poll; a plain join here would leave both threads waiting for each
        // other.
        QCoreApplication::processEvents();
        return returned.load();
    }));
    sender.join();
}

TEST(WindowTimers, StartingARunningTimerRestartsItWithTheNewPeriod)
{
    QObject window;
    std::vector<int> fired;
    CWindowTimers timers(&window, [&](int id) { fired.push_back(id); });
    EXPECT_FALSE(timers.IsActive(4));
    timers.Start(4, 5000);
    timers.Start(4, 100);
    EXPECT_TRUE(timers.IsActive(4));
    EXPECT_EQ(timers.Interval(4), 100);
    // Both calls count as starts, but there is still one timer 4, now with the period 100 instead
    // of 5000.
    EXPECT_EQ(timers.StartCount(4), 2);
    timers.Stop(4);
    timers.Stop(9); // never started: nothing
    EXPECT_FALSE(timers.IsActive(4));

    // A period of 0 fires as soon as events are processed, possibly more than once, so only the
    // first id is checked. It would not be 3 if the stopped timer 4 had fired before it.
    timers.Start(3, 0);
    EXPECT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents();
        return !fired.empty();
    }));
    EXPECT_EQ(fired.front(), 3);
}
