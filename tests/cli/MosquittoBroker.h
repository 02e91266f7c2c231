#pragma once

#include "ChildProcess.h"

#include <memory>
#include <string>

// A mosquitto broker of the test's own: a configuration in a temporary folder, a free loopback port,
// no system service. Stop and Start again keep the port, so clients can find it again.
class CMosquittoBroker
{
public:
    CMosquittoBroker();
    ~CMosquittoBroker();
    CMosquittoBroker(const CMosquittoBroker&) = delete;
    CMosquittoBroker& operator=(const CMosquittoBroker&) = delete;

    // Why the broker cannot run here (no mosquitto installed), for GTEST_SKIP; empty when it can.
    static std::string Unavailable();

    // Only users of a password file made with mosquitto_passwd get in; call before Start.
    bool RequirePassword(const std::string& user, const std::string& password);
    // A second listener with TLS, its certificate signed by a CA of the test's own (needs openssl); the
    // CA's certificate for clients. Call before Start.
    bool AddTlsListener(std::string& caFile);
    int TlsPort() const { return tlsPort; }
    // True once the broker accepts connections.
    bool Start();
    void Stop();
    // SIGKILL: no clean end, as a crashed broker.
    void Kill();
    int Port() const { return port; }
    const std::string& Folder() const { return folder; }
    std::string Log() const;

private:
    std::string folder;
    std::string passwordFile;
    int port = 0;
    int tlsPort = 0;
    std::unique_ptr<CChildProcess> process;
};
