#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// One fault a laser device reports as a bit of its error mask.
struct ErrorEntry
{
    unsigned mask = 0;
    std::string text;
    bool active = false; // set in the device's latest value
    bool seen = false;   // was active and has gone since the last reset

    // value: a non-zero error mask of the device; zero and unreadable values never reach here.
    void Update(unsigned value);
};

inline constexpr int kErrorDeviceCount = 5;
inline constexpr int kErrorsPerDevice = 9;

// One laser device with its error bits. Colours are 0xRRGGBB.
struct ErrorDevice
{
    std::string code;      // the two letters before the device's hexadecimal mask, e.g. "DI"
    std::string label;     // "Diode:"
    std::string gridLabel; // the shorter row label of the history grid, "HS:" for "Heatsink:"
    std::array<ErrorEntry, kErrorsPerDevice> entries;
    std::uint32_t activeColor = 0x000000;
    std::uint32_t pastColor = 0xFFFFFF;

    // Reads this device's token from the line; true when the code occurs in it. A missing code means
    // the device has no errors now, so its active errors become past ones.
    bool Update(std::string_view line, bool onlyKnown);
    // The label and every active or past error, e.g. "Diode: no current, too hot ".
    std::string Summary() const;
    bool HasErrors() const;
};

// The five error-reporting devices of the laser and what each last reported.
class DeviceErrorTable
{
public:
    // onlyKnown: follow errors already known until they clear, but take on no new ones.
    explicit DeviceErrorTable(bool onlyKnown = false);

    // Rebuilds the summary from the devices named in the line, or from every device when force is set.
    void Update(std::string_view line, bool force);
    // Clears every flag; the summary text stays until the next update.
    void Reset();
    // Takes over the other table's devices and summary; keeps this table's onlyKnown.
    void CopyFrom(const DeviceErrorTable& other);

    std::array<ErrorDevice, kErrorDeviceCount> devices;
    std::string summary;
    bool onlyKnown = false;
};
