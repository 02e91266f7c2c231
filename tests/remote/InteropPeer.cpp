// remote_interop_peer STATION_PORT CALLBACK_PORT: CRemoteLink driven through standard input and
// standard output, for the interoperation test with impacket. Starts at once against 127.0.0.1 and
// prints "started 0|1" and "listening 0|1"; then takes the commands "send HEX" (prints "sent 0|1")
// and "stop" (prints "stopped" and ends), and prints every delivered text as "delivered HEX" and every
// trace line as "trace TEXT". The link makes its calls on its own thread: each answer is printed once
// the call has been made or has failed.
#include "remote/RemoteLink.h"
#include "requests/NotifyTarget.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex mutex;
std::condition_variable changed;
int notifications = 0;
std::deque<std::string> commands;
bool inputEnded = false;

class CWindow : public CNotifyTarget
{
public:
    void PostCommand(int) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++notifications;
        changed.notify_all();
    }
    void SendCommand(int id) override { PostCommand(id); }
};

class CPrintedLog : public CLogSink
{
public:
    void AddLine(const std::string& text) override { std::printf("trace %s\n", text.c_str()); }
};

std::string Hex(const std::string& bytes)
{
    std::string text;
    char digits[3];
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

std::string Unhex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The call is made, or failed, within the link's time-out.
bool Made(CRemoteLink& link, bool queued)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!link.IsIdle() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return queued && link.IsIdle() && link.LastFailure().kind == CRemoteLink::FailureKind::None;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: remote_interop_peer STATION_PORT CALLBACK_PORT\n", stderr);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    CWindow window;
    CPrintedLog log;
    CRemoteLink link(std::stoi(argv[1]), std::stoi(argv[2]));
    link.mainWindow = &window;
    link.logWindow = &log;
    std::printf("started %d\n", Made(link, link.Start("Kelb", "127.0.0.1", 1000, "127.0.0.1")) ? 1 : 0);
    std::printf("listening %d\n", link.IsListening() ? 1 : 0);

    std::thread reader([] {
        for (std::string line; std::getline(std::cin, line);) {
            std::lock_guard<std::mutex> lock(mutex);
            commands.push_back(line);
            changed.notify_all();
        }
        std::lock_guard<std::mutex> lock(mutex);
        inputEnded = true;
        changed.notify_all();
    });
    reader.detach();

    // This thread plays the window thread: it takes deliveries and runs the commands.
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [] { return notifications > 0 || !commands.empty() || inputEnded; });
        if (notifications > 0) {
            --notifications;
            lock.unlock();
            std::string text;
            if (link.TakeDelivery(text))
                std::printf("delivered %s\n", Hex(text).c_str());
            continue;
        }
        if (commands.empty())
            break;
        const std::string command = commands.front();
        commands.pop_front();
        lock.unlock();
        if (command.rfind("send ", 0) == 0) {
            std::printf("sent %d\n", Made(link, link.Send(Unhex(command.substr(5)))) ? 1 : 0);
        } else if (command == "stop") {
            break;
        }
    }
    link.Stop();
    std::printf("stopped\n");
    return 0;
}
