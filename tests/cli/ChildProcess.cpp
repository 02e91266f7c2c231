/*
 * Runs a program as a child with its standard streams on pipes, so that a test can signal it, wait
 * for it and look at what it printed. Start makes the pipes and the process; after that, output is
 * read only while Wait or WaitFor runs, through Collect, which sets a stream's descriptor to -1
 * once it has ended. Reap is the one place that fetches the exit status, and a status of 0 or more
 * means that the pid no longer belongs to the child.
 */
#include "ChildProcess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

CChildProcess::~CChildProcess()
{
    // Only a child not yet reaped is killed, as the system may give a reaped pid to another
    // process. SIGKILL cannot be caught, so the blocking wait comes to an end.
    if (pid > 0 && status < 0) {
        ::kill(pid, SIGKILL);
        Reap(true);
    }
    if (outFd >= 0)
        ::close(outFd);
    if (errFd >= 0)
        ::close(errFd);
}

bool CChildProcess::Start(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment, const std::string& input)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& given : environment)
            replaced = replaced || given.substr(0, given.find('=')) == name;
        if (!replaced)
            entries.push_back(text);
    }
    entries.insert(entries.end(), environment.begin(), environment.end());
    // The pointers lead into the strings of entries, which must not change from here until the
    // spawn.
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (std::string& argument : args)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int outPipe[2], errPipe[2], inPipe[2];
    // Close-on-exec leaves the child only the copies made by dup2. If it kept the write end of its
    // own input pipe, it would never see the end of its input.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 ||
        ::pipe2(inPipe, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinDevice.empty())
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, stdinDevice.c_str(), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // The child starts with default signal handling whatever the test changed.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Blocked signals are inherited as well: without an empty mask, a SIGTERM blocked in the test
    // would stay pending in the child.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ::close(inPipe[0]);
    if (!input.empty()) [[maybe_unused]]
        const ssize_t written = ::write(inPipe[1], input.data(), input.size());
    ::close(inPipe[1]);
    // The write ends had to be closed above: while the parent held one open, Collect would never
    // read the end of that stream.
    outFd = outPipe[0];
    errFd = errPipe[0];
    if (rc != 0) {
        pid = -1;
        return false;
    }
    return true;
}

bool CChildProcess::Reap(bool block)
{
    // A second waitpid for the same child would fail, so a known status is kept. A pid of -1 must
    // not get through, since waitpid takes it as any child.
    if (pid <= 0 || status >= 0)
        return status >= 0;
    int raw = 0;
    const pid_t done = ::waitpid(pid, &raw, block ? 0 : WNOHANG);
    if (done != pid)
        return false;
    // A child ended by SIGTERM, signal 15, gives 128 + 15 = 143.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return true;
}

bool CChildProcess::IsRunning()
{
    return pid > 0 && !Reap(false);
}

void CChildProcess::Signal(int signal)
{
    // An ended child stays a zombie until it is reaped here, so a pid that passes this check is
    // still the child's own.
    if (IsRunning())
        ::kill(pid, signal);
}

void CChildProcess::Collect(int timeoutMs)
{
    // poll skips a negative descriptor, so a stream that has ended drops out by itself.
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) <= 0)
        return;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
        // A pipe whose writers are gone may report POLLHUP without POLLIN, and the read must still
        // happen to find the end.
        if ((fds[i].revents & (POLLIN | POLLHUP)) == 0 || fds[i].fd < 0)
            continue;
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            (i == 0 ? output : errors).append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            ::close(fds[i].fd);
            (i == 0 ? outFd : errFd) = -1;
        }
    }
}

int CChildProcess::Wait(std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (outFd < 0 && errFd < 0) {
            if (Reap(false))
                return status;
            ::poll(nullptr, 0, 5);
            continue;
        }
        Collect(20);
        if (outFd < 0 && errFd < 0 && Reap(false))
            return status;
    }
    // A grandchild may hold a pipe open after the child has ended, so the status is asked for once
    // more; it stays -1 if the child still runs.
    Reap(false);
    return status;
}

bool CChildProcess::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        // With both streams ended the wait goes on, as the condition may depend on something other
        // than output. poll without descriptors just sleeps 5 ms.
        if (outFd < 0 && errFd < 0)
            ::poll(nullptr, 0, 5);
        else
            Collect(10);
    }
    return true;
}

bool CChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds deadline)
{
    return WaitFor([&] { return output.find(text) != std::string::npos; }, deadline);
}

ProgramResult RunProgram(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, std::chrono::milliseconds deadline)
{
    CChildProcess program;
    ProgramResult result;
    if (!program.Start(arguments, environment))
        return result;
    result.status = program.Wait(deadline);
    result.output = program.Output();
    result.errors = program.Errors();
    return result;
}

bool AcceptsConnections(int port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return ok;
}
