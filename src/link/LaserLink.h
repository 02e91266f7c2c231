#pragma once

#include "link/CommandQueue.h"
#include "link/LinkInterfaces.h"
#include "link/SerialPort.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>

// The line protocol engine: frames commands (optional checksum, carriage return), sends one line per
// step, waits for "ACK"/"ERR" while resending, splits received bytes into lines and reports a lost
// laser as the pseudo-line "Connection-Error". Passive: the owner calls Service every step (50 ms in
// the session); every count here is in steps.
class CLaserLink
{
public:
    static constexpr const char* ConnectionError = "Connection-Error";
    static constexpr const char* RemotePortName = "Remote";
    // Silence and acknowledgement waits, in steps.
    static constexpr int WaitSteps = 60;
    // While an acknowledgement is awaited the line is sent again every this many steps.
    static constexpr int ResendSteps = 10;
    static constexpr int RefusalsBeforeFirstAck = 60;
    static constexpr int RefusalsAfterAck = 5;
    static constexpr int ReadChunk = 256;
    // Bounds against a line that never ends (wrong baud rate, noise) and an owner that falls behind.
    static constexpr size_t MaxLineLength = 4096;
    static constexpr size_t MaxReplies = 1000;
    static constexpr size_t MaxCommands = 1000;
    // Dropped replies are summarised in the trace at most once in this many steps (a second).
    static constexpr int DropReportSteps = 20;

    CLaserLink();
    CLaserLink(const CLaserLink&) = delete;
    CLaserLink& operator=(const CLaserLink&) = delete;
    ~CLaserLink();

    // The frame of one command: command, then (when there is a command) a blank and a checksum byte
    // that makes the sum of (byte + 1) over the whole 0 modulo 256; 13 is replaced by 14.
    static std::string AddChecksum(const std::string& line);

    // True only when the transport is really open: a device that refuses the line settings is closed
    // again and gives false.
    bool Open(const std::string& name);
    void Close();
    void CloseIfOpen();
    void ResetQueues();
    bool IsOpen() const { return isOpen; }
    // ticket: an action's command, whose fate the ticket sink is told once (see CommandFate).
    void QueueCommand(const std::string& command, const std::string& key, bool acknowledge,
                      const std::string& echo, long ticket = 0);
    // A line sent exactly as given (no checksum, no acknowledgement), before the next queued command.
    // Its answer is the first line that holds its first word and "ACK" or "ERR".
    void QueueRawLine(const std::string& line, long ticket = 0);
    // Told the fate of every ticketed command (also set on the send queue). Not owned.
    void SetTicketSink(CTicketSink* sink);
    // One step: Receive, then Transmit. The time counter is not used by the link. Without readPort
    // the step counts as one without data and leaves the port alone: for an owner that runs several
    // steps at once and has just found the port empty. The bytes read, or -1 when the read failed.
    int Service(int timeCounter = 0, bool readPort = true);
    // A step that fell due while the owner was not called (a late wake): it counts toward the silence
    // limit and the acknowledgement wait but neither reads nor writes. A resend that falls due in it is
    // owed to the next Service, which also makes the silence check; nothing is written twice for it.
    void CountStep();
    // Reads what the serial port holds now, between steps; a read that brings nothing counts no
    // silence. The bytes read, or -1 when the read failed (the next step reports it).
    int ReceiveNow();
    bool TakeReply(std::string& line);
    // Splits received bytes into lines; a length of 0 or less is a step without data.
    void Feed(const char* bytes, int length);
    // Feeds text a read's worth (ReadChunk) at a time, as a port would hand it over, and calls taken
    // after each piece: whoever takes the replies there never lets a long delivery fill the queue.
    template <typename Taken> void FeedAsReads(const std::string& text, Taken&& taken)
    {
        for (std::size_t at = 0; at < text.size(); at += ReadChunk) {
            const std::size_t length = std::min<std::size_t>(ReadChunk, text.size() - at);
            Feed(text.data() + at, static_cast<int>(length));
            taken();
        }
    }
    // Why the serial port failed last (open, hang-up), in the operator's words; empty when there is no
    // reason to give (remote operation, no failure).
    std::string LastErrorText() const;
    // The serial line hung up since it was opened (the adapter unplugged): the link is still open,
    // but nothing goes through it any more.
    bool PortLost() const { return hangUpReported; }
    // Steps from the next one to the one that resends the line whose acknowledgement is awaited (0: the
    // next step); -1 when nothing awaits one. The steps in between only count down.
    int StepsToResend() const;
    // Steps from the next one to the one that makes the silence check (0: the next step).
    int StepsToSilenceCheck() const { return std::max(silenceCountdown, 1) - 1; }

    // Line settings, applied after opening the serial port.
    int baudRate = 9600;
    int dataBits = 8;
    int stopBits = 1;
    int parity = 0; // 0 none, 1 even, other odd
    bool handshake = false;
    bool dtr = false;

    std::string portName = "COM1";
    bool isOpen = false;
    bool remoteMode = false;
    bool checksumMode = false; // written by the owner after the checksum negotiation

    CCommandQueue sendQueue{MaxCommands};
    // Only an identical line is merged, and the report of a lost laser is never dropped at the bound.
    CCommandQueue replyQueue{MaxReplies, CCommandQueue::KeyMatch::Whole, ConnectionError};
    std::deque<QueuedCommand> rawLines;
    // Every reply dropped at the queue's bound since the link was made; readers compare counts.
    long long repliesDropped = 0;
    int pendingReplyDrops = 0;
    int stepsSinceDropReport = DropReportSteps;
    std::string pendingText;
    int sentCount = 0;
    std::string lastSent;
    std::string currentEcho;
    std::string rxBuffer;
    bool discardingLine = false; // the rest of an overlong line is skipped up to its carriage return
    bool awaitingAck = false;
    bool ackRequired = false;
    int ackCountdown = WaitSteps;
    int silenceCountdown = WaitSteps;
    int errorCountdown = RefusalsBeforeFirstAck;
    // A resend fell due in a counted step: the next Service writes it.
    bool resendOwed = false;
    // The ticket of the line being written, and of the line whose acknowledgement is awaited.
    long sentTicket = 0;
    std::string sentEcho;
    long ackTicket = 0;
    // Written ticketed lines that need no acknowledgement, waiting for the line that answers them.
    struct AnswerWatch
    {
        long ticket;
        std::string echo;
        int stepsLeft;
    };
    std::deque<AnswerWatch> answerWatches;
    // A hang-up of the open port has been reported; one report per opening.
    bool hangUpReported = false;

    // Traffic counts over the link's life, for diagnostics and for tests that pace a peer.
    long long bytesReceived = 0;
    long long bytesWritten = 0;
    // Lines written again for want of an acknowledgement.
    long long resendsWritten = 0;
    // bytesWritten when the last byte came in: more written since means a line is unanswered.
    long long writtenAtLastByte = 0;

    CSerialPort port;
    // Set by the owner; none of them owned by the link. Without remote and remotePrompt, "Remote"
    // fails to open like an unknown port.
    CLogSink* logWindow = nullptr;
    CRemoteTransport* remote = nullptr;
    CRemoteAddressPrompt* remotePrompt = nullptr;
    CPortProvider* portProvider = nullptr;
    CTicketSink* ticketSink = nullptr;

private:
    void OpenTransport(const std::string& name);
    void ClearUnfinishedLine();
    void TellFate(long& ticket, CommandFate fate, const std::string& answer = {});
    // Lines written and unanswered: their tickets are told Unanswered.
    void ForgetWrittenTickets();
    void WatchAnswers(const std::string& line);
    void CountWatchStep();
    void CloseTransport();
    int Receive(bool readPort);
    void Transmit();
    int WriteLine(const std::string& text);
    bool IsAnswer(const std::string& line, const char* word) const;
    void AddConnectionError();
    void QueueReply(const std::string& line);
    void ReportDropped(CCommandQueue& queue, const char* queueName, const char* entries);
    void ReportReplyDrops();
    void Log(const std::string& text);
};
