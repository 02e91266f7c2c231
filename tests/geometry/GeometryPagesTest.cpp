// The three geometry pages wired as the main window wires them: each shows a session's model and sends
// through it. Sent commands are read back from the page's request's queue, oldest first.
#include "pages/geometry/EdgeWindowPage.h"
#include "pages/geometry/ProjectionPage.h"
#include "pages/geometry/WindowEditor.h"
#include "support/ClickReach.h"
#include "support/SessionWithoutLaser.h"
#include "support/SyntheticMouse.h"
#include "widgets/SpinEdit.h"
#include "widgets/UpDownCtrl.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A queued command reduced to what these tests compare. A waiting command is replaced by a newer
// one with the same key; the acknowledge flag is left out because Sent checks it.
struct Command
{
    std::string command;
    std::string key;
    std::string echo;
    bool operator==(const Command&) const = default;
};

// GoogleTest prints a Command through this when a comparison fails. It has to stay in Command's
// own namespace to be found.
std::ostream& operator<<(std::ostream& out, const Command& c)
{
    return out << '"' << c.command << "\" key \"" << c.key << "\" echo \"" << c.echo << '"';
}

// The kind of the session's request that carries the commands of a page showing part.
RequestKind KindFor(CLaserModel::Part part)
{
    if (part == CLaserModel::BeamStop)
        return RequestKind::BeamStop;
    if (part == CLaserModel::Scanfail)
        return RequestKind::Scanfail;
    return RequestKind::Gain;
}

// The first command the request of kind holds, the rest taken away with it.
std::string FirstWaiting(CLaserSession& session, RequestKind kind)
{
    const std::vector<QueuedCommand> waiting = session.TakeWaitingCommands(kind);
    return waiting.empty() ? std::string() : waiting.front().command;
}

// A page of type Page and its request in a session.
template <typename Page> class PageFixture : public ::testing::Test
{
protected:
    void SetUp() override { page.SetSession(&session); }

    // The line as the link would hand it to the request, then the page's turn in the event loop.
    void Receive(const std::string& line)
    {
        session.Answer(kind, line);
        QCoreApplication::sendPostedEvents();
    }

    // Every command the request holds for sending, oldest first; the queue is emptied.
    std::vector<Command> Sent()
    {
        std::vector<Command> commands;
        for (const QueuedCommand& entry : session.TakeWaitingCommands(kind)) {
            // EXPECT rather than ASSERT, because the fatal form returns without a value and does
            // not compile in a function returning a vector.
            EXPECT_TRUE(entry.acknowledge) << entry.command;
            commands.push_back(Command{entry.command, entry.key, entry.echo});
        }
        return commands;
    }

    // The operator's entry: the field's text as if typed.
    void Type(CSpinEdit* field, const QString& text) { field->setText(text); }

    // Grabs handle of the editor and moves it by steps, letting the page handle each notification.
    void DragHandle(int handle, const std::vector<QPoint>& steps)
    {
        // The handle's place is read once, before the press. Each step is an offset from the
        // previous position, so {60, 0}, {60, 0} moves 120 pixels in all.
        QPoint at = page.editor->handles[handle].center() + QPoint(1, 1);
        PressLeft(page.editor, at);
        for (const QPoint& step : steps) {
            at += step;
            DragLeftTo(page.editor, at);
            QCoreApplication::sendPostedEvents();
        }
        ReleaseLeft(page.editor, at);
    }

    // Members are destroyed in reverse order, so the session has to stay above the page that is
    // given its address.
    CSessionWithoutLaser session;
    Page page;
    // Initialised from page.part, so it has to stay below page; above it, the page would not be
    // constructed yet.
    const RequestKind kind = KindFor(page.part);
};

using BeamStopPage = PageFixture<CBeamStopPage>;
using ScanfailPage = PageFixture<CScanfailPage>;
using ProjectionPage = PageFixture<CProjectionPage>;

// These index a page's fields, arrows and last values. The editor's handles have enumerators of
// their own, which is why drags spell out CWindowEditor::Right.
constexpr int Left = CEdgeWindowPage::LeftEdge;
constexpr int Right = CEdgeWindowPage::RightEdge;
constexpr int Upper = CEdgeWindowPage::UpperEdge;
constexpr int Lower = CEdgeWindowPage::LowerEdge;
constexpr int X = CProjectionPage::XAxis;
constexpr int Y = CProjectionPage::YAxis;

// The command word serves as both key and echo. The number stays out of the key, so a later value
// for the same edge replaces the waiting one.
Command Cmd(const std::string& command, const std::string& word)
{
    return {command, word, word};
}

} // namespace

TEST_F(BeamStopPage, StartsHiddenEmptyAndWholeArea)
{
    EXPECT_TRUE(page.isHidden());
    for (CSpinEdit* field : page.fields)
        EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(page.editor->window, page.editor->bounds);
    EXPECT_TRUE(page.editor->keepOrder);
    EXPECT_FALSE(page.editor->symmetric);
    EXPECT_FALSE(page.editor->picture.isNull());
    EXPECT_EQ(page.editor->width(), page.editor->height());
}

TEST(GeometryPages, EveryControlTakesAClickAtItsCentre)
{
    CBeamStopPage beamStop;
    CScanfailPage scanfail;
    CProjectionPage projection;
    for (QWidget* page : {static_cast<QWidget*>(&beamStop), static_cast<QWidget*>(&scanfail),
                          static_cast<QWidget*>(&projection)})
        EXPECT_THAT(ControlsCoveredAtCentre(page), testing::IsEmpty());
}

// The reply gives left, right, lower and upper in that order, and laser values run against the
// page's: 255 is -100 and 0 is 100. L128 gives (255 - 128) / 1.275 = 99.6, rounded to 100, less
// 100 = 0. Showing a reply must not queue commands, or the page would send the laser its own
// values back.
TEST_F(BeamStopPage, ReplyFillsFieldsAndEditorAndSendsNothing)
{
    Receive("?BL L128 R0 U255 O0 ACK");
    EXPECT_EQ(page.fields[Left]->text(), QStringLiteral("0"));
    EXPECT_EQ(page.fields[Right]->text(), QStringLiteral("100"));
    EXPECT_EQ(page.fields[Lower]->text(), QStringLiteral("-100"));
    EXPECT_EQ(page.fields[Upper]->text(), QStringLiteral("100"));
    EXPECT_EQ(Sent(), std::vector<Command>{});
    const CWindowEditor::Edges& bounds = page.editor->bounds;
    const CWindowEditor::Edges& window = page.editor->window;
    EXPECT_NEAR(window.left, (bounds.left + bounds.right) / 2, 1) << "from the middle";
    EXPECT_EQ(window.right, bounds.right);
    EXPECT_EQ(window.top, bounds.top);
    EXPECT_EQ(window.bottom, bounds.bottom);
}

// A value counts only when a blank follows it. In the first line the third token is ACK with
// nothing after it, so lower and upper stay untouched. In the second, U2 is complete and gives 253
// / 1.275 = 198.4, hence 98.
TEST_F(BeamStopPage, ReplyCutShortUpdatesOnlyTheValuesItEnds)
{
    Receive("?BL L128 R0 ACK");
    EXPECT_EQ(page.fields[Left]->text(), QStringLiteral("0"));
    EXPECT_EQ(page.fields[Right]->text(), QStringLiteral("100"));
    EXPECT_EQ(page.fields[Lower]->text(), QString());
    EXPECT_EQ(page.last[Lower], 0);
    Receive("?BL L128 R0 U2 ACK");
    EXPECT_EQ(page.fields[Lower]->text(), QStringLiteral("98"));
    EXPECT_EQ(page.fields[Upper]->text(), QString()) << "no blank after the fourth value";
}

// Right 20 becomes 120 * 1.275 = 153 and 255 - 153 = 102. Left 50 would cross it, is pulled back
// to 20 and sends the same 102 under its own word.
TEST_F(BeamStopPage, EdgeTypedPastItsPartnerStopsOnIt)
{
    Type(page.fields[Right], QStringLiteral("20"));
    EXPECT_EQ(Sent(), std::vector<Command>{Cmd("!BLR 102", "!BLR")});
    Type(page.fields[Left], QStringLiteral("50"));
    EXPECT_EQ(page.fields[Left]->text(), QStringLiteral("20"));
    EXPECT_EQ(page.last[Left], 20);
    EXPECT_EQ(Sent(), std::vector<Command>{Cmd("!BLL 102", "!BLL")});
    Type(page.fields[Lower], QStringLiteral("30"));
    EXPECT_EQ(page.fields[Lower]->text(), QStringLiteral("0")) << "upper is still empty, read as 0";
    EXPECT_EQ(Sent(), std::vector<Command>{Cmd("!BLU 128", "!BLU")}) << "the stopped value differs from 30";
}

// Reset sends upper before lower, unlike the order in the reply. An edge that already has its
// reset value is skipped, which is why the second reset, after a reply stating the whole area, is
// silent.
TEST_F(BeamStopPage, ResetSendsEachEdgeThatDiffersInOrder)
{
    for (auto [edge, text] : {std::pair{Left, "-50"}, {Right, "50"}, {Upper, "50"}, {Lower, "-50"}})
        Type(page.fields[edge], QString::fromLatin1(text));
    Sent();
    page.OnCommand(CBeamStopPage::BeamStopDesign.resetId);
    EXPECT_EQ(Sent(), (std::vector<Command>{Cmd("!BLL 255", "!BLL"), Cmd("!BLR 0", "!BLR"),
                                            Cmd("!BLO 0", "!BLO"), Cmd("!BLU 255", "!BLU")}));
    EXPECT_EQ(page.editor->window, page.editor->bounds);

    Receive("?BL L255 R0 U255 O0 ACK");
    page.resetButton->click();
    EXPECT_EQ(Sent(), std::vector<Command>{}) << "already the whole area, as last read";
}

TEST_F(BeamStopPage, SaveSendsEvenWithoutChanges)
{
    page.saveButton->click();
    EXPECT_EQ(Sent(), std::vector<Command>{Cmd("!BLS", "!BLS")});
}

// An empty queue after typing 0 does not mean the entry was ignored: 0 equals the last value. Past
// the range this page sends the clamped value at once, 100 being laser value 0, whereas the
// projection page waits until the focus leaves the field.
TEST_F(BeamStopPage, NothingIsSentForZeroBeforeAReplyOrOutOfRangeBeyondTheClamp)
{
    Type(page.fields[Upper], QStringLiteral("0"));
    EXPECT_EQ(Sent(), std::vector<Command>{}) << "the last values start at 0";
    Type(page.fields[Upper], QStringLiteral("150"));
    EXPECT_EQ(Sent(), std::vector<Command>{Cmd("!BLO 0", "!BLO")}) << "read clamped to 100";
}

// The step from -100 to -99 is 1.275 in laser units, rounded to 1, which gives 255 - 1 = 254. At
// the end of the range the text does not change and no command follows.
TEST_F(BeamStopPage, ArrowsStepTheFieldAndSend)
{
    Receive("?BL L255 R0 U255 O0 ACK");
    page.arrows[Left]->upArrow->click();
    EXPECT_EQ(page.fields[Left]->text(), QStringLiteral("-99"));
    EXPECT_EQ(Sent(), std::vector<Command>{Cmd("!BLL 254", "!BLL")});
    page.arrows[Right]->upArrow->click();
    EXPECT_EQ(page.fields[Right]->text(), QStringLiteral("100")) << "the range ends at 100";
    EXPECT_EQ(Sent(), std::vector<Command>{});
}

// The reply first puts the edges at the whole area, so the right one starts at 100. The 3 pixels
// downwards in the second step must not produce a command for upper or lower.
TEST_F(BeamStopPage, DragSendsOnlyTheMovedEdgesAndNewerCommandsReplaceWaitingOnes)
{
    Receive("?BL L255 R0 U255 O0 ACK");
    DragHandle(CWindowEditor::Right, {{-10, 0}, {-10, 3}, {-10, 0}});
    const std::vector<Command> sent = Sent();
    ASSERT_EQ(sent.size(), 1u) << "three steps, one waiting command";
    EXPECT_EQ(sent[0].key, "!BLR");
    const int right = page.editor->values.right;
    EXPECT_LT(right, 100);
    EXPECT_EQ(page.fields[Right]->text(), QString::number(right));
    EXPECT_EQ(page.last[Right], right);
    // Where the drag ends depends on the editor's pixel size, so the expected command is derived
    // from the value reached.
    EXPECT_EQ(sent[0],
              Cmd(varno::EdgeCommand("!BLR", varno::EdgeLaserValue(right, varno::DoublePrecisionEdgeScale)),
                  "!BLR"));

    DragHandle(CWindowEditor::TopLeft, {{30, 30}});
    const std::vector<Command> corner = Sent();
    ASSERT_EQ(corner.size(), 2u);
    EXPECT_EQ(corner[0].key, "!BLL") << "left first, then upper";
    EXPECT_EQ(corner[1].key, "!BLO");
}

// Left 50 stays although right is 20, because this page's editor does not keep the order. 150 *
// 1.275 is 191.25, so it sends 255 - 191 = 64.
TEST_F(ScanfailPage, EdgesMayCrossAndUseTheSinglePrecisionFactors)
{
    EXPECT_FALSE(page.editor->keepOrder);
    EXPECT_FALSE(page.editor->showPicture);
    EXPECT_EQ(page.property("controlId").toInt(), 103);
    Type(page.fields[Right], QStringLiteral("20"));
    Sent();
    Type(page.fields[Left], QStringLiteral("50"));
    EXPECT_EQ(page.fields[Left]->text(), QStringLiteral("50"));
    EXPECT_EQ(Sent(), std::vector<Command>{Cmd("!WDL 64", "!WDL")});
    page.saveButton->click();
    EXPECT_EQ(Sent(), std::vector<Command>{Cmd("!WDS", "!WDS")});
}

TEST_F(ScanfailPage, DraggingLeftPastRightSendsBothAsTheyAre)
{
    Receive("?WD L200 R100 U255 O0 ACK");
    ASSERT_EQ(page.fields[Left]->text(), QStringLiteral("-57"));
    ASSERT_EQ(page.fields[Right]->text(), QStringLiteral("22"));
    EXPECT_EQ(Sent(), std::vector<Command>{});
    // These 120 pixels have to carry the left edge over more than 79 percent, from -57 past 22. An
    // editor with more than about 1.5 pixels per percent would leave it short.
    DragHandle(CWindowEditor::Left, {{60, 0}, {60, 0}});
    EXPECT_GT(page.fields[Left]->GetValue(), page.fields[Right]->GetValue());
    const std::vector<Command> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].key, "!WDL");
    // Skips the five characters of "!WDL " to reach the number; laser values fall towards the
    // right.
    EXPECT_LT(std::stoi(sent[0].command.substr(5)), 100) << "a laser value right of the right edge's";
}

// The same entry on the two window pages: the scan-fail factors are single precision.
TEST(EdgeWindowPages, SameEntryDifferentLaserValues)
{
    struct Case
    {
        const char* typed;
        const char* beamStop;
        const char* scanfail;
    } cases[] = {
        {"-80", "!BLO 229", "!WDO 230"}, {"-40", "!BLO 178", "!WDO 179"}, {"40", "!BLO 76", "!WDO 77"}};
    for (const Case& c : cases) {
        CSessionWithoutLaser session;
        CBeamStopPage beamStop;
        beamStop.SetSession(&session);
        CScanfailPage scanfail;
        scanfail.SetSession(&session);
        // The upper edge may lie anywhere above the (empty, so 0) lower one... except below it.
        beamStop.fields[Lower]->setText(QStringLiteral("-100"));
        scanfail.fields[Lower]->setText(QStringLiteral("-100"));
        // The lower edges' own commands would be the oldest in each queue and FirstWaiting would
        // return them, so both queues are emptied before the entry under test.
        session.TakeWaitingCommands(RequestKind::BeamStop);
        session.TakeWaitingCommands(RequestKind::Scanfail);
        beamStop.fields[Upper]->setText(QString::fromLatin1(c.typed));
        scanfail.fields[Upper]->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(FirstWaiting(session, RequestKind::BeamStop), c.beamStop);
        EXPECT_EQ(FirstWaiting(session, RequestKind::Scanfail), c.scanfail);
    }
}

TEST_F(ProjectionPage, StartsSymmetricWithPicture)
{
    EXPECT_TRUE(page.isHidden());
    EXPECT_TRUE(page.editor->symmetric);
    EXPECT_FALSE(page.editor->keepOrder);
    EXPECT_TRUE(page.editor->showPicture);
    EXPECT_FALSE(page.editor->picture.isNull());
    EXPECT_EQ(page.fields[X]->text(), QString());
}

// 10 * 2.55 = 25.5 is cut to 25. Typed, it is padded to three places, which leaves two blanks
// after the word; dragged, it is padded to two, which leaves one.
TEST_F(ProjectionPage, TypedGainPrintsThreeWideDraggedGainTwoWide)
{
    Type(page.fields[X], QStringLiteral("10"));
    EXPECT_EQ(Sent(), std::vector<Command>{Cmd("!GAINX  25", "!GAINX")});
    EXPECT_EQ(page.last[X], 10);

    Receive("?GAIN X255 Y255 ACK");
    Sent();
    // The right edge from 100 towards 10: bounds of about 280 pixels, 1.4 pixels per percent.
    const CWindowEditor::Edges& bounds = page.editor->bounds;
    // The bounds span 200 percent, from -100 to 100, so going from 100 to 10 takes 90 / 200 of
    // their width: 126 of 280 pixels.
    const int target = bounds.right - (bounds.right - bounds.left) * 90 / 200;
    const int step = target - page.editor->window.right;
    DragHandle(CWindowEditor::Right, {{step, 0}});
    ASSERT_EQ(page.editor->values.right, 10) << "adjust the drag to the editor's size";
    EXPECT_EQ(Sent(), std::vector<Command>{Cmd("!GAINX 25", "!GAINX")});
    EXPECT_EQ(page.fields[X]->text(), QStringLiteral("10"));
}

// 150 is neither sent nor kept as the last value while it is being typed. Leaving the field clamps
// the text to 100, and only then does 255 go out.
TEST_F(ProjectionPage, GainBeyondTheRangeWaitsForTheClamp)
{
    Type(page.fields[X], QStringLiteral("150"));
    EXPECT_EQ(Sent(), std::vector<Command>{});
    EXPECT_EQ(page.last[X], 0);
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(page.fields[X], &leave);
    EXPECT_EQ(page.fields[X]->text(), QStringLiteral("100"));
    EXPECT_EQ(Sent(), std::vector<Command>{Cmd("!GAINX 255", "!GAINX")});
}

// 252 / 2.55 = 98.8 shows as 98, whereas the edge pages round to the nearest value.
TEST_F(ProjectionPage, ReplyIsCutNotRoundedAndSendsNothing)
{
    Receive("?GAIN X252 Y255 ACK");
    EXPECT_EQ(page.fields[X]->text(), QStringLiteral("98"));
    EXPECT_EQ(page.fields[Y]->text(), QStringLiteral("100"));
    EXPECT_EQ(page.last[X], 98);
    EXPECT_EQ(page.last[Y], 100);
    EXPECT_EQ(Sent(), std::vector<Command>{});
    // The window: X 98 leaves a small inset left and right, Y 100 none.
    EXPECT_GT(page.editor->window.left, page.editor->bounds.left);
    EXPECT_EQ(page.editor->window.top, page.editor->bounds.top);
}

// Three quarters of the width are 150 of 200 percent, which takes the gain from 100 to about -50.
// The window is symmetric, so the left edge moves the opposite way and the two cross.
TEST_F(ProjectionPage, RightEdgePastTheCentreMakesXNegative)
{
    Receive("?GAIN X255 Y255 ACK");
    const int width = page.editor->bounds.right - page.editor->bounds.left;
    DragHandle(CWindowEditor::Right, {{-width * 3 / 4, 0}});
    EXPECT_LT(page.fields[X]->GetValue(), 0);
    EXPECT_GT(page.editor->window.left, page.editor->window.right) << "mirrored";
    const std::vector<Command> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(
        sent[0],
        Cmd(varno::GainCommand("!GAINX", page.fields[X]->GetValue(), varno::GainEntry::Dragged), "!GAINX"));
    EXPECT_EQ(sent[0].command.substr(0, 8), "!GAINX -");
}

// X128 reads as 50 and Y-255 as -100, so the second reset finds both gains away from 100 and sends
// X before Y.
TEST_F(ProjectionPage, ResetAndSave)
{
    Receive("?GAIN X255 Y255 ACK");
    page.resetButton->click();
    EXPECT_EQ(Sent(), std::vector<Command>{}) << "both already 100";
    Receive("?GAIN X128 Y-255 ACK");
    page.resetButton->click();
    EXPECT_EQ(Sent(), (std::vector<Command>{Cmd("!GAINX 255", "!GAINX"), Cmd("!GAINY 255", "!GAINY")}));
    page.saveButton->click();
    EXPECT_EQ(Sent(), std::vector<Command>{Cmd("!GAINS", "!GAINS")});
}

TEST(UpDownCtrl, FollowsItsBuddyAndStepsWithinTheRange)
{
    QWidget parent;
    auto* field = new QLineEdit(&parent);
    field->setGeometry(10, 10, 80, 20);
    CUpDownCtrl arrows(&parent, 1);
    arrows.SetBuddy(field);
    EXPECT_EQ(field->width(), 80 - arrows.width()) << "the field gives up the arrows' width";
    // QRect::right() is the last pixel inside, so the field at 10 with width 80 ended at 10 + 80 -
    // 1 = 89, and the arrows now end there.
    EXPECT_EQ(arrows.geometry().right(), 89);
    arrows.SetRange(-100, 100);
    arrows.SetPos(150);
    EXPECT_EQ(field->text(), QStringLiteral("100"));
    field->setText(QStringLiteral("-7"));
    EXPECT_EQ(arrows.GetPos(), -7);
    arrows.downArrow->click();
    EXPECT_EQ(field->text(), QStringLiteral("-8"));
    field->setText(QString());
    EXPECT_EQ(arrows.GetPos(), -8) << "no number in the field: the last position";
    // The key goes to the field, not to the arrows, and steps from the remembered -8 because the
    // field is empty.
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &up);
    EXPECT_EQ(field->text(), QStringLiteral("-7"));
}
