#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <termios.h>

// The far end of a pseudo-terminal for tests: the test holds the master, the code under test opens
// the slave path as its serial port.
class CPtyPair
{
public:
    CPtyPair();
    ~CPtyPair();
    CPtyPair(const CPtyPair&) = delete;
    CPtyPair& operator=(const CPtyPair&) = delete;

    bool IsValid() const { return master >= 0; }
    const std::string& SlavePath() const { return slavePath; }

    void Write(const std::string& bytes);
    // Everything that arrives until the deadline or until `until` is contained in what was read.
    std::string ReadFor(std::chrono::milliseconds deadline, const std::string& until = {});
    // Everything waiting now, without waiting.
    std::string ReadAvailable();
    // The line settings the slave's opener applied, read through the master; false on failure.
    bool SlaveSettings(termios& settings) const;

private:
    int master = -1;
    std::string slavePath;
};

// Polls condition until it holds or the deadline passes; the test's only way to wait for real I/O.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::milliseconds(3000));
