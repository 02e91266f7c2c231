#pragma once

#include <string>
#include <vector>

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
        // A pseudo-terminal still marked exclusive by a program that ended without clearing the mark.
        LeftLocked,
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

    // Closes first when open. Checks that the name is a serial port or a pseudo-terminal that no
    // other program has open or has locked (a UUCP lock file in lockFolder, or any process holding
    // the device) before opening it read-write, opens exclusively (another open of the same device
    // fails), takes a lock file where the folder lets it, and applies raw 8N1 at 19200 baud without
    // flow control; any failing step leaves the port closed.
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
    // detail: what the reason says beyond its kind (who may use the device, which program holds
    // it, the system's message).
    static std::string ErrorText(Error error, const std::string& detail = {});
    // Who may read and write a device with these permission bits and owners, as the detail of a
    // refused open: a group to join only when that group may read and write and is not root's.
    static std::string PermissionDetail(unsigned mode, const std::string& ownerName,
                                        const std::string& groupName, bool rootGroup);
    // The UUCP lock files for a device, each honoured and each written: "LCK.." and the last name of
    // the device the path leads to, then, where it differs, "LCK.." and its path below /dev with
    // '/' as '_' (a pseudo-terminal /dev/pts/15: "LCK..15" and "LCK..pts_15").
    std::vector<std::string> LockFilePaths(const std::string& devicePath) const;
    // The reason for an errno value of open, read or write.
    static Error ErrorFromErrno(int errorNumber);

    LineSettings settings;
    // Where the serial tools of the system put their UUCP lock files; honoured when it holds one for
    // the device (a regular file only: anyone may put anything there), written only when the folder
    // is writable.
    std::string lockFolder = "/run/lock";
    int writeTimeoutMs = 1000;
    int writeTimeoutPerByteMs = 1;

private:
    bool ApplySettings();
    bool Fail(Error error, const std::string& detail = {});
    bool FailWithErrno(int errorNumber, const std::string& devicePath);
    bool FailUnreachable(const std::string& devicePath);
    // False with the reason when another program has the device open or a live lock file for it.
    bool CheckNotInUse(const std::string& devicePath, const struct stat& info);
    // Writes this process's lock files when the folder is writable; false when another took one first.
    bool TakeLockFile(const std::string& devicePath);
    void ReleaseLockFile();
    // A failed read or write: -1, with the reason kept.
    int FailTransfer(int errorNumber);

    int fd = -1;
    // The lock files this port wrote, removed when it closes.
    std::vector<std::string> ownLockFiles;
    Error lastError = Error::None;
    std::string errorDetail;
};
