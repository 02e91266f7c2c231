#include "LaserSimulator.h"

void CLaserSimulator::Feed(const char*, int) {}

std::string CLaserSimulator::TakeOutput()
{
    std::string text;
    text.swap(output);
    return text;
}

void CLaserSimulator::Advance(int) {}
