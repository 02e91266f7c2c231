#pragma once

namespace varno {

// SIGINT, SIGTERM and SIGHUP as a request to end: the handler only writes a byte into a pipe that the
// main loop polls beside the port, so the laser can leave remote mode before the program ends.
// SIGPIPE is ignored: a reader that went away shows as a failed write.
class CStopSignals
{
public:
    CStopSignals();
    ~CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // The descriptor to poll for reading; it stays readable once a signal came.
    int Descriptor() const;
    bool Requested() const;
    // The signal that came first, 0 before any.
    int Signal() const;
};

} // namespace varno
