/*
 * Asks for both addresses in a dialog that starts with the caller's strings, which are overwritten
 * only when it is accepted; otherwise returns false.
 */
#include "widgets/RemoteDlgPrompt.h"

#include "widgets/RemoteDlg.h"

bool CRemoteDlgPrompt::AskAddresses(std::string& clientIp, std::string& remoteIp)
{
    CRemoteDlg dialog(parentWindow);
    dialog.clientIp = QString::fromStdString(clientIp);
    dialog.remoteIp = QString::fromStdString(remoteIp);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    clientIp = dialog.clientIp.toStdString();
    remoteIp = dialog.remoteIp.toStdString();
    return true;
}
