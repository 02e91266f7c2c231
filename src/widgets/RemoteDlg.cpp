#include "widgets/RemoteDlg.h"

#include "remote/RpcSocket.h"
#include "widgets/DialogUnits.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

CRemoteDlg::CRemoteDlg(QWidget* parent)
    : QDialog(parent), remoteGroup(new QGroupBox(QStringLiteral("Remote IP"), this)),
      remoteIpEdit(new QLineEdit(this)), clientGroup(new QGroupBox(QStringLiteral("Client IP"), this)),
      clientIpEdit(new QLineEdit(this)), connectButton(new QPushButton(QStringLiteral("Connect"), this))
{
    setWindowTitle(QStringLiteral("Remote"));
    setProperty("controlId", 171);
    setModal(true);
    remoteIpEdit->setProperty("controlId", IdRemoteIp);
    clientIpEdit->setProperty("controlId", IdClientIp);
    connectButton->setProperty("controlId", 1);

    const CDialogUnits du(font());
    setFixedSize(du.Size(122, 98));
    remoteGroup->setGeometry(du.Rect(7, 5, 108, 30));
    remoteIpEdit->setGeometry(du.Rect(15, 17, 92, 12));
    clientGroup->setGeometry(du.Rect(7, 40, 108, 30));
    clientIpEdit->setGeometry(du.Rect(15, 52, 92, 12));
    connectButton->setGeometry(du.Rect(36, 78, 50, 14));
    remoteGroup->lower();
    clientGroup->lower();
    // Their captions are the group boxes around them, which assistive technology does not take as
    // their labels: a screen reader said "127.0.0.1" for both.
    remoteIpEdit->setAccessibleName(remoteGroup->title());
    clientIpEdit->setAccessibleName(clientGroup->title());

    connectButton->setDefault(true);
    connect(connectButton, &QPushButton::clicked, this, &QDialog::accept);
}

void CRemoteDlg::showEvent(QShowEvent* event)
{
    remoteIpEdit->setText(remoteIp);
    clientIpEdit->setText(clientIp);
    remoteIpEdit->setFocus();
    remoteIpEdit->selectAll();
    QDialog::showEvent(event);
}

// A failed check keeps the dialog open and the members as they were; both are stored only after
// both texts have passed.
void CRemoteDlg::accept()
{
    // Both travel as IPv4 addresses: the station is called at one, and calls back the four numbers
    // of the other, so a name or a typing error would silently become another address.
    for (const auto& [edit, caption] : {std::pair{remoteIpEdit, QStringLiteral("Remote IP")},
                                        std::pair{clientIpEdit, QStringLiteral("Client IP")}}) {
        uint32_t address = 0;
        if (!varno::rpc::ParseIpv4(edit->text().toStdString(), address)) {
            QMessageBox::warning(this, windowTitle(),
                                 caption + QStringLiteral(" '") + edit->text() +
                                     QStringLiteral("' is not an IPv4 address such as 192.168.1.20!"));
            edit->setFocus();
            edit->selectAll();
            return;
        }
    }
    remoteIp = remoteIpEdit->text();
    clientIp = clientIpEdit->text();
    QDialog::accept();
}
