#include "widgets/SpinEdit.h"

#include "support/SyntheticMouse.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The field as the geometry pages set it up.
class SpinEditTest : public ::testing::Test
{
protected:
    SpinEditTest()
    {
        edit.filter = true;
        edit.digits = 3;
        edit.resize(60, 20);
        QObject::connect(&edit, &QLineEdit::textChanged, [this] {
            if (!edit.IsUpdating())
                ownerSaw.push_back(edit.text().toStdString());
        });
    }

    void Type(const QString& keys)
    {
        for (const QChar c : keys) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&edit, &press);
        }
    }
    void Press(int y) { PressLeft(&edit, QPointF(10, y)); }
    void MoveTo(int y) { DragLeftTo(&edit, QPointF(10, y)); }
    void Release(int y) { ReleaseLeft(&edit, QPointF(10, y)); }
    void LoseFocus(Qt::FocusReason reason)
    {
        QFocusEvent out(QEvent::FocusOut, reason);
        QApplication::sendEvent(&edit, &out);
    }

    CSpinEdit edit;
    // The texts an owner that skips the field's own updates handles.
    std::vector<std::string> ownerSaw;
};

} // namespace

TEST_F(SpinEditTest, FilterKeepsDigitsAndALeadingMinusWithinThePositionLimit)
{
    const struct
    {
        const char* name;
        const char* input;
        bool typed; // key by key; otherwise pasted as one text
        const char* shown;
    } cases[] = {
        {"letter before a digit", "a5", true, "5"},
        {"second minus sign", "--5", true, "-5"},
        {"too many digits pasted", "1000", false, "100"},
        {"too many digits typed", "1000", true, "100"},
        {"minus sign does not use up a digit", "-1234", false, "-123"},
        {"minus inside the number", "12-3", false, "12"},
        {"dropped letter still counts its position", "a123", false, "12"},
        {"blank and plus sign", " +7", false, "7"},
        {"within the limit", "-99", false, "-99"},
    };
    for (const auto& c : cases) {
        edit.clear();
        if (c.typed)
            Type(QString::fromLatin1(c.input));
        else
            edit.insert(QString::fromLatin1(c.input));
        EXPECT_EQ(edit.text().toStdString(), c.shown) << c.name;
        EXPECT_EQ(edit.cursorPosition(), edit.text().size()) << c.name;
    }
}

TEST_F(SpinEditTest, WithoutFilterTheTextStaysAsTyped)
{
    edit.filter = false;
    edit.insert(QStringLiteral("a1234"));
    EXPECT_EQ(edit.text(), QStringLiteral("a1234"));
    EXPECT_EQ(edit.GetValue(), 0);
}

// The filter remembered the rejected text and let the same text through when it came again.
TEST_F(SpinEditTest, RejectedTextTypedAgainIsFilteredAgain)
{
    Type(QStringLiteral("a"));
    EXPECT_EQ(edit.text(), QString());
    Type(QStringLiteral("a"));
    EXPECT_EQ(edit.text(), QString());
}

TEST_F(SpinEditTest, OwnerSeesTypedTextFilteredAndNeverTheFieldsOwnWrites)
{
    Type(QStringLiteral("a5"));
    // "a" leaves the field empty, "5" is kept: each keystroke reaches the owner once, filtered.
    EXPECT_EQ(ownerSaw, (std::vector<std::string>{"", "5"}));

    ownerSaw.clear();
    edit.SetValue(250);
    EXPECT_EQ(edit.text(), QStringLiteral("100"));
    edit.SetValue(-7);
    EXPECT_EQ(edit.text(), QStringLiteral("-7"));
    EXPECT_TRUE(ownerSaw.empty());
    EXPECT_FALSE(edit.IsUpdating());
}

TEST_F(SpinEditTest, GetValueReadsLenientlyAndClamps)
{
    edit.filter = false;
    const struct
    {
        const char* text;
        int value;
    } cases[] = {{"42", 42}, {"500", 100}, {"-101", -100}, {"", 0}, {"-", 0}, {"  12x", 12}};
    for (const auto& c : cases) {
        edit.setText(QString::fromLatin1(c.text));
        EXPECT_EQ(edit.GetValue(), c.value) << c.text;
    }
}

TEST_F(SpinEditTest, DragStepsByFourPastThreePixelsAndCapsAtTheRange)
{
    edit.SetValue(98);
    Press(15);
    EXPECT_TRUE(edit.IsDragging());
    MoveTo(5); // 10 px up in one move: one step, capped
    EXPECT_EQ(edit.text(), QStringLiteral("100"));

    edit.SetValue(50);
    MoveTo(8); // 3 px down from the last step: nothing yet
    EXPECT_EQ(edit.text(), QStringLiteral("50"));
    MoveTo(9); // 4 px in all
    EXPECT_EQ(edit.text(), QStringLiteral("46"));
    MoveTo(7); // 2 px up, then 2 more
    MoveTo(5);
    EXPECT_EQ(edit.text(), QStringLiteral("50"));

    edit.SetValue(-98);
    MoveTo(30);
    EXPECT_EQ(edit.text(), QStringLiteral("-100"));
    Release(30);
    EXPECT_FALSE(edit.IsDragging());
    MoveTo(0);
    EXPECT_EQ(edit.text(), QStringLiteral("-100")) << "no steps after the release";
    EXPECT_TRUE(ownerSaw.empty()) << "drag steps are the field's own writes";
}

TEST_F(SpinEditTest, LeavingTheFieldWritesTheClampedNumberAsAChange)
{
    edit.SetValue(20);
    edit.clear();
    ownerSaw.clear();
    LoseFocus(Qt::TabFocusReason);
    EXPECT_EQ(edit.text(), QStringLiteral("0"));
    EXPECT_EQ(ownerSaw, (std::vector<std::string>{"0"}));

    edit.minimum = 0;
    edit.filter = false;
    edit.setText(QStringLiteral("-30"));
    LoseFocus(Qt::MouseFocusReason);
    EXPECT_EQ(edit.text(), QStringLiteral("0"));

    // The context menu takes the focus for a moment: an emptied field stays empty for a paste.
    edit.clear();
    LoseFocus(Qt::PopupFocusReason);
    EXPECT_EQ(edit.text(), QString());
}

// Qt reports no change when the text written back equals the text there, so a number reached by
// dragging (the field's own writes) never reached the owner and was never sent.
TEST_F(SpinEditTest, DraggedNumberReachesTheOwnerWhenLeavingTheField)
{
    edit.SetValue(50);
    Press(15);
    MoveTo(25);
    Release(25);
    ASSERT_EQ(edit.text(), QStringLiteral("46"));
    EXPECT_TRUE(ownerSaw.empty());
    LoseFocus(Qt::TabFocusReason);
    EXPECT_EQ(ownerSaw, (std::vector<std::string>{"46"}));
}
