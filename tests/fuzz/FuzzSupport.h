#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

// A property every input must keep. A broken one aborts, which the fuzzer reports as a finding with
// the input that broke it.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            varno::fuzz::Fail(#condition, __FILE__, __LINE__);                                               \
    } while (false)

namespace varno::fuzz {

[[noreturn]] inline void Fail(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, condition);
    std::abort();
}

inline std::string_view AsText(const uint8_t* data, size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// The pieces between carriage returns, empty ones left out, as the link cuts received bytes into
// lines; a last piece without its carriage return counts too. Every reader sees these.
inline std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\r', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Reads an input as a script of records: one operation byte, then a body running up to and including
// the next carriage return, or to the end, but never longer than maxBody. Scripts of this shape are
// written by hand as text (an operation letter, then the laser's line), and a mutated one still reads.
class CRecordReader
{
public:
    CRecordReader(std::string_view text, size_t maxBody) : text(text), maxBody(maxBody) {}

    bool Next(char& operation, std::string_view& body)
    {
        if (position >= text.size())
            return false;
        operation = text[position++];
        const size_t start = position;
        while (position < text.size() && position - start < maxBody) {
            if (text[position++] == '\r')
                break;
        }
        body = text.substr(start, position - start);
        return true;
    }

    bool AtEnd() const { return position >= text.size(); }

private:
    std::string_view text;
    size_t maxBody;
    size_t position = 0;
};

} // namespace varno::fuzz
