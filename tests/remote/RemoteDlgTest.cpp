// The remote station dialog, the link's prompt through it, and the command line's port options.
#include "widgets/RemoteDlg.h"
#include "app/ControlApp.h"
#include "support/MessageBoxAnswer.h"
#include "widgets/RemoteDlgPrompt.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Operates the modal dialog once its loop runs, as the operator would.
void WhenModal(const std::function<void(CRemoteDlg&)>& act)
{
    // The zero timer fires only once an event loop runs, so this must be called before exec() or
    // AskAddresses(), which block until the dialog closes. The callback is copied into the timer's
    // lambda because the reference may be dead by the time it fires.
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<CRemoteDlg*>(QApplication::activeModalWidget());
        // A failed assertion leaves only this lambda: act is skipped, and the test function itself
        // goes on.
        ASSERT_NE(dialog, nullptr);
        act(*dialog);
    });
}

void PressEscape(QWidget& widget)
{
    // sendEvent handles the key before it returns and does not take ownership, so the event can
    // live on the stack.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
}

} // namespace

TEST(RemoteDlg, ShowsBothAddressesAndConfirmsWithConnect)
{
    CRemoteDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Remote"));
    EXPECT_EQ(dialog.property("controlId").toInt(), 171);
    EXPECT_EQ(dialog.remoteGroup->title(), QStringLiteral("Remote IP"));
    EXPECT_EQ(dialog.clientGroup->title(), QStringLiteral("Client IP"));
    EXPECT_EQ(dialog.remoteIpEdit->property("controlId").toInt(), 1047);
    EXPECT_EQ(dialog.clientIpEdit->property("controlId").toInt(), 1048);
    EXPECT_EQ(dialog.connectButton->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(dialog.connectButton->isDefault());
    // Every control inside the window, none under another.
    for (QWidget* control :
         {static_cast<QWidget*>(dialog.remoteIpEdit), static_cast<QWidget*>(dialog.clientIpEdit),
          static_cast<QWidget*>(dialog.connectButton)}) {
        // geometry() is relative to the parent, so comparing it with the dialog's own rect() holds
        // only for direct children of the dialog.
        EXPECT_TRUE(dialog.rect().contains(control->geometry()));
    }
    // The group box and its edit are compared in the same coordinates, which works because they
    // are siblings; an edit nested in the box would be measured from the box's corner instead.
    EXPECT_TRUE(dialog.remoteGroup->geometry().contains(dialog.remoteIpEdit->geometry()));
    EXPECT_TRUE(dialog.clientGroup->geometry().contains(dialog.clientIpEdit->geometry()));
    EXPECT_FALSE(dialog.remoteGroup->geometry().intersects(dialog.clientGroup->geometry()));

    // Queued before exec() below. The lambda first checks the preset addresses, then overwrites
    // both with different values, so that mixed-up fields would show.
    WhenModal([](CRemoteDlg& shown) {
        EXPECT_EQ(shown.remoteIpEdit->text(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(shown.clientIpEdit->text(), QStringLiteral("127.0.0.1"));
        shown.remoteIpEdit->setText(QStringLiteral("192.168.1.5"));
        shown.clientIpEdit->setText(QStringLiteral("192.168.1.20"));
        shown.connectButton->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.remoteIp, QStringLiteral("192.168.1.5"));
    EXPECT_EQ(dialog.clientIp, QStringLiteral("192.168.1.20"));
}

TEST(RemoteDlg, PromptConfirmedOrCancelled)
{
    CRemoteDlgPrompt prompt(nullptr);
    std::string clientIp = "127.0.0.1";
    std::string remoteIp = "127.0.0.1";
    WhenModal([](CRemoteDlg& shown) {
        shown.remoteIpEdit->setText(QStringLiteral("10.0.0.7"));
        // The edit is changed before Esc, so a prompt that copied the text back regardless of the
        // outcome would fail the check on remoteIp.
        PressEscape(shown);
    });
    EXPECT_FALSE(prompt.AskAddresses(clientIp, remoteIp)) << "Esc cancels";
    EXPECT_EQ(remoteIp, "127.0.0.1") << "a cancelled dialog changes nothing";

    WhenModal([](CRemoteDlg& shown) {
        shown.remoteIpEdit->setText(QStringLiteral("10.0.0.7"));
        shown.clientIpEdit->setText(QStringLiteral("10.0.0.8"));
        shown.connectButton->click();
    });
    EXPECT_TRUE(prompt.AskAddresses(clientIp, remoteIp));
    EXPECT_EQ(remoteIp, "10.0.0.7");
    EXPECT_EQ(clientIp, "10.0.0.8");
}

TEST(RemoteDlg, AddressThatIsNoIpv4AddressIsRefusedWithAMessage)
{
    const struct
    {
        const char* name;
        const char* remoteIp;
        const char* clientIp;
        const char* message;
    } cases[] = {
        {"client name", "192.168.1.5", "host.example",
         "Client IP 'host.example' is not an IPv4 address such as 192.168.1.20!"},
        {"client address short of a part", "192.168.1.5", "10.0.5",
         "Client IP '10.0.5' is not an IPv4 address such as 192.168.1.20!"},
        {"station name", "station", "192.168.1.20",
         "Remote IP 'station' is not an IPv4 address such as 192.168.1.20!"},
        {"client part out of range", "192.168.1.5", "192.168.1.300",
         "Client IP '192.168.1.300' is not an IPv4 address such as 192.168.1.20!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRemoteDlg dialog;
        bool stayedOpen = false;
        QString shown;
        WhenModal([&](CRemoteDlg& modal) {
            modal.remoteIpEdit->setText(QString::fromLatin1(c.remoteIp));
            modal.clientIpEdit->setText(QString::fromLatin1(c.clientIp));
            // Has to exist before the click, because the message box comes up inside click() and
            // would otherwise wait for an operator.
            CMessageBoxAnswer answer(QMessageBox::Ok);
            modal.connectButton->click();
            shown = answer.text;
            // Read before the second click, which closes the dialog and would make this false.
            stayedOpen = modal.isVisible();
            // Mended, it connects.
            modal.remoteIpEdit->setText(QStringLiteral("192.168.1.5"));
            modal.clientIpEdit->setText(QStringLiteral(" 192.168.1.20 "));
            modal.connectButton->click();
        });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(shown, QString::fromLatin1(c.message));
        // The blanks pass the check but are not trimmed: the dialog hands on the text as typed, so
        // whoever uses clientIp must cope with them.
        EXPECT_EQ(dialog.clientIp, QStringLiteral(" 192.168.1.20 "));
    }
}

TEST(RemoteOptions, StationAndCallbackPortsOnTheCommandLine)
{
    // The list is taken by value, so the program name goes into a copy. ParseArguments expects it
    // in first place, as in a real command line.
    const auto parse = [](QStringList arguments) {
        arguments.prepend(QStringLiteral("varno-control"));
        return CControlApp::ParseArguments(arguments);
    };
    // Covers both spellings, a separate value and one after "=". It also shows that --port, which
    // takes a name, is not confused with the two numeric options.
    const CControlApp::Options both =
        parse({QStringLiteral("--station-port"), QStringLiteral("21004"),
               QStringLiteral("--callback-port=21005"), QStringLiteral("--port"), QStringLiteral("Remote")});
    EXPECT_TRUE(both.error.isEmpty()) << both.error.toStdString();
    EXPECT_EQ(both.stationPort, 21004);
    EXPECT_EQ(both.callbackPort, 21005);
    EXPECT_EQ(both.port, QStringLiteral("Remote"));
    // Options not given stay empty rather than becoming 0, so the caller can tell them from a
    // chosen port.
    const CControlApp::Options none = parse({});
    EXPECT_FALSE(none.stationPort.has_value());
    EXPECT_FALSE(none.callbackPort.has_value());

    // One row for each way to fail: no value, 0 below the range, 70000 above 65535, and digits
    // followed by letters, which must not be read as 12.
    for (const QStringList& bad :
         {QStringList{QStringLiteral("--station-port")}, QStringList{QStringLiteral("--callback-port=0")},
          QStringList{QStringLiteral("--callback-port"), QStringLiteral("70000")},
          QStringList{QStringLiteral("--station-port=12ab")}}) {
        const CControlApp::Options options = parse(bad);
        EXPECT_TRUE(options.error.contains(QStringLiteral("port number"))) << bad.join(' ').toStdString();
    }
}
