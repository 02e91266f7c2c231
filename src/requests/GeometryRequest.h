#pragma once

#include "requests/LaserRequest.h"

#include <string>

// The shape shared by the gain, beam stop and scan-fail requests: one query word, accepted when a
// line holds it with "ACK", and a page that queues its set commands with a replacement key.
// Defaults (the row of its kind in RequestKinds): command = the query word, echo = the query
// word, acknowledged. Notifies CommandId::NewReply (107).
class CGeometryRequest : public CLaserRequest
{
public:
    explicit CGeometryRequest(const char* queryWord);

    void OnReply(const std::string& line) override;
    void OnTick(int timeCounter) override;
    void Reset() override;

    // Queue(command, key, acknowledge, echo) with this request's own acknowledge, then SetActive(true).
    void QueueAndActivate(const std::string& queuedCommand, const std::string& key,
                          const std::string& ackEcho, long ticket = 0);

    const std::string queryWord;
};
