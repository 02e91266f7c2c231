#pragma once

#include "requests/LaserRequest.h"

#include <string>

// Checksum negotiation: asks "?CHK", switches checksums on with "!CHK+" when the laser has them off,
// and reports the outcome in checksumOn. The session copies checksumOn into the link's checksumMode
// when it is told CommandId::ChecksumNegotiated (104).
// Defaults (its row in RequestKinds): command "?CHK", echo "?CHK", acknowledged. Lines are ignored while
// nobody listens (no sink or target).
class CChecksumRequest : public CLaserRequest
{
public:
    CChecksumRequest();

    void OnReply(const std::string& line) override;
    void OnTick(int timeCounter) override;
    void Reset() override;

    bool checksumOn = true;
    // Whether a laser with checksums off is asked to switch them on; never changed by the program.
    bool enableChecksum = true;
    // The session is leaving remote mode: a late answer of the negotiation switches nothing on, and
    // only the answer to "!CHK-" finishes (a switch-on acknowledged meanwhile is reported first).
    bool leaving = false;

private:
    // command and echo back to "?CHK", checksumOn = on, notify 104.
    void Finish(bool on);
};
