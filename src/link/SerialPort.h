#pragma once

#include <string>

// One serial device on POSIX termios, configured raw for the laser's line. Moves bytes only; knows
// nothing of lines or checksums. Never copied: the link owns it by value.
class CSerialPort
{
public:
    // Why the port is not usable, as the last failing operation found it.
    enum class Error
    {
        None,
        NoPortName,
        NoSuchDevice,
        PermissionDenied,
        Busy,
        NotASerialPort,
        SettingsRefused,
        HungUp,
        SystemError,
    };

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

    // Closes first when open. Checks that the name is a serial port or a pseudo-terminal before
    // opening it read-write, opens exclusively (another open of the same device fails) and applies
    // raw 8N1 at 19200 baud without flow control; any failing step leaves the port closed.
    bool Open(const std::string& portName);
    bool Close();
    bool IsOpen() const { return fd >= 0; }
    // The open descriptor to wait on for input; -1 when closed.
    int Descriptor() const { return fd; }

    // Each stores the value; closed: false and the device is left alone; a failing write of the
    // settings closes the port and gives false.
    bool SetBaudRate(int rate);
    bool SetDataFormat(int dataBits, int stopBits);
    bool SetHandshake(bool on);
    bool SetParity(bool enabled, bool odd);
    // False when closed or when the device refuses (a pseudo-terminal has no modem lines).
    bool SetDtr(bool on);

    // Bytes already waiting, never blocks: count read, 0 when nothing waits, -1 closed or failed.
    // A hang-up (the adapter unplugged, the far end of a pseudo-terminal closed) fails with HungUp.
    int Read(char* buffer, int size);
    // Bytes already arrived and not yet read; 0 when closed.
    int BytesWaiting() const;
    // Waits at most writeTimeoutMs + writeTimeoutPerByteMs * size: bytes written (fewer on time-out),
    // or -1 when closed or failed.
    int Write(const char* buffer, int size);

    // The reason of the last failure, set by Open, the settings, Read and Write; None after a
    // successful Open.
    Error LastError() const { return lastError; }
    // The reason in words an operator can act on; empty when there is none.
    std::string ErrorText() const { return ErrorText(lastError, errorDetail); }
    // detail: the device's group for PermissionDenied, the system's message for SystemError.
    static std::string ErrorText(Error error, const std::string& detail = {});
    // The reason for an errno value of open, read or write.
    static Error ErrorFromErrno(int errorNumber);

    LineSettings settings;
    int writeTimeoutMs = 1000;
    int writeTimeoutPerByteMs = 1;

private:
    bool ApplySettings();
    bool Fail(Error error, const std::string& detail = {});
    bool FailWithErrno(int errorNumber, const std::string& devicePath);
    // A failed read or write: -1, with the reason kept.
    int FailTransfer(int errorNumber);

    int fd = -1;
    Error lastError = Error::None;
    std::string errorDetail;
};
