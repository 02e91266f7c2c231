/*
 * Runs a private mosquitto process for the tests, with its configuration, passwords and
 * certificates in one temporary folder. The password and TLS steps only prepare files and remember
 * a path or port; Start turns these into a configuration, so they have to come before it. Stopping
 * or killing ends the process but keeps folder and ports, which lets a later Start bring the
 * broker back at the same address.
 */
#include "MosquittoBroker.h"

#include "support/FreePort.h"
#include "support/PtyPair.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

// Returns the first executable match in PATH order, or an empty string. The sbin folders are
// appended because an ordinary user's PATH often lacks them, and mosquitto may be installed there.
std::string FindProgram(const std::string& name)
{
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/usr/local/sbin";
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = folder + "/" + name;
        // An empty PATH entry is skipped; it would otherwise turn into a lookup in the root
        // folder.
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

} // namespace

CMosquittoBroker::CMosquittoBroker()
{
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/varno-broker-XXXXXX";
    if (::mkdtemp(pattern) != nullptr)
        folder = pattern;
    port = FreeTcpPort();
}

CMosquittoBroker::~CMosquittoBroker()
{
    // The broker has to be gone before its folder is deleted, since it runs on files in there.
    Stop();
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

std::string CMosquittoBroker::Unavailable()
{
    if (FindProgram("mosquitto").empty())
        return "mosquitto is not installed (tools/install-packages.sh installs it)";
    return {};
}

bool CMosquittoBroker::RequirePassword(const std::string& user, const std::string& password)
{
    passwordFile = folder + "/passwords";
    // With -c the password file is created anew, so a second call replaces the earlier user; -b
    // takes the password from the arguments instead of prompting.
    const ProgramResult made =
        RunProgram({FindProgram("mosquitto_passwd"), "-b", "-c", passwordFile, user, password});
    return made.status == 0;
}

bool CMosquittoBroker::AddTlsListener(std::string& caFile)
{
    const std::string openssl = FindProgram("openssl");
    if (openssl.empty())
        return false;
    const std::string ca = folder + "/ca", server = folder + "/server";
    std::ofstream(folder + "/san.cnf") << "subjectAltName=IP:127.0.0.1\n";
    // Order matters: the CA's key and certificate come first, then the server's key and signing
    // request, and the last step signs that request with the CA.
    const std::vector<std::vector<std::string>> steps = {
        {openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca + ".key", "-out",
         ca + ".crt", "-subj", "/CN=varno-test-ca", "-days", "2"},
        {openssl, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", server + ".key", "-out", server + ".csr",
         "-subj", "/CN=127.0.0.1"},
        {openssl, "x509", "-req", "-in", server + ".csr", "-CA", ca + ".crt", "-CAkey", ca + ".key",
         "-CAcreateserial", "-out", server + ".crt", "-days", "2", "-extfile", folder + "/san.cnf"},
    };
    for (const std::vector<std::string>& step : steps) {
        if (RunProgram(step).status != 0)
            return false;
    }
    caFile = ca + ".crt";
    tlsPort = FreeTcpPort();
    return tlsPort > 0;
}

bool CMosquittoBroker::Start()
{
    const std::string config = folder + "/mosquitto.conf";
    {
        // The inner scope closes and flushes the file before the broker is launched to read it.
        std::ofstream file(config);
        // Started as root, the broker would switch to its own user and lose the test's folder.
        const passwd* self = ::getpwuid(::getuid());
        if (self != nullptr)
            file << "user " << self->pw_name << "\n";
        file << "listener " << port << " 127.0.0.1\n";
        file << "persistence false\n";
        file << "log_dest stderr\n";
        file << "log_type error\nlog_type warning\nlog_type notice\n";
        // tlsPort stays 0 until AddTlsListener has set it, so without that call only the plain
        // listener is written.
        if (tlsPort > 0) {
            file << "listener " << tlsPort << " 127.0.0.1\n";
            file << "cafile " << folder << "/ca.crt\ncertfile " << folder << "/server.crt\nkeyfile " << folder
                 << "/server.key\n";
        }
        // Without per-listener settings, these hold for every listener.
        if (passwordFile.empty()) {
            // Mosquitto 2 turns anonymous clients away on a configured listener unless this is
            // set.
            file << "allow_anonymous true\n";
        } else {
            file << "allow_anonymous false\n";
            file << "password_file " << passwordFile << "\n";
        }
    }
    // A fresh child object replaces the one from an earlier run, so Log then reports on the new
    // process only.
    process = std::make_unique<CChildProcess>();
    if (!process->Start({FindProgram("mosquitto"), "-c", config}))
        return false;
    // The wait also ends when the process dies, for example on a bad configuration, instead of
    // using up the ten seconds. The second IsRunning check then turns that case into false.
    return WaitUntil([&] { return AcceptsConnections(port) || !process->IsRunning(); },
                     std::chrono::milliseconds(10000)) &&
           process->IsRunning();
}

void CMosquittoBroker::Stop()
{
    if (!process)
        return;
    process->Signal(SIGTERM);
    // A negative result means the broker did not end within five seconds of SIGTERM, so it is
    // killed; the final wait collects it.
    if (process->Wait(std::chrono::milliseconds(5000)) < 0)
        process->Signal(SIGKILL);
    process->Wait(std::chrono::milliseconds(5000));
}

void CMosquittoBroker::Kill()
{
    if (!process)
        return;
    process->Signal(SIGKILL);
    process->Wait(std::chrono::milliseconds(5000));
}

std::string CMosquittoBroker::Log() const
{
    return process ? process->Errors() : std::string();
}
