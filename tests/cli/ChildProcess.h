#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// A program run by a test: its standard output and error are collected while the test waits for a
// condition with a deadline; it is killed and reaped when the test ends early.
class CChildProcess
{
public:
    CChildProcess() = default;
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Environment entries "NAME=value" replace or add to the test's own environment.
    bool Start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
               const std::string& input = {});
    pid_t Pid() const { return pid; }
    // A device the next Start opens as standard input instead of the pipe (a pseudo-terminal's slave,
    // so the program sees a terminal).
    std::string stdinDevice;
    bool IsRunning();
    void Signal(int signal);
    // Collects output until the process ends or the deadline passes; the exit status, or -1 when it is
    // still running, or 128 + the signal that ended it.
    int Wait(std::chrono::milliseconds deadline = std::chrono::milliseconds(15000));
    // Collects output until the condition holds on it; false at the deadline.
    bool WaitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds deadline = std::chrono::milliseconds(10000));
    bool WaitForOutput(const std::string& text,
                       std::chrono::milliseconds deadline = std::chrono::milliseconds(10000));

    const std::string& Output() const { return output; }
    const std::string& Errors() const { return errors; }

private:
    void Collect(int timeoutMs);
    bool Reap(bool block);

    pid_t pid = -1;
    int outFd = -1;
    int errFd = -1;
    int status = -1;
    std::string output;
    std::string errors;
};

// Runs a program to its end and gives its exit status and output.
struct ProgramResult
{
    int status = -1;
    std::string output;
    std::string errors;
};
ProgramResult RunProgram(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment = {},
                         std::chrono::milliseconds deadline = std::chrono::milliseconds(20000));

// True once something accepts TCP connections on 127.0.0.1:port.
bool AcceptsConnections(int port);
