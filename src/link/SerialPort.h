#pragma once

#include <string>

// One serial device on POSIX termios, configured raw for the laser's line. Moves bytes only; knows
// nothing of lines or checksums. Never copied: the link owns it by value.
class CSerialPort
{
public:
    // The line settings last written to (or meant for) the device.
    struct LineSettings
    {
        int baudRate = 19200;
        int dataBits = 8;
        bool twoStopBits = false;
        bool parityEnabled = false;
        bool oddParity = false;
        bool rtsCtsHandshake = false;
    };

    CSerialPort() = default;
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;
    ~CSerialPort();

    // "/..." is a device path, "COMn" is /dev/ttyS(n-1), any other name N is /dev/N.
    static std::string DevicePath(const std::string& portName);

    // Closes first when open. Opens exclusively (another open of the same device fails) and applies
    // raw 8N1 at 19200 baud without flow control; any failing step leaves the port closed.
    bool Open(const std::string& portName);
    bool Close();
    bool IsOpen() const { return fd >= 0; }

    // Each stores the value; closed: false and the device is left alone; a failing write of the
    // settings closes the port and gives false.
    bool SetBaudRate(int rate);
    bool SetDataFormat(int dataBits, int stopBits);
    bool SetHandshake(bool on);
    bool SetParity(bool enabled, bool odd);
    // False when closed or when the device refuses (a pseudo-terminal has no modem lines).
    bool SetDtr(bool on);

    // Bytes already waiting, never blocks: count read, 0 when nothing waits, -1 closed or failed.
    int Read(char* buffer, int size);
    // Bytes already arrived and not yet read; 0 when closed.
    int BytesWaiting() const;
    // Waits at most writeTimeoutMs + writeTimeoutPerByteMs * size: bytes written (fewer on time-out),
    // or -1 when closed or failed.
    int Write(const char* buffer, int size);

    LineSettings settings;
    int writeTimeoutMs = 1000;
    int writeTimeoutPerByteMs = 1;

private:
    bool ApplySettings();

    int fd = -1;
};
