// Whole-process measurement of polling through the remote station: varno-control's main window on the
// offscreen platform connects on "Remote" (the dialog answered at once) to a varno-station started
// here, polls the station's laser for a while, and reports the CPU time each process used per second
// of polling.
//   remote_polling_measure [seconds] [laser] [flood]
// laser: "simulator" (default; the station's own simulated laser, its thread counted with the
// station) or a device, for example the pseudo-terminal of a separate varno-lasersim.
// flood: DeliverText calls a second from a stranger at 127.0.0.77 during the polling (0, the default:
// none); the window thread's own CPU time and the connection losses show what they cost. A fourth
// argument "log" opens the message log (F7) as an operator watching the trace would.
#include "app/ControlApp.h"
#include "app/ControlDlg.h"
#include "widgets/DialogUnits.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "remote/RemoteCalls.h"
#include "remote/RpcSocket.h"

namespace {

struct CAlwaysConnect : CRemoteAddressPrompt
{
    bool AskAddresses(std::string&, std::string&) override { return true; }
};

double OwnCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ProcessCpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command name, which ends with the last ')'.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14 || index == 15)
            ticks += std::stoll(field);
        if (index == 15)
            break;
    }
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double ThreadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One DeliverText call from 127.0.0.77 on a connection of its own, answered or refused as the program
// likes; closed with a reset, so that thousands of calls leave no sockets waiting behind.
void StrangerCall(uint16_t port, const std::vector<uint8_t>& bind, const std::vector<uint8_t>& request)
{
    using namespace varno::rpc;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.77", &address.sin_addr);
    CRpcSocket socket(fd);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string error;
    const auto deadline = CRpcSocket::Clock::now() + std::chrono::seconds(1);
    Pdu answer;
    if (socket.SendAll(bind, deadline) && socket.ReceivePdu(answer, deadline, error) &&
        socket.SendAll(request, deadline))
        socket.ReceivePdu(answer, deadline, error);
}

uint16_t FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Starts varno-station on a free port; its first output line names the port.
pid_t StartStation(uint16_t callbackPort, const std::string& laser, uint16_t& port)
{
    int output[2];
    if (::pipe(output) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        const std::string callback = std::to_string(callbackPort);
        ::execl(VARNO_STATION_PATH, "varno-station", "--port", "0", "--callback-port", callback.c_str(),
                "--laser", laser.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(output[1]);
    std::string line;
    char byte = 0;
    while (::read(output[0], &byte, 1) == 1 && byte != '\n')
        line += byte;
    ::close(output[0]);
    // "varno-station on port N, ..."
    port = static_cast<uint16_t>(std::atoi(line.c_str() + std::string("varno-station on port ").size()));
    return port != 0 ? pid : -1;
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const std::string laser = argc > 2 ? argv[2] : "simulator";
    const int floodRate = argc > 3 ? std::atoi(argv[3]) : 0;
    const bool showLog = argc > 4 && std::string(argv[4]) == "log";
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(CDialogUnits::DialogFont());
    QApplication::setQuitOnLastWindowClosed(false);
    QTemporaryDir home;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());

    const uint16_t callbackPort = FreePort();
    uint16_t stationPort = 0;
    const pid_t station = StartStation(callbackPort, laser, stationPort);
    if (station < 0) {
        std::fputs("remote_polling_measure: varno-station did not start\n", stderr);
        return 1;
    }

    CAlwaysConnect prompt;
    int exitCode = 0;
    {
        CControlDlg window;
        window.session.SetRemotePrompt(&prompt);
        window.settings = {QStringLiteral("Remote"), true, stationPort, callbackPort};
        window.Initialise();
        window.show();
        if (showLog)
            window.ShowMessages();

        // Connecting is not steady polling: counting starts after it.
        double ownStart = 0;
        double windowStart = 0;
        double stationStart = 0;
        long long bytesStart = 0;
        long long receivedStart = 0;
        int losses = 0;
        bool wasConnected = false;
        auto wallStart = std::chrono::steady_clock::now();
        std::atomic<bool> flooding{false};
        std::atomic<long long> strangerCalls{0};
        std::thread flood;
        QTimer::singleShot(5000, [&] {
            ownStart = OwnCpuSeconds();
            windowStart = ThreadCpuSeconds();
            stationStart = ProcessCpuSeconds(station);
            bytesStart = window.session.Traffic().bytesWritten;
            receivedStart = window.session.Traffic().bytesReceived;
            wasConnected = window.session.IsConnected();
            wallStart = std::chrono::steady_clock::now();
            if (floodRate <= 0)
                return;
            flooding = true;
            flood = std::thread([&] {
                using namespace varno::rpc;
                Pdu bind;
                bind.type = PduType::Bind;
                bind.callId = 1;
                bind.contexts.push_back(ContextElement{0, CallbackInterface, {Ndr20}});
                Pdu request;
                request.type = PduType::Request;
                request.callId = 2;
                request.opnum = DeliverText;
                request.stub = EncodeDeliverText("?STAT RUN 100 ACK\r");
                const std::vector<uint8_t> bindBytes = EncodePdu(bind);
                const std::vector<uint8_t> requestBytes = EncodePdu(request);
                const auto period = std::chrono::nanoseconds(1000000000LL / floodRate);
                auto next = std::chrono::steady_clock::now();
                while (flooding) {
                    StrangerCall(callbackPort, bindBytes, requestBytes);
                    ++strangerCalls;
                    next += period;
                    std::this_thread::sleep_until(next);
                }
            });
        });
        // A lost laser shows as the window leaving its connected state.
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            if (wasConnected && !window.session.IsConnected())
                ++losses;
            wasConnected = window.session.IsConnected();
        });
        sampler.start(100);
        QTimer::singleShot(5000 + seconds * 1000, [&] {
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
            flooding = false;
            if (flood.joinable())
                flood.join();
            const double own = OwnCpuSeconds() - ownStart;
            const double windowCpu = ThreadCpuSeconds() - windowStart;
            const double stationCpu = ProcessCpuSeconds(station) - stationStart;
            std::printf("polled %.1f s through varno-station (laser %s), connected: %s\n", wall,
                        laser.c_str(), window.session.IsConnected() ? "yes" : "no");
            std::printf("  varno-control: CPU %.3f s = %.2f%% of one core\n", own, 100 * own / wall);
            std::printf("  its window thread: CPU %.3f s = %.2f%% of one core\n", windowCpu,
                        100 * windowCpu / wall);
            if (floodRate > 0)
                std::printf("  %lld DeliverText calls from 127.0.0.77 (%.0f a second)\n",
                            strangerCalls.load(), static_cast<double>(strangerCalls) / wall);
            std::printf("  %lld bytes delivered, laser lost %d time(s)\n",
                        window.session.Traffic().bytesReceived - receivedStart, losses);
            std::printf("  varno-station: CPU %.3f s = %.2f%% of one core\n", stationCpu,
                        100 * stationCpu / wall);
            std::printf("  %lld bytes sent in ClientSend calls (%.0f bytes/s)\n",
                        window.session.Traffic().bytesWritten - bytesStart,
                        static_cast<double>(window.session.Traffic().bytesWritten - bytesStart) / wall);
            exitCode = window.session.IsConnected() ? 0 : 1;
            window.CloseRequest();
        });
        QObject::connect(&window, &CControlDlg::dialogEnded, &app, [] { QCoreApplication::exit(0); });
        QApplication::exec();
    }
    ::kill(station, SIGTERM);
    ::waitpid(station, nullptr, 0);
    return exitCode;
}
