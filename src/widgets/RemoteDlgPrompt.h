#pragma once

#include "link/LinkInterfaces.h"

class QWidget;

// The link's question for the station's addresses, answered with the modal CRemoteDlg over a window.
class CRemoteDlgPrompt : public CRemoteAddressPrompt
{
public:
    explicit CRemoteDlgPrompt(QWidget* parent) : parentWindow(parent) {}

    bool AskAddresses(std::string& clientIp, std::string& remoteIp) override;

private:
    QWidget* parentWindow;
};
