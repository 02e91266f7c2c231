/*
 * Runs a session without a window on one thread. Each turn it polls the stop signals, the wake
 * pipe, the port and the participants' own descriptors, then advances the session and tells the
 * participants in the order they were added. The wait ends at the earliest due time named by the
 * session or a participant, after a second at the latest. Participants belong in before Run, which
 * calls OnStart once and returns when the session is closed.
 */
#include "session/FrontEndLoop.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace varno {

CLoopWake::CLoopWake()
{
    // If no pipe can be made, both ends stay -1 and Run leaves it out of the wait; a delivery is
    // then noticed at the next turn.
    if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        pipe[0] = pipe[1] = -1;
}

CLoopWake::~CLoopWake()
{
    for (const int descriptor : pipe) {
        if (descriptor >= 0)
            ::close(descriptor);
    }
}

void CLoopWake::PostCommand(int)
{
    const char byte = 1;
    // Non-blocking: once the pipe is full, the loop wakes anyway.
    [[maybe_unused]] const ssize_t written = ::write(pipe[1], &byte, 1);
}

void CLoopWake::Drain()
{
    char bytes[64];
    // Ends when the pipe is empty, which works only because the read end is non-blocking.
    while (::read(pipe[0], bytes, sizeof bytes) > 0) {
    }
}

CFrontEndLoop::CFrontEndLoop(CLaserSession& session, CStopSignals& stop) : session(session), stop(stop)
{
    // An action between two turns reads the same clock the loop advances the session by.
    session.SetTimeSource(&clock);
    session.SetRemoteWake(&Wake());
}

CFrontEndLoop::~CFrontEndLoop()
{
    // The clock dies with this object while the session lives on; the wake may stay set because it
    // is static.
    session.SetTimeSource(nullptr);
}

CLoopWake& CFrontEndLoop::Wake()
{
    static CLoopWake wake;
    return wake;
}

void CFrontEndLoop::Add(CLoopParticipant* participant)
{
    if (participant != nullptr)
        participants.push_back(participant);
}

void CFrontEndLoop::CloseWhenDone()
{
    // The work ends the session here, not inside the session's own calls to its observers.
    if (session.IsClosing())
        return;
    // One finished participant ends the session for all. Close may only begin the leave, so Run
    // keeps turning until IsClosed.
    for (const CLoopParticipant* participant : participants) {
        if (participant->Done()) {
            session.Close();
            return;
        }
    }
}

void CFrontEndLoop::Run()
{
    CLoopWake& wake = Wake();
    for (CLoopParticipant* participant : participants)
        participant->OnStart(clock.NowMs());
    session.Advance(clock.NowMs());
    for (CLoopParticipant* participant : participants)
        participant->OnTurn(clock.NowMs());
    CloseWhenDone();
    bool stopSeen = false;
    std::vector<pollfd> descriptors;
    std::vector<size_t> owned;
    while (!session.IsClosed()) {
        const long long now = clock.NowMs();
        // With now 5000, a session due at 5040 and a participant at -1, the wait is 40 ms; a due
        // time already past gives 0.
        long long wakeAt = now + 1000;
        const auto consider = [&wakeAt](long long due) {
            if (due >= 0)
                wakeAt = std::min(wakeAt, due);
        };
        consider(session.NextDueMs());
        for (const CLoopParticipant* participant : participants)
            consider(participant->NextDueMs());
        descriptors.clear();
        // Left out after the first stop, so OnStop is told once.
        const int stopAt = stopSeen ? -1 : static_cast<int>(descriptors.size());
        if (!stopSeen)
            descriptors.push_back({stop.Descriptor(), POLLIN, 0});
        const int deliveryAt = wake.Descriptor() >= 0 ? static_cast<int>(descriptors.size()) : -1;
        if (deliveryAt >= 0)
            descriptors.push_back({wake.Descriptor(), POLLIN, 0});
        const int port = session.WaitDescriptor();
        // As the window watches it: not while the session reads the port at its next due time itself
        // (the rest of a line, the reply to a line just written, input a step reads).
        const int portAt = port >= 0 && !session.InputPending() ? static_cast<int>(descriptors.size()) : -1;
        if (portAt >= 0)
            descriptors.push_back({port, POLLIN, 0});
        owned.clear();
        // With three descriptors ahead and participants adding 2 and 0, owned becomes 3, 5, 5:
        // slices of 2 and 0.
        for (CLoopParticipant* participant : participants) {
            owned.push_back(descriptors.size());
            participant->Watch(descriptors);
        }
        owned.push_back(descriptors.size());
        ::poll(descriptors.data(), static_cast<nfds_t>(descriptors.size()),
               static_cast<int>(std::max<long long>(0, wakeAt - now)));

        // Drained before the session advances, so a byte posted later in the turn ends the next
        // wait at once.
        if (deliveryAt >= 0 && descriptors[deliveryAt].revents != 0)
            wake.Drain();
        if (stopAt >= 0 && descriptors[stopAt].revents != 0) {
            stopSeen = true;
            for (CLoopParticipant* participant : participants)
                participant->OnStop(stop.Signal());
        }
        if (portAt >= 0 && descriptors[portAt].revents != 0)
            session.InputReady(clock.NowMs());
        session.Advance(clock.NowMs());
        for (size_t i = 0; i < participants.size(); ++i)
            participants[i]->OnReady(descriptors.data() + owned[i], owned[i + 1] - owned[i]);
        for (CLoopParticipant* participant : participants)
            participant->OnTurn(clock.NowMs());
        CloseWhenDone();
    }
}

} // namespace varno
