/*
 * Keeps for each laser device which error bits are set now and which were set earlier and have
 * gone. The constructor fills the devices from two constant tables; after that each non-empty line
 * goes to every device, which looks for its own code, reads the mask behind it and passes that
 * mask to its entries. The summary is then put together from the changed flags. Flags carry over
 * from line to line until Reset, so the order of the lines matters.
 */
#include "laser/DeviceErrorTable.h"

#include "laser/ErrorLines.h"

namespace {

struct DeviceRow
{
    const char* code;
    const char* label;
    const char* gridLabel;
};

constexpr DeviceRow kDevices[kErrorDeviceCount] = {
    {"DI", "Diode:", "Diode:"}, {"TE", "TEC:", "TEC:"}, {"NL", "NLO:", "NLO:"},
    {"HS", "Heatsink:", "HS:"}, {"RT", "RTC:", "RTC:"},
};

struct ErrorRow
{
    unsigned mask;
    const char* text;
};

// Bit 8 is not used by the laser.
constexpr ErrorRow kErrors[kErrorsPerDevice] = {
    {1, "no function"},
    {2, "no current"},
    {4, "no voltage"},
    {16, "powermodule defective"},
    {32, "no control"},
    {64, "no ntc"},
    {128, "no modulation possible"},
    {256, "too cold"},
    {512, "too hot"},
};

// An error that is no longer reported stays visible as a past error until the next reset.
void Clear(ErrorEntry& entry)
{
    // Once an error is past, active is already false, so copying it again on a second call would
    // wipe the past error.
    if (!entry.seen)
        entry.seen = entry.active;
    entry.active = false;
}

} // namespace

void ErrorEntry::Update(unsigned value)
{
    if (value == 0)
        return;
    if ((value & mask) != 0) {
        active = true;
        seen = false;
    } else {
        Clear(*this);
    }
}

bool ErrorDevice::Update(std::string_view line, bool onlyKnown)
{
    if (line.empty())
        return false;
    const size_t p = line.find(code);
    if (p == std::string_view::npos) {
        for (ErrorEntry& entry : entries)
            Clear(entry);
        return false;
    }
    // A zero or unreadable mask tells nothing about the device.
    unsigned value = 0;
    // Up to four characters after the code form the mask: "DI0012" gives 18, that is 16 + 2,
    // "powermodule defective" and "no current". On failure the flags stay as they were, but the
    // device still counts as named.
    if (!varno::ReadErrorMask(line.substr(p + code.size(), 4), value) || value == 0)
        return true;
    for (ErrorEntry& entry : entries) {
        // A past error is followed too, so it can become active again; only entries with neither
        // flag are passed over.
        if (onlyKnown && !entry.active && !entry.seen)
            continue;
        entry.Update(value);
    }
    return true;
}

std::string ErrorDevice::Summary() const
{
    std::string text = label;
    for (const ErrorEntry& entry : entries) {
        if (entry.active || entry.seen)
            text += " " + entry.text + ",";
    }
    // The comma after the last error becomes a blank; back() must not be called on an empty
    // string.
    if (!text.empty())
        text.back() = ' ';
    return text;
}

bool ErrorDevice::HasErrors() const
{
    for (const ErrorEntry& entry : entries) {
        if (entry.active || entry.seen)
            return true;
    }
    return false;
}

DeviceErrorTable::DeviceErrorTable(bool onlyKnown) : onlyKnown(onlyKnown)
{
    for (int d = 0; d < kErrorDeviceCount; ++d) {
        ErrorDevice& device = devices[d];
        device.code = kDevices[d].code;
        device.label = kDevices[d].label;
        device.gridLabel = kDevices[d].gridLabel;
        for (int e = 0; e < kErrorsPerDevice; ++e) {
            device.entries[e].mask = kErrors[e].mask;
            device.entries[e].text = kErrors[e].text;
        }
    }
}

void DeviceErrorTable::Update(std::string_view line, bool force)
{
    if (line.empty())
        return;
    summary.clear();
    for (ErrorDevice& device : devices) {
        // The device's Update stands before force because || stops at the first true operand; the
        // other way round, force would keep the flags from being updated.
        if (device.Update(line, onlyKnown) || force)
            summary += device.Summary() + "  ";
    }
}

void DeviceErrorTable::Reset()
{
    for (ErrorDevice& device : devices) {
        for (ErrorEntry& entry : device.entries) {
            entry.active = false;
            entry.seen = false;
        }
    }
}

void DeviceErrorTable::CopyFrom(const DeviceErrorTable& other)
{
    devices = other.devices;
    summary = other.summary;
}
