#pragma once

#include <string>

// A simulated laser as a protocol machine: bytes in, bytes out, time moves only through Advance.
class CLaserSimulator
{
public:
    void Feed(const char* bytes, int length);
    std::string TakeOutput();
    void Advance(int milliseconds);

private:
    std::string output;
};
