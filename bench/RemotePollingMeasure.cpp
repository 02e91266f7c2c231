// Whole-process measurement of polling through the remote station: varno-control's main window on the
// offscreen platform connects on "Remote" (the dialog answered at once) to a varno-station started
// here, polls the station's laser for a while, and reports the CPU time each process used per second
// of polling.
//   remote_polling_measure [seconds] [laser]
// laser: "simulator" (default; the station's own simulated laser, its thread counted with the
// station) or a device, for example the pseudo-terminal of a separate varno-lasersim.
#include "app/ControlApp.h"
#include "app/ControlDlg.h"
#include "widgets/DialogUnits.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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

    CControlApp::OverridePort(QStringLiteral("Remote"));
    CControlApp::SetRemotePorts(stationPort, callbackPort);
    CAlwaysConnect prompt;
    int exitCode = 0;
    {
        CControlDlg window;
        window.session.link.remotePrompt = &prompt;
        window.Initialise();
        window.show();

        // Connecting is not steady polling: counting starts after it.
        double ownStart = 0;
        double stationStart = 0;
        long long bytesStart = 0;
        auto wallStart = std::chrono::steady_clock::now();
        QTimer::singleShot(5000, [&] {
            ownStart = OwnCpuSeconds();
            stationStart = ProcessCpuSeconds(station);
            bytesStart = window.session.link.bytesWritten;
            wallStart = std::chrono::steady_clock::now();
        });
        QTimer::singleShot(5000 + seconds * 1000, [&] {
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
            const double own = OwnCpuSeconds() - ownStart;
            const double stationCpu = ProcessCpuSeconds(station) - stationStart;
            std::printf("polled %.1f s through varno-station (laser %s), connected: %s\n", wall,
                        laser.c_str(), window.session.IsConnected() ? "yes" : "no");
            std::printf("  varno-control: CPU %.3f s = %.2f%% of one core\n", own, 100 * own / wall);
            std::printf("  varno-station: CPU %.3f s = %.2f%% of one core\n", stationCpu,
                        100 * stationCpu / wall);
            std::printf("  %lld bytes sent in ClientSend calls (%.0f bytes/s)\n",
                        window.session.link.bytesWritten - bytesStart,
                        static_cast<double>(window.session.link.bytesWritten - bytesStart) / wall);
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
