// varno-lasersim's standard input: whatever an operator or a script types, in pieces as the reads
// come. The input is the bytes; its first byte cuts them into pieces of 1 to 16 bytes. Every command
// line is answered once, with a whole line, until "quit"; a line too long is dropped unanswered; and
// what the commands set stays within the ranges the simulated laser works with.
#include "FuzzSupport.h"

#include "LaserSimulator.h"
#include "SimulatedLaserPort.h"
#include "SimulatorConsole.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

bool InRange(long long value, long long low, long long high)
{
    return value >= low && value <= high;
}

// The lines the console is to answer, told from the whole input: each line ended by a line feed,
// carriage returns left out, that holds a word and was not too long; none after a quit.
int ExpectedAnswers(std::string_view bytes)
{
    int answers = 0;
    size_t start = 0;
    for (size_t end; (end = bytes.find('\n', start)) != std::string_view::npos; start = end + 1) {
        const std::string_view line = bytes.substr(start, end - start);
        std::string content;
        bool tooLong = false;
        for (const char c : line) {
            // A byte that comes when the line already holds the most it may is one too many.
            tooLong = tooLong || content.size() >= CSimulatorConsole::MaxCommandLine;
            if (c != '\r')
                content += c;
        }
        if (tooLong)
            continue;
        const char* blanks = " \t\v\f";
        const size_t first = content.find_first_not_of(blanks);
        if (first == std::string::npos)
            continue;
        const std::string word = content.substr(first, content.find_first_of(blanks, first) - first);
        if (word == "quit" || word == "exit")
            break;
        ++answers;
    }
    return answers;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0] % 16;
    const std::string_view bytes = varno::fuzz::AsText(data + 1, size - 1);

    CSimulatedLaserPort port;
    CSimulatorConsole console(port, "help text\n");
    int answers = 0;
    console.write = [&](const std::string& text) {
        FUZZ_CHECK(!text.empty() && text.back() == '\n');
        ++answers;
    };
    for (size_t at = 0; at < bytes.size(); at += piece)
        if (!console.Feed(bytes.data() + at, std::min(piece, bytes.size() - at)))
            break;
    FUZZ_CHECK(answers == ExpectedAnswers(bytes));

    port.Control([](CLaserSimulator& laser) {
        const SimulatorOptions& options = laser.options;
        for (const int mask : laser.deviceErrors)
            FUZZ_CHECK(InRange(mask, 0, 0xFFFF));
        FUZZ_CHECK(InRange(options.answerDelayMs, 0, 60000));
        FUZZ_CHECK(InRange(options.pieceSize, 0, 4096));
        FUZZ_CHECK(InRange(options.pieceGapMs, 0, 10000));
        FUZZ_CHECK(InRange(options.noiseIntervalMs, 0, 3600000));
        FUZZ_CHECK(options.answerLimit >= -1);
        FUZZ_CHECK(!options.firmwareVersion.empty() && options.firmwareVersion.size() <= 16);
        FUZZ_CHECK(options.hardwareCode.size() == 3 &&
                   std::all_of(options.hardwareCode.begin(), options.hardwareCode.end(),
                               [](char c) { return c >= '0' && c <= '9'; }));
        FUZZ_CHECK(InRange(laser.level, 0, 100));
        FUZZ_CHECK(laser.PendingOutputSize() <= CLaserSimulator::MaxPendingOutput);
    });
    return 0;
}
