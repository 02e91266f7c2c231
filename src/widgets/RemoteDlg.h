#pragma once

#include <QDialog>
#include <QString>

class QGroupBox;
class QLineEdit;
class QPushButton;

// Dialog 171: the remote station's address and the address the station calls back. "Connect"
// confirms; Esc and the close box cancel.
class CRemoteDlg : public QDialog
{
    Q_OBJECT

public:
    static constexpr int IdRemoteIp = 1047;
    static constexpr int IdClientIp = 1048;

    explicit CRemoteDlg(QWidget* parent = nullptr);

    // The texts the edits start with, and after "Connect" the texts they held.
    QString remoteIp = QStringLiteral("127.0.0.1");
    QString clientIp = QStringLiteral("127.0.0.1");

    QGroupBox* remoteGroup;
    QLineEdit* remoteIpEdit;
    QGroupBox* clientGroup;
    QLineEdit* clientIpEdit;
    QPushButton* connectButton;

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
};
