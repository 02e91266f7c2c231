#include "laser/StatusPageReply.h"

#include "link/ProtocolText.h"

namespace varno {

StatusPageReply ReadStatusPageReply(std::string_view line)
{
    StatusPageReply reply;
    for (const char* word : StatusPageWords) {
        if (Contains(line, word))
            reply.relevant = true;
    }
    if (!reply.relevant)
        return reply;
    if (!Contains(line, "ACK")) {
        reply.resetMeasuredValues = Contains(line, "?STAT ERROR");
        return reply;
    }
    reply.work = ReadWorkReply(line);
    reply.status = ReadStatusReply(line);
    if (!reply.status.isStatus)
        reply.level = ReadLevelReply(line);
    reply.beamMode = ReadBeamModeReply(line);
    return reply;
}

} // namespace varno
