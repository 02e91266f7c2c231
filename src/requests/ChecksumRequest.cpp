#include "requests/ChecksumRequest.h"

#include "link/ProtocolText.h"
#include "requests/CommandIds.h"

namespace {

constexpr const char* QueryCommand = "?CHK";
constexpr const char* SwitchOnCommand = "!CHK+";

} // namespace

CChecksumRequest::CChecksumRequest()
{
    TakeDefaults(RequestKind::Checksum);
}

void CChecksumRequest::OnReply(const std::string& line)
{
    using varno::BeginsWith;
    using varno::Contains;
    if (line.empty() || !Listening())
        return;
    if (leaving) {
        if (Contains(line, "!CHK-") &&
            (varno::ContainsWord(line, "ACK") || varno::ContainsWord(line, "ERR"))) {
            Finish(false);
        } else if (Contains(line, SwitchOnCommand) && varno::ContainsWord(line, "ACK")) {
            checksumOn = true;
            Notify(CommandId::ChecksumNegotiated);
        }
        return;
    }
    // The order matters: a laser that already expects checksums refuses the unframed "?CHK" with a
    // bare "ERR", which therefore means checksums on; "?CHK ERR" only counts at the line's start.
    if (Contains(line, "?CHK- ERR")) { // NOLINT(bugprone-branch-clone): the order of the tests decides
        Finish(false);
    } else if (BeginsWith(line, "ERR")) {
        Finish(true);
    } else if (BeginsWith(line, "?CHK ERR")) {
        Finish(false);
    } else if (Contains(line, "?CHK- ACK")) {
        if (enableChecksum) {
            // Checksums are off on the laser: ask it to switch them on; its answer finishes.
            command = SwitchOnCommand;
            echo = SwitchOnCommand;
            SetActive(true);
        } else {
            Finish(false);
        }
    } else if (Contains(line, SwitchOnCommand)) {
        if (Contains(line, "ACK"))
            Finish(true);
    } else if (Contains(line, "!CHK-") && Contains(line, "ACK")) {
        Finish(false);
    }
}

void CChecksumRequest::OnTick(int) {}

void CChecksumRequest::Reset() {}

void CChecksumRequest::Finish(bool on)
{
    command = QueryCommand;
    echo = QueryCommand;
    checksumOn = on;
    Notify(CommandId::ChecksumNegotiated);
}
