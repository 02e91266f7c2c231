// The laser's error reports as the error status bar and the error history read them: "?ERROR" status
// replies into the incoming and current device tables (with a snapshot on every line that is just
// "S", as the bar's scroll pass takes one), "EO" output lines into the history's table, and the
// hexadecimal masks, warning tokens and error counts on the way.
#include "FuzzSupport.h"

#include "laser/DeviceErrorTable.h"
#include "laser/ErrorLines.h"
#include "link/ProtocolText.h"

#include <string>

namespace {

using namespace varno;

// The longest summary: every device with every error, each text with a blank and a comma.
size_t LongestSummary()
{
    const DeviceErrorTable table;
    size_t length = 0;
    for (const ErrorDevice& device : table.devices) {
        length += device.label.size() + 2;
        for (const ErrorEntry& entry : device.entries)
            length += entry.text.size() + 2;
    }
    return length;
}

void CheckTable(const DeviceErrorTable& table)
{
    static const size_t longest = LongestSummary();
    FUZZ_CHECK(table.summary.size() <= longest);
    for (const ErrorDevice& device : table.devices) {
        for (const ErrorEntry& entry : device.entries)
            FUZZ_CHECK(!(entry.active && entry.seen));
        const std::string summary = device.Summary();
        FUZZ_CHECK(summary.size() <= longest && !summary.empty() && summary.back() == ' ');
        // A device without errors shows its label with the colon turned into a blank.
        FUZZ_CHECK(device.HasErrors() || summary.size() == device.label.size());
    }
}

// A table that follows only known errors takes on no new ones.
void CheckOnlyKnown(const DeviceErrorTable& before, const DeviceErrorTable& after)
{
    for (size_t d = 0; d < before.devices.size(); ++d) {
        for (size_t e = 0; e < before.devices[d].entries.size(); ++e) {
            const ErrorEntry& was = before.devices[d].entries[e];
            const ErrorEntry& now = after.devices[d].entries[e];
            FUZZ_CHECK(!(now.active || now.seen) || was.active || was.seen);
        }
    }
}

class CErrorDisplays
{
public:
    void Show(std::string_view line)
    {
        if (line == "S") {
            // The bar's snapshot at the end of a scroll pass.
            current.Reset();
            current.CopyFrom(incoming);
            incoming.Reset();
            FUZZ_CHECK(current.onlyKnown && !incoming.onlyKnown);
        }
        if (const size_t at = line.find("?ERROR"); at != std::string_view::npos)
            ShowErrorReply(line.substr(at));
        if (Contains(line, "EO"))
            ShowErrorText(line);
        for (const ErrorDevice& device : history.devices) {
            const size_t at = line.find(device.code);
            unsigned mask = 0;
            if (at != std::string_view::npos && ReadErrorMask(line.substr(at + device.code.size(), 4), mask))
                FUZZ_CHECK(mask <= 0xFFFF);
        }
    }

private:
    void ShowErrorReply(std::string_view text)
    {
        const ErrorStatusReply reply = ReadErrorStatusReply(text);
        FUZZ_CHECK(!reply.warning || reply.hasWarningToken);
        if (reply.hasWarningToken)
            warning = reply.warning;
        const int background = ErrorBackgroundIndex(warning, reply.noError);
        FUZZ_CHECK(background >= 0 && background <= 2);
        const DeviceErrorTable before = current;
        incoming.Update(text, false);
        current.Update(text, false);
        CheckOnlyKnown(before, current);
        CheckTable(incoming);
        CheckTable(current);
    }

    void ShowErrorText(std::string_view line)
    {
        if (!IsErrorHistoryLine(line))
            return;
        history.Reset();
        history.Update(line, true);
        CheckTable(history);
        // Forced: every device is in the summary, in table order.
        size_t from = 0;
        for (const ErrorDevice& device : history.devices) {
            const std::string summary = device.Summary();
            const size_t at = history.summary.find(summary, from);
            FUZZ_CHECK(at != std::string::npos);
            from = at + summary.size();
        }
        std::string count;
        if (ReadErrorCount(line, count)) {
            FUZZ_CHECK(BeginsWith(line, "EO") && count.find(' ') == std::string::npos);
            FUZZ_CHECK(count.size() + 2 < line.size());
        }
    }

    DeviceErrorTable incoming{false};
    DeviceErrorTable current{true};
    DeviceErrorTable history{false};
    bool warning = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CErrorDisplays displays;
    for (const std::string_view line : fuzz::Lines(fuzz::AsText(data, size)))
        displays.Show(line);
    return 0;
}
