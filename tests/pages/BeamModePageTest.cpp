/*
 * Drives the beam mode page through real button clicks and reply lines, then checks the marks, the
 * enabled state and the commands queued in the session. A click that sends a command disables both
 * buttons until an accepted reply enables them again. Choosing fixed mode first raises a warning
 * box while fixedArmed is true; confirming clears that flag and a modulated click sets it again.
 * Replies reach the page through posted events, so they must be delivered before anything is
 * checked.
 */
#include "pages/operation/BeamModePage.h"

#include "support/ClickReach.h"
#include "support/MessageBoxAnswer.h"
#include "support/SessionWithoutLaser.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QRadioButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const QString Warning = QStringLiteral("A STEADY BEAM WILL BE EMITTED \nIN FIXED MODE REGARDLESS OF \n"
                                       "MODULATION INPUT,\nSCANFAIL AND BEAMSTOP!\n\n ARE YOU SURE?");

// The page inside a stand-in main window, showing a session and sending through it.
class BeamModePageTest : public ::testing::Test
{
protected:
    BeamModePageTest() : page(new CBeamModePage(&window)) { page->SetSession(&session); }

    // The line as the link hands it to the beam mode request, then the page's turn in the event loop.
    void Receive(const std::string& line)
    {
        session.Answer(RequestKind::BeamMode, line);
        QCoreApplication::sendPostedEvents();
    }
    // The request's commands as the scheduler takes them.
    std::vector<std::string> Sent()
    {
        // Taking the commands also empties the queue, so each call returns only what was queued
        // since the previous one. Tests rely on this to show that a later click sent nothing.
        std::vector<std::string> sent;
        for (const QueuedCommand& entry : session.TakeWaitingCommands(RequestKind::BeamMode))
            sent.push_back(entry.command);
        return sent;
    }

    // Marks as "M", "F" or "" and whether the buttons can be clicked.
    std::string Marks() const
    {
        // If both buttons were marked this would give "MF", so comparing with "M" or "F" also
        // proves that the other mark is clear.
        std::string marks;
        if (page->modulatedButton->isChecked())
            marks += "M";
        if (page->fixedButton->isChecked())
            marks += "F";
        return marks;
    }
    // Not the opposite of BothDisabled(): with just one button enabled, both functions return
    // false.
    bool BothEnabled() const { return page->modulatedButton->isEnabled() && page->fixedButton->isEnabled(); }
    bool BothDisabled() const
    {
        return !page->modulatedButton->isEnabled() && !page->fixedButton->isEnabled();
    }

    // Declared before window, so it is destroyed after it and outlives a page that the window
    // deletes as its child.
    CSessionWithoutLaser session;
    QWidget window;
    CBeamModePage* page;
    const std::vector<std::string> nothing;
};

} // namespace

TEST_F(BeamModePageTest, StartsHiddenWithNeitherModeMarked)
{
    EXPECT_TRUE(page->isHidden());
    EXPECT_EQ(page->findChild<QGroupBox*>()->title(), QStringLiteral("Beam Mode "));
    EXPECT_EQ(page->modulatedButton->text(), QStringLiteral("MODULATED"));
    EXPECT_EQ(page->fixedButton->text(), QStringLiteral("FIXED"));
    EXPECT_EQ(page->modulatedButton->property("controlId").toInt(), 1178);
    EXPECT_EQ(page->fixedButton->property("controlId").toInt(), 1179);
    EXPECT_EQ(Marks(), "");
    EXPECT_TRUE(BothEnabled());
    EXPECT_TRUE(page->fixedArmed);
    EXPECT_THAT(ControlsCoveredAtCentre(page), testing::IsEmpty());
}

TEST_F(BeamModePageTest, FirstLevelReplyMarksTheLasersMode)
{
    // No click comes first: the level reply alone sets the mark, taken from the letter before ACK.
    Receive("?LEV L050 F ACK");
    EXPECT_EQ(Marks(), "F");
    EXPECT_TRUE(BothEnabled());
    Receive("?LEV L050 M ACK");
    EXPECT_EQ(Marks(), "M") << "the mode the laser reports clears the other mark";
}

TEST_F(BeamModePageTest, RepliesAfterAModulatedClick)
{
    const struct
    {
        const char* name;
        const char* reply;
        const char* marks;
        bool enabled;
    } cases[] = {
        {"level reply, fixed", "?LEV L050 F ACK", "F", true},
        {"level reply, modulated", "?LEV L050 M ACK", "M", true},
        {"acknowledged", "!MODUL ACK", "M", true},
        {"other command acknowledged", "!FIXED ACK", "M", true},
        {"no ACK", "!MODUL", "M", false},
        {"refused", "!MODUL ERR", "M", false},
        {"unknown beam letter", "?LEV L050 X ACK", "M", false},
        {"no blank after the letter", "?LEV L050 FACK", "M", false},
        {"level reply without ACK", "?LEV L050 F ERR", "M", false},
        {"empty", "", "M", false},
    };
    for (const auto& c : cases) {
        // Rows with a refused or malformed reply leave the buttons disabled, and click() does
        // nothing on a disabled button, so each round has to enable them by hand.
        page->fixedButton->setEnabled(true);
        page->modulatedButton->setEnabled(true);
        page->modulatedButton->click();
        EXPECT_EQ(Sent(), std::vector<std::string>{"!MODUL"}) << c.name;
        // The click must have disabled the buttons, or the enabled check after the reply would
        // prove nothing.
        ASSERT_TRUE(BothDisabled()) << c.name;
        Receive(c.reply);
        EXPECT_EQ(Marks(), c.marks) << c.name;
        EXPECT_EQ(BothEnabled(), c.enabled) << c.name;
        EXPECT_TRUE(page->fixedArmed) << c.name;
    }
}

TEST_F(BeamModePageTest, FixedThenCancelMarksModulatedAndSendsNothing)
{
    Receive("?LEV L050 M ACK");
    // Has to exist before the click, because the box is shown and answered before click() returns.
    // The click itself moves the mark to fixed, and Cancel has to bring it back to modulated.
    CMessageBoxAnswer answer(QMessageBox::Cancel);
    page->fixedButton->click();
    ASSERT_TRUE(answer.shown);
    EXPECT_EQ(answer.text, Warning);
    EXPECT_EQ(answer.title, QStringLiteral("Warning"));
    EXPECT_EQ(answer.icon, QMessageBox::Question);
    EXPECT_EQ(answer.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(answer.owner, &window);
    EXPECT_EQ(Marks(), "M");
    EXPECT_TRUE(BothEnabled());
    EXPECT_TRUE(page->fixedArmed);
    EXPECT_EQ(Sent(), nothing);
}

TEST_F(BeamModePageTest, ConfirmedFixedAsksNoMoreUntilModulatedIsClicked)
{
    Receive("?LEV L050 M ACK");
    {
        CMessageBoxAnswer answer(QMessageBox::Ok);
        page->fixedButton->click();
        ASSERT_TRUE(answer.shown);
    }
    EXPECT_EQ(Sent(), std::vector<std::string>{"!FIXED"});
    EXPECT_TRUE(BothDisabled());
    EXPECT_FALSE(page->fixedArmed);

    Receive("!FIXED ACK");
    EXPECT_TRUE(BothEnabled());
    EXPECT_EQ(Marks(), "F");
    {
        CMessageBoxAnswer answer(QMessageBox::Ok);
        page->fixedButton->click();
        // Gives a box that was only posted for later the chance to appear, so that the check for
        // no box means something.
        QCoreApplication::processEvents();
        EXPECT_FALSE(answer.shown) << "a second FIXED before MODULATED shows no box";
    }
    // With no command queued there is no reply to wait for, so the buttons must stay enabled.
    EXPECT_EQ(Sent(), nothing);
    EXPECT_TRUE(BothEnabled());

    page->modulatedButton->click();
    EXPECT_EQ(Sent(), std::vector<std::string>{"!MODUL"});
    EXPECT_TRUE(page->fixedArmed);
    // The modulated click disabled both buttons; without this acknowledgement the next click on
    // fixed would do nothing and no box would appear.
    Receive("!MODUL ACK");
    CMessageBoxAnswer answer(QMessageBox::Cancel);
    page->fixedButton->click();
    EXPECT_TRUE(answer.shown) << "armed again";
}

TEST_F(BeamModePageTest, ReplyArrivingWhileTheWarningIsUpIsReadAfterTheAnswer)
{
    // Read while the request still listens for the level, as it does until its next poll.
    Receive("?LEV L050 M ACK");
    // The callback delivers the F reply while the box is still open. Cancel first restores M, then
    // the held reply marks F; handled in the opposite order, the page would end on M and
    // contradict the laser.
    CMessageBoxAnswer answer(QMessageBox::Cancel, [&] { Receive("?LEV L050 F ACK"); });
    page->fixedButton->click();
    ASSERT_TRUE(answer.shown);
    EXPECT_EQ(Marks(), "F") << "the laser's word comes after the cancelled warning's marks";
    EXPECT_TRUE(BothEnabled());
    EXPECT_TRUE(page->fixedArmed);
}

TEST_F(BeamModePageTest, WithoutSessionClicksChangeOnlyTheButtons)
{
    page->SetSession(nullptr);
    page->modulatedButton->click();
    EXPECT_TRUE(BothDisabled());
    // With no session no reply can enable the buttons again, so the test does it to make the
    // second click possible.
    page->modulatedButton->setEnabled(true);
    page->fixedButton->setEnabled(true);
    {
        CMessageBoxAnswer answer(QMessageBox::Ok);
        page->fixedButton->click();
        EXPECT_TRUE(answer.shown);
    }
    EXPECT_TRUE(BothDisabled());
    EXPECT_FALSE(page->fixedArmed);
    // The reply goes to the fixture's session, which the page no longer listens to, so the buttons
    // stay disabled.
    Receive("!FIXED ACK");
    EXPECT_TRUE(BothDisabled());
    EXPECT_EQ(Sent(), nothing);
}
