// The selector's list of the machine's ports, from given facts and a stand-in for /dev/serial/by-id.
#include "widgets/PortComboBox.h"
#include "support/PtyPair.h"

#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Facts = CPortComboBox::SerialPortFacts;

class PortList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("by-id")));
        for (const char* device : {"ttyUSB0", "ttyUSB1", "ttyS0"}) {
            QFile file(Device(device));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(QFile::link(Device("ttyUSB0"), StableName()));
        // A second name of the same device: the first in name order is the one used.
        ASSERT_TRUE(QFile::link(Device("ttyUSB0"), ByIdFolder() + QStringLiteral("/usb-FTDI_zz")));
        ports = {
            {QStringLiteral("ttyUSB0"), Device("ttyUSB0"), QStringLiteral("FTDI"),
             QStringLiteral("FT232R USB UART"), QStringLiteral("A12345")},
            // Reported twice (two ways of looking at the machine): listed once.
            {QStringLiteral("ttyUSB0"), Device("ttyUSB0"), QStringLiteral("FTDI"),
             QStringLiteral("FT232R USB UART"), QStringLiteral("A12345")},
            {QStringLiteral("ttyUSB1"), Device("ttyUSB1"), QStringLiteral("Prolific"),
             QStringLiteral("Prolific PL2303 Serial Port"), QString()},
            {QStringLiteral("ttyS0"), Device("ttyS0"), QString(), QString(), QString()},
        };
    }

    QString Device(const char* name) const { return root.filePath(QString::fromLatin1(name)); }
    QString ByIdFolder() const { return root.filePath(QStringLiteral("by-id")); }
    QString StableName() const
    {
        return ByIdFolder() + QStringLiteral("/usb-FTDI_FT232R_USB_UART_A12345-if00-port0");
    }

    void Fill(CPortComboBox& selector)
    {
        selector.listPorts = [this] { return ports; };
        selector.byIdFolder = ByIdFolder();
        selector.RefreshPorts();
    }

    QTemporaryDir root;
    QList<Facts> ports;
};

} // namespace

TEST_F(PortList, EachPortOnceWithItsDescriptionAndStableName)
{
    const QList<CPortComboBox::Entry> entries = CPortComboBox::PortEntries(ports, ByIdFolder());
    const struct
    {
        QString portName;
        QString text;
    } expected[] = {
        {StableName(), QStringLiteral("ttyUSB0 - FTDI FT232R USB UART, S/N A12345")},
        {QStringLiteral("ttyUSB1"), QStringLiteral("ttyUSB1 - Prolific PL2303 Serial Port")},
        {QStringLiteral("ttyS0"), QStringLiteral("ttyS0")},
        {QStringLiteral("Simulator"), QStringLiteral("Simulator")},
        {QStringLiteral("Remote"), QStringLiteral("Remote")},
    };
    ASSERT_EQ(entries.size(), static_cast<qsizetype>(std::size(expected)));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(entries[i].portName, expected[i].portName) << i;
        EXPECT_EQ(entries[i].text, expected[i].text) << i;
    }
    EXPECT_EQ(entries[0].toolTip, StableName());
    EXPECT_EQ(entries[2].toolTip, Device("ttyS0"));
}

// The look-up starts when the window thread's event loop is about to wait, and its thread hands
// the result to that loop.
bool FirstLookUpTaken(const CPortComboBox& selector)
{
    emit QAbstractEventDispatcher::instance()->aboutToBlock();
    return WaitUntil([&] {
        QCoreApplication::processEvents();
        return !selector.LookingUp();
    });
}

TEST_F(PortList, FirstLookUpOffTheWindowThreadNeverOverwritesANewerList)
{
    CPortComboBox selector;
    // At once, before the machine's ports are known.
    ASSERT_GE(selector.count(), 2);
    EXPECT_EQ(selector.itemText(selector.count() - 1), QStringLiteral("Remote"));
    Fill(selector);
    ASSERT_TRUE(FirstLookUpTaken(selector));
    EXPECT_EQ(selector.count(), 5);
    EXPECT_EQ(selector.itemText(0), QStringLiteral("ttyUSB0 - FTDI FT232R USB UART, S/N A12345"));

    // Left alone, the first look-up fills the list.
    CPortComboBox untouched;
    ASSERT_TRUE(FirstLookUpTaken(untouched));
    EXPECT_EQ(untouched.count(), CPortComboBox::PortEntries(CPortComboBox::MachinePorts()).size());
}

TEST_F(PortList, ChosenEntryGivesItsStableNameAndTypedTextStaysAsTyped)
{
    CPortComboBox selector;
    Fill(selector);
    selector.setCurrentIndex(0);
    EXPECT_EQ(selector.currentText(), QStringLiteral("ttyUSB0 - FTDI FT232R USB UART, S/N A12345"));
    EXPECT_EQ(selector.PortName(), StableName());

    selector.setEditText(QStringLiteral("ttyUSB0"));
    EXPECT_EQ(selector.PortName(), QStringLiteral("ttyUSB0")) << "edited text is a typed name";

    // A stored stable name shows its entry again, also after the list is read anew.
    selector.SetPortName(StableName());
    EXPECT_EQ(selector.currentIndex(), 0);
    selector.RefreshPorts();
    EXPECT_EQ(selector.currentIndex(), 0);
    EXPECT_EQ(selector.PortName(), StableName());

    // The adapter is not there: its stable name stays in the field as it is.
    ports.removeFirst();
    ports.removeFirst();
    selector.RefreshPorts();
    EXPECT_EQ(selector.currentIndex(), -1);
    EXPECT_EQ(selector.PortName(), StableName());
}

TEST_F(PortList, DescriptionsAreReadableInTheOpenList)
{
    CPortComboBox selector;
    selector.resize(100, selector.sizeHint().height()); // the field is narrower than the descriptions
    selector.show();
    Fill(selector);
    selector.showPopup();
    const int widest = QFontMetrics(selector.view()->font())
                           .horizontalAdvance(QStringLiteral("ttyUSB0 - FTDI FT232R USB UART, S/N A12345"));
    EXPECT_GE(selector.view()->viewport()->width(), widest);
    selector.hidePopup();
}

// Leaving the field is no choice: a name typed over the current one (even the text of another entry)
// connects only on Enter or a pick from the list, never when the focus moves elsewhere.
TEST_F(PortList, LeavingTheFieldChoosesNothing)
{
    CPortComboBox selector;
    Fill(selector);
    selector.SetPortName(QStringLiteral("Simulator"));
    int choices = 0;
    QObject::connect(&selector, &CPortComboBox::selectionChanged, [&] { ++choices; });

    selector.setEditText(QStringLiteral("Remote"));
    emit selector.lineEdit()->editingFinished(); // what the field sends when it loses the focus
    EXPECT_EQ(choices, 0);
    EXPECT_EQ(selector.PortName(), QStringLiteral("Remote")) << "the typed text stays, unchosen";
}
