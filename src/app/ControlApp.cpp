#include "app/ControlApp.h"

#include "alarms/SafetySettings.h"
#include "audit/AuditFile.h"
#include "audit/AuditTrail.h"

#include "app/ControlDlg.h"
#include "diagnostics/TerminalPage.h"
#include "remote/RemoteLink.h"
#include "resources/ResourceImages.h"
#include "widgets/DialogUnits.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QSocketNotifier>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Written by the signal handler, read by the event loop: the only thing the handler does.
int signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    const ssize_t written = ::write(signalPipe[1], &byte, 1);
    (void)written;
}

bool InstallSignalPipe()
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A closed terminal or a dropped ssh session (SIGHUP) is a close request like the others.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (::sigaction(signal, &action, nullptr) != 0)
            return false;
    }
    return true;
}

// The options QApplication and its platform plug-ins take from the command line, with one or two
// leading dashes; those with a value take the next argument or "=value".
struct QtOption
{
    const char* name;
    bool takesValue;
};
constexpr QtOption QtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"reverse", false},
    {"session", true},
    {"style", true},
    {"stylesheet", true},
    {"widgetcount", false},
    {"display", true},
    {"geometry", true},
    {"title", true},
    {"name", true},
    {"icon", true},
    {"visual", true},
    {"ncols", true},
    {"cmap", false},
    {"sync", false},
    {"nograb", false},
    {"dograb", false},
};

// The Qt option an argument names, or null. `inlineValue` tells whether it carries "=value".
const QtOption* FindQtOption(const QString& argument, bool& inlineValue)
{
    if (!argument.startsWith(QLatin1Char('-')))
        return nullptr;
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    inlineValue = equals >= 0;
    if (inlineValue)
        name.truncate(equals);
    for (const QtOption& option : QtOptions) {
        if (name == QLatin1String(option.name) && (option.takesValue || !inlineValue))
            return &option;
    }
    return nullptr;
}

// Faults in, with one call, the heap that making and first painting the window use. Otherwise each
// page the start touches first costs a page fault of its own, which under a hypervisor takes about
// 12 us: some 600 pages, 7 ms of the start, against well under 1 ms for all of them in one call.
void PrefaultStartHeap()
{
#ifdef MADV_POPULATE_WRITE
    // What the window's making and first paint allocate, the backing store (1 MB) included.
    constexpr std::size_t startHeap = std::size_t{3} << 20;
    // The heap keeps what the start faulted in instead of trimming it.
    ::mallopt(M_TRIM_THRESHOLD, 4 << 20);
    ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
    void* const block = std::malloc(startHeap);
    // From now on blocks up to 2 MiB (a window's backing store) come from the heap, and larger ones
    // (the day's readings) are mapped apart.
    ::mallopt(M_MMAP_THRESHOLD, 2 << 20);
    if (block == nullptr)
        return;
    const std::uintptr_t pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(block) + pageSize - 1) & ~(pageSize - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(block) + startHeap) & ~(pageSize - 1);
    // A kernel before 5.14 refuses the advice, and the pages fault in one by one as before. Given
    // back, the block's pages stay the heap's, at its top, for what the start allocates next.
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    std::free(block);
#endif
}

} // namespace

QString CControlApp::ReadPortSetting()
{
    QSettings settings(QString::fromLatin1(Organisation), QString::fromLatin1(ApplicationName));
    settings.beginGroup(QString::fromLatin1(SettingsGroup));
    return settings.value(QString::fromLatin1(PortKey), QString()).toString();
}

void CControlApp::WritePortSetting(const QString& name)
{
    QSettings settings(QString::fromLatin1(Organisation), QString::fromLatin1(ApplicationName));
    settings.beginGroup(QString::fromLatin1(SettingsGroup));
    settings.setValue(QString::fromLatin1(PortKey), name);
}

ControlSettings CControlApp::SettingsFor(const Options& options)
{
    ControlSettings settings;
    settings.portForThisRun = options.port.has_value();
    settings.port = options.port ? *options.port : ReadPortSetting();
    settings.stationPort = options.stationPort.value_or(CRemoteLink::DefaultStationPort);
    settings.callbackPort = options.callbackPort.value_or(CRemoteLink::DefaultCallbackPort);
    return settings;
}

void CControlApp::ChoosePort(ControlSettings& settings, const QString& name)
{
    // A port given on the command line is for this run only; the first other choice ends that.
    if (settings.portForThisRun && settings.port == name)
        return;
    settings.portForThisRun = false;
    settings.port = name;
    WritePortSetting(name);
}

CControlApp::Options CControlApp::ParseArguments(const QStringList& arguments,
                                                 const char* const* rawArguments)
{
    // A file name's bytes as given: decoding replaces a byte that is not UTF-8, naming another file.
    const auto fileName = [&](int index, int skip) {
        return rawArguments ? std::string(rawArguments[index] + skip)
                            : QFile::encodeName(arguments[index].mid(skip)).toStdString();
    };
    Options options;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            options.help = true;
        } else if (argument == QLatin1String("--version")) {
            options.version = true;
        } else if (argument == QLatin1String("--port")) {
            if (i + 1 >= arguments.size()) {
                options.error = QStringLiteral("--port needs a port name");
                return options;
            }
            options.port = arguments[++i];
        } else if (argument.startsWith(QLatin1String("--port="))) {
            options.port = argument.mid(7);
        } else if (argument == QLatin1String("--record")) {
            if (i + 1 >= arguments.size()) {
                options.error = QStringLiteral("--record needs a file name");
                return options;
            }
            options.record = fileName(++i, 0);
        } else if (argument.startsWith(QLatin1String("--record="))) {
            options.record = fileName(i, 9);
        } else if (argument == QLatin1String("--audit")) {
            if (i + 1 >= arguments.size()) {
                options.error = QStringLiteral("--audit needs a file name");
                return options;
            }
            options.audit = fileName(++i, 0);
        } else if (argument.startsWith(QLatin1String("--audit="))) {
            options.audit = fileName(i, 8);
        } else if (argument == QLatin1String("--limits")) {
            if (i + 1 >= arguments.size()) {
                options.error = QStringLiteral("--limits needs a file name");
                return options;
            }
            options.limits = fileName(++i, 0);
        } else if (argument.startsWith(QLatin1String("--limits="))) {
            options.limits = fileName(i, 9);
        } else if (argument == QLatin1String("--trend")) {
            options.trend = true;
        } else if (argument == QLatin1String("--service")) {
            options.service = true;
        } else if (const QString name = argument.section(QLatin1Char('='), 0, 0);
                   name == QLatin1String("--station-port") || name == QLatin1String("--callback-port")) {
            const bool joined = argument.contains(QLatin1Char('='));
            if (!joined && i + 1 >= arguments.size()) {
                options.error = name + QStringLiteral(" needs a port number");
                return options;
            }
            bool ok = false;
            const int number = (joined ? argument.section(QLatin1Char('='), 1) : arguments[++i]).toInt(&ok);
            if (!ok || number < 1 || number > 65535) {
                options.error = name + QStringLiteral(" needs a port number from 1 to 65535");
                return options;
            }
            (name == QLatin1String("--station-port") ? options.stationPort : options.callbackPort) = number;
        } else if (bool inlineValue = false; const QtOption* qtOption = FindQtOption(argument, inlineValue)) {
            if (qtOption->takesValue && !inlineValue && ++i >= arguments.size()) {
                options.error = argument + QStringLiteral(" needs a value");
                return options;
            }
            const QLatin1String name(qtOption->name);
            if (name == QLatin1String("platform") || name == QLatin1String("display"))
                options.windowSystemChosen = true;
        } else {
            options.error = QStringLiteral("unknown argument: ") + argument;
            return options;
        }
    }
    return options;
}

QStringList CControlApp::QtArguments(const QStringList& arguments)
{
    QStringList split;
    for (const QString& argument : arguments) {
        bool inlineValue = false;
        const QtOption* option = FindQtOption(argument, inlineValue);
        if (option == nullptr || !inlineValue || split.isEmpty()) {
            split << argument;
            continue;
        }
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        split << argument.left(equals) << argument.mid(equals + 1);
    }
    return split;
}

QString CControlApp::UsageText()
{
    return QStringLiteral(
        "Usage: varno-control [OPTION]... [Qt option]...\n"
        "Control panel for a VARNO laser light source on a serial line: connects to the\n"
        "laser, switches it into remote mode, polls it every second and shows its state,\n"
        "readings and errors; reconnects by itself when the laser goes silent.\n"
        "\n"
        "Options:\n"
        "  --port NAME         connect to this port for this run instead of the stored one:\n"
        "                      a device path (/dev/ttyUSB0), COMn (/dev/ttyS<n-1>), a name\n"
        "                      under /dev, \"Simulator\" (built-in simulated laser) or\n"
        "                      \"Remote\" (remote station)\n"
        "  --record FILE       record every reading of the laser into FILE (CSV) from the\n"
        "                      start; FILE must not exist yet\n"
        "  --audit FILE        record every command to the laser in FILE (default\n"
        "                      ~/.local/state/varno-control/audit.jsonl)\n"
        "  --limits FILE       the [Limits] and [Alarms] sections from FILE instead of the\n"
        "                      settings file\n"
        "  --trend             show the trend window at the start\n"
        "  --service           add the Service menu: beam mode, beam stop, scan-fail,\n"
        "                      projection and timer windows for a service technician\n"
        "  --station-port N    the remote station's TCP port (default 1004)\n"
        "  --callback-port N   the TCP port the station calls back (default 1005); ports\n"
        "                      below 1024 need root or the capability CAP_NET_BIND_SERVICE\n"
        "  --help              show this help and exit\n"
        "  --version           show the version and exit\n"
        "\n"
        "Qt's own options such as -platform NAME, -style NAME and -display HOST:N are\n"
        "accepted too. Opening a serial port needs membership of the group dialout.\n"
        "In the window: F7 message log, F8 trend, Ctrl+R recording on or off, Ctrl+I About\n"
        "box, Ctrl+Q end (leaving remote mode first, as on SIGINT and SIGTERM).\n"
        "\n"
        "Files:\n"
        "  ~/.config/Kandrel/VARNO Control.conf\n"
        "                      the port chosen last; the level limit and remote emission\n"
        "                      ([Limits] MaxLevel, RemoteEmission) and the alarms ([Alarms])\n");
}

QString CControlApp::VersionText()
{
    return QStringLiteral("varno-control " VARNO_VERSION "\n");
}

bool CControlApp::HasDisplay(const Options& options)
{
    if (options.windowSystemChosen)
        return true;
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

int CControlApp::Run(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const Options options = ParseArguments(arguments, argv);
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "varno-control: %s\n%s", qPrintable(options.error), qPrintable(UsageText()));
        return 2;
    }
    if (options.help) {
        std::fputs(qPrintable(UsageText()), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(qPrintable(VersionText()), stdout);
        return 0;
    }
    if (!HasDisplay(options)) {
        std::fputs("varno-control: no display available (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                   "Start it inside a desktop session, or set QT_QPA_PLATFORM (for example offscreen).\n",
                   stderr);
        return 1;
    }

    // Qt takes "-platform offscreen" but not "-platform=offscreen": it gets the two-argument form.
    QList<QByteArray> qtArgumentTexts;
    for (const QString& argument : QtArguments(arguments))
        qtArgumentTexts << argument.toLocal8Bit();
    std::vector<char*> qtArgv;
    for (QByteArray& text : qtArgumentTexts)
        qtArgv.push_back(text.data());
    qtArgv.push_back(nullptr);
    int qtArgc = static_cast<int>(qtArgumentTexts.size());
    // On X, Qt waits for the server after each paint into a shared-memory image before it may paint
    // into it again: a round trip for every reading shown. The window's repaints are a few small labels
    // a second, which go as well over the connection itself (a third less CPU, half the wake-ups while
    // polling). Whoever sets the variable keeps their choice.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    PrefaultStartHeap();
    QApplication app(qtArgc, qtArgv.data());
    QApplication::setOrganizationName(QString::fromLatin1(Organisation));
    QApplication::setApplicationName(QString::fromLatin1(ApplicationName));
    QApplication::setApplicationVersion(QStringLiteral(VARNO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("varno-control"));
    // The window ends the program itself, after leaving remote mode; hiding it must not.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(CDialogUnits::DialogFont());
    VarnoResources::DecodeInBackground();

    int exitCode = 0;
    // Every command the operator gives is recorded; while the trail cannot take a record, none is sent.
    varno::CAuditTrail audit;
    std::string auditError;
    const std::string auditPath = options.audit ? *options.audit : varno::DefaultAuditPath();
    if (!audit.Open(auditPath, auditError))
        std::fprintf(stderr, "varno-control: %s\n", auditError.c_str());
    {
        CControlDlg window;
        window.session.SetAuditTrail(&audit);
        // Also when the trail did not open: the window then shows why the file takes no record.
        window.auditPath = auditPath;
        window.session.SetOrigin({"window", varno::OperatingSystemUser(), {}});
        // The limits and alarms every front end reads from the same file: what cannot be read allows less.
        varno::SafetySettings safety;
        std::vector<std::string> problems;
        const std::string limitsPath = options.limits
                                           ? *options.limits
                                           : QFile::encodeName(QSettings(QString::fromLatin1(Organisation),
                                                                         QString::fromLatin1(ApplicationName))
                                                                   .fileName())
                                                 .toStdString();
        varno::LoadSafetySettings(limitsPath, !options.limits, safety, problems);
        window.session.SetLimits(safety.limits);
        window.session.SetAlarmSettings(safety.alarms);
        // The pictures are decoded by now (the window took longer to make); every window shown later
        // has the icon, and no decoding outlives the application on any way out from here.
        QApplication::setWindowIcon(VarnoResources::ApplicationIcon());
        QObject::connect(&window, &CControlDlg::dialogEnded, &app, [] { QCoreApplication::exit(0); });
        std::unique_ptr<QSocketNotifier> signalNotifier;
        if (InstallSignalPipe()) {
            signalNotifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
            QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &window, [&window] {
                char bytes[16];
                while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
                }
                window.CloseRequest();
            });
        }
        // An unattended recording that cannot start is an error before anything is connected.
        if (options.record && !window.StartRecording(*options.record, false)) {
            std::fprintf(stderr, "varno-control: %s\n", qPrintable(window.recordError));
            return 2;
        }
        window.serviceView = options.service;
        window.settings = SettingsFor(options);
        window.Initialise();
        QStringList unread;
        for (const std::string& problem : problems) {
            std::fprintf(stderr, "varno-control: %s: %s\n", limitsPath.c_str(), problem.c_str());
            window.Log("Settings " + limitsPath + ": " + problem);
            unread << QString::fromStdString(problem);
        }
        // Limits that could not be read allow less than the operator meant: said where it is seen,
        // without holding the window.
        if (!unread.isEmpty()) {
            auto* box =
                new QMessageBox(QMessageBox::Warning, QStringLiteral("VARNO Control"),
                                QStringLiteral("Not all limits and alarms in %1 could be read; what "
                                               "could not be read allows less:\n")
                                        .arg(QFile::decodeName(QByteArray::fromStdString(limitsPath))) +
                                    unread.join(QLatin1Char('\n')),
                                QMessageBox::Ok, &window);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->show();
        }
        // The terminal's typed lines go on a link of its own, into the same trail.
        if (window.terminalPage) {
            window.terminalPage->audit.trail = &audit;
            window.terminalPage->audit.who = varno::OperatingSystemUser();
        }
        if (options.trend)
            window.ShowTrend();
        // The first connection attempt may already have ended the program (a cancelled remote
        // prompt does not, but a close request during start-up does). A close request still under
        // way (Ctrl+Q in the remote station's prompt) ends without showing the window.
        if (!window.ended) {
            if (!window.closeRequested)
                window.show();
            exitCode = QApplication::exec();
        }
    }
    return exitCode;
}
