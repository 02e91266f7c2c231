#pragma once

#include "link/CommandQueue.h"
#include "requests/ReplySink.h"

#include <string>

class CNotifyTarget;

// One kind of query or command: its default command, an own queue of commands given to it by its
// page, and the recognition of received lines that concern it. Every registered request sees every
// received line; each decides by the line's content whether to accept it.
class CLaserRequest
{
public:
    CLaserRequest() = default;
    CLaserRequest(const CLaserRequest&) = delete;
    CLaserRequest& operator=(const CLaserRequest&) = delete;
    virtual ~CLaserRequest() = default;

    virtual void SetActive(bool on) { active = on; }
    // A new default command; ticket (an action's) goes with its first sending.
    virtual void Submit(const std::string& text, long ticket = 0)
    {
        command = text;
        SetCommandTicket(ticket);
    }
    virtual void OnReply(const std::string& line) = 0;
    virtual void OnTick(int timeCounter) = 0;
    virtual void Reset() = 0;

    // Appends, or replaces the first queued command containing a non-empty key. Does not activate.
    void Queue(const std::string& queuedCommand, const std::string& key, bool ack, const std::string& ackEcho,
               long ticket = 0);
    // The first queued command, or the default command with an empty key when the queue is empty.
    std::string TakeCommand(std::string& outCommand, std::string& outKey, bool& outAcknowledge,
                            std::string& outEcho);
    // The same, whole, with the ticket it carries.
    void TakeEntry(QueuedCommand& entry);
    // Every ticket still waiting here is not sent: the queue and the default command's.
    void DropWaiting();
    // Told the fate of tickets that leave untaken. Not owned.
    void SetTicketSink(CTicketSink* sink);
    // An acknowledged default command without its own echo waits for the command itself.
    void SetAcknowledge(bool on, const std::string& echoText);
    void ClearQueue() { ownQueue.Clear(); }
    // The kind's row of RequestKinds: its default command and acknowledgement.
    void TakeDefaults(RequestKind ofKind);
    // Whether line holds one of the words the kind's row lists.
    bool HoldsAcceptedWord(const std::string& line) const;
    // Lines are looked at only while someone hears what is accepted.
    bool Listening() const { return sink != nullptr || target != nullptr; }
    bool HasQueued() const { return !ownQueue.IsEmpty(); }

    bool active = false;
    // What it accepts goes to sink (a session) when one is set, else as a notification to target.
    CReplySink* sink = nullptr;
    CNotifyTarget* target = nullptr;
    RequestKind kind = RequestKind::Status;
    std::string command;
    std::string echo;
    std::string lastReply;
    bool acknowledge = false;
    CCommandQueue ownQueue;

protected:
    // The default command's ticket; a newer one supersedes it.
    void SetCommandTicket(long ticket);

    // Queued delivery, with the text it concerns for a sink; nothing when neither is set.
    void Notify(int id, const std::string& text = {});
    // Synchronous delivery.
    void NotifyNow(int id, const std::string& text = {});
    // lastReply = line, then Notify(id).
    void Accept(const std::string& line, int id);

private:
    long commandTicket = 0;
};
