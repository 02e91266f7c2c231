#pragma once

#include <cstddef>
#include <functional>
#include <string>

class CLaserSimulator;
class CSimulatedLaserPort;

// The commands an operator types into varno-lasersim's standard input ("key off", "error DI 0003",
// "fire 2", ...), one a line, each answered with "ok", the status asked for, or "? LINE".
class CSimulatorConsole
{
public:
    // A command line longer than this is dropped whole.
    static constexpr size_t MaxCommandLine = 1024;

    // helpText: what "help" writes.
    CSimulatorConsole(CSimulatedLaserPort& port, std::string helpText);

    // Takes bytes as they come and runs each whole line; false once "quit" or "exit" came (the rest
    // is not read).
    bool Feed(const char* bytes, size_t count);

    // Where the answers go, each whole with its line end.
    std::function<void(const std::string&)> write = [](const std::string&) {};

private:
    bool RunCommand(const std::string& line);

    CSimulatedLaserPort& port;
    std::string helpText;
    std::string pendingLine;
    bool discarding = false;
};

// Shared with the program's options: a decimal number within [low, high]; a device error switch
// ("DI" and "0003"); a word that is either of two.
bool ParseSimulatorInt(const std::string& text, long low, long high, long& value);
bool SetSimulatorDeviceError(CLaserSimulator& laser, const std::string& code, const std::string& maskText);
bool ParseSimulatorSwitch(const std::string& word, const char* on, const char* off, bool& value);
