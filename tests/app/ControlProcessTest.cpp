#include "support/PtyPair.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Whether the process has its own handler for the signal yet (the caught-signals mask of /proc).
bool Catches(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask & (1ULL << (signal - 1))) != 0;
        }
    }
    return false;
}

// Starts the program offscreen on a port that does not exist, with its settings in home.
void StartOffscreen(QProcess& program, const QTemporaryDir& home, const QStringList& moreArguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VARNO_CONTROL_PATH),
                  QStringList{QStringLiteral("--port"), QStringLiteral("varno-test-none")} + moreArguments);
}

// Whether a library of that file name is mapped into the process.
bool Maps(qint64 pid, const char* library)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

// Both forms of Qt's options choose the window system; Qt itself takes only the first.
TEST(ControlProcess, QtOptionsWorkBesideThePort)
{
    const QStringList forms[] = {
        {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-style"),
         QStringLiteral("Fusion")},
        {QStringLiteral("-platform=offscreen"), QStringLiteral("-style=Fusion")},
    };
    for (const QStringList& qtOptions : forms) {
        SCOPED_TRACE(qtOptions.join(QLatin1Char(' ')).toStdString());
        QTemporaryDir home;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The window system comes from the command line alone.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VARNO_CONTROL_PATH),
                      qtOptions + QStringList{QStringLiteral("--port"), QStringLiteral("varno-test-none")});
        ASSERT_TRUE(program.waitForStarted(5000));
        const qint64 pid = program.processId();
        ASSERT_TRUE(WaitUntil([&] { return Catches(pid, SIGTERM); }, std::chrono::milliseconds(10000)))
            << program.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(5000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    }
}

TEST(ControlProcess, TerminationSignalEndsTheProgramCleanly)
{
    // SIGHUP: a closed terminal or a dropped ssh session.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        QTemporaryDir home;
        QProcess program;
        StartOffscreen(program, home, {});
        ASSERT_TRUE(program.waitForStarted(5000));
        const qint64 pid = program.processId();
        ASSERT_TRUE(WaitUntil([&] { return Catches(pid, signal); }, std::chrono::milliseconds(10000)));
        ::kill(static_cast<pid_t>(pid), signal);
        // Not connected: the close request ends the program at once, well inside the 5 s deadline.
        ASSERT_TRUE(program.waitForFinished(5000)) << signal;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(program.exitCode(), 0) << signal;
        // The port given on the command line was for that run only.
        EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("Kandrel/VARNO Control.conf"))));
    }
}

// The chart library comes with the trend module, loaded at the first request for the trend window (here
// --trend) from the library folder beside the program, not at the start.
TEST(ControlProcess, TheChartLibraryIsLoadedWithTheTrendWindowOnly)
{
    for (const bool trend : {false, true}) {
        SCOPED_TRACE(trend ? "--trend" : "no trend");
        QTemporaryDir home;
        QProcess program;
        StartOffscreen(program, home, trend ? QStringList{QStringLiteral("--trend")} : QStringList{});
        ASSERT_TRUE(program.waitForStarted(5000));
        const qint64 pid = program.processId();
        ASSERT_TRUE(WaitUntil([&] { return Catches(pid, SIGTERM); }, std::chrono::milliseconds(10000)));
        if (trend) {
            EXPECT_TRUE(
                WaitUntil([&] { return Maps(pid, "/libvarno-trend.so") && Maps(pid, "/libQt6Charts.so"); },
                          std::chrono::milliseconds(10000)))
                << program.readAllStandardError().toStdString();
        } else {
            // Libraries the program links are all mapped before its first line runs.
            EXPECT_FALSE(Maps(pid, "/libQt6Charts.so"));
            EXPECT_FALSE(Maps(pid, "/libvarno-trend.so"));
        }
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(5000));
        EXPECT_EQ(program.exitCode(), 0);
    }
}
