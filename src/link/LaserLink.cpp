#include "link/LaserLink.h"

#include "link/ProtocolText.h"

#include <algorithm>

namespace {

constexpr char CarriageReturn = '\r';

} // namespace

CLaserLink::CLaserLink() = default;

CLaserLink::~CLaserLink()
{
    CloseIfOpen();
}

std::string CLaserLink::AddChecksum(const std::string& line)
{
    if (line.empty())
        return line;
    unsigned sum = 0;
    for (unsigned char byte : line)
        sum += byte + 1u;
    unsigned char check = static_cast<unsigned char>((222u - sum % 256u) % 256u);
    // A checksum byte must never end the line early.
    if (check == 13)
        check = 14;
    std::string framed = line;
    framed += ' ';
    framed += static_cast<char>(check);
    return framed;
}

bool CLaserLink::Open(const std::string& name)
{
    if (isOpen)
        return true;
    portName = name;
    hangUpReported = false;
    // Half a line from before belongs to another connection, perhaps another laser.
    ClearUnfinishedLine();
    OpenTransport(name);
    if (isOpen) {
        // In remote mode the port is closed and these change nothing.
        port.SetBaudRate(baudRate);
        port.SetDataFormat(dataBits, stopBits);
        port.SetHandshake(handshake);
        port.SetDtr(dtr); // a pseudo-terminal refuses modem lines; the line works without them
        port.SetParity(parity != 0, parity != 1);
        // A refused setting has closed the port: a half-configured line is not open.
        if (!remoteMode)
            isOpen = port.IsOpen();
    }
    ResetQueues();
    return isOpen;
}

void CLaserLink::OpenTransport(const std::string& name)
{
    remoteMode = name == RemotePortName;
    if (remoteMode) {
        std::string clientIp = "127.0.0.1";
        std::string remoteIp = "127.0.0.1";
        isOpen = false;
        if (remote != nullptr && remotePrompt != nullptr && remotePrompt->AskAddresses(clientIp, remoteIp)) {
            // The station is reached later or never; its answers (or their absence) tell.
            remote->Start("Kelb", clientIp, 1000, remoteIp);
            isOpen = true;
        }
        return;
    }
    port.Close();
    ResetQueues();
    std::string devicePath;
    if (portProvider == nullptr || !portProvider->DevicePathFor(name, devicePath))
        devicePath = name;
    isOpen = port.Open(devicePath);
}

void CLaserLink::CloseTransport()
{
    if (remoteMode) {
        remoteMode = false;
        if (remote != nullptr)
            remote->Stop();
    } else {
        port.Close();
    }
}

void CLaserLink::Close()
{
    ResetQueues();
    CloseTransport();
    ClearUnfinishedLine();
    isOpen = false;
    awaitingAck = false;
    checksumMode = false;
}

void CLaserLink::ClearUnfinishedLine()
{
    rxBuffer.clear();
    discardingLine = false;
}

void CLaserLink::CloseIfOpen()
{
    if (isOpen) {
        Close();
        sendQueue.Clear();
        replyQueue.Clear();
    }
}

void CLaserLink::SetTicketSink(CTicketSink* sink)
{
    ticketSink = sink;
    sendQueue.sink = sink;
}

void CLaserLink::TellFate(long& ticket, CommandFate fate, const std::string& answer)
{
    if (ticket != 0 && ticketSink != nullptr)
        ticketSink->OnTicketFate(ticket, fate, answer);
    ticket = 0;
}

void CLaserLink::ForgetWrittenTickets()
{
    TellFate(ackTicket, CommandFate::Unanswered);
    for (AnswerWatch& watch : answerWatches)
        TellFate(watch.ticket, CommandFate::Unanswered);
    answerWatches.clear();
}

void CLaserLink::WatchAnswers(const std::string& line)
{
    if (!varno::ContainsWord(line, "ACK") && !varno::ContainsWord(line, "ERR"))
        return;
    // A bare "ERR" names no command: the laser refused the oldest line it could not read (one sent
    // without the checksum it expects).
    const bool bare = varno::BeginsWith(line, "ERR");
    for (auto watch = answerWatches.begin(); watch != answerWatches.end(); ++watch) {
        if (bare || varno::ContainsWord(line, watch->echo)) {
            TellFate(watch->ticket,
                     varno::ContainsWord(line, "ACK") ? CommandFate::Acknowledged : CommandFate::Refused,
                     line);
            answerWatches.erase(watch);
            return;
        }
    }
}

void CLaserLink::CountWatchStep()
{
    // An answer that has not come within the silence limit will not come.
    for (auto watch = answerWatches.begin(); watch != answerWatches.end();) {
        if (--watch->stepsLeft > 0) {
            ++watch;
            continue;
        }
        TellFate(watch->ticket, CommandFate::Unanswered);
        watch = answerWatches.erase(watch);
    }
}

void CLaserLink::ResetQueues()
{
    sendQueue.Clear();
    replyQueue.Clear();
    for (QueuedCommand& raw : rawLines)
        TellFate(raw.ticket, CommandFate::NotSent);
    rawLines.clear();
    if (!pendingText.empty())
        TellFate(sentTicket, CommandFate::NotSent);
    ForgetWrittenTickets();
    pendingText.clear();
    sentCount = 0;
    awaitingAck = false;
    resendOwed = false;
    silenceCountdown = WaitSteps;
    // The silence limit starts again: nothing written before counts as unanswered.
    writtenAtLastByte = bytesWritten;
    ackCountdown = WaitSteps;
}

void CLaserLink::QueueCommand(const std::string& command, const std::string& key, bool acknowledge,
                              const std::string& echo, long ticket)
{
    sendQueue.Add(QueuedCommand{command, key, acknowledge, echo, ticket});
    ReportDropped(sendQueue, "Send", "command(s)");
}

std::string CLaserLink::LastErrorText() const
{
    return remoteMode ? std::string() : port.ErrorText();
}

void CLaserLink::QueueRawLine(const std::string& line, long ticket)
{
    if (rawLines.size() >= MaxCommands) {
        TellFate(ticket, CommandFate::NotSent);
        return;
    }
    rawLines.push_back(QueuedCommand{line, {}, false, line.substr(0, line.find(' ')), ticket});
}

int CLaserLink::Service(int /*timeCounter*/, bool readPort)
{
    ++stepsSinceDropReport;
    CountWatchStep();
    ReportReplyDrops();
    const int count = Receive(readPort);
    Transmit();
    return count;
}

int CLaserLink::StepsToResend() const
{
    if (!isOpen || !awaitingAck)
        return -1;
    if (resendOwed)
        return 0;
    // As Transmit counts: the step that brings the countdown to a multiple of the interval resends;
    // the one that ends the wait starts it again.
    int countdown = ackCountdown;
    for (int ahead = 0; ahead <= WaitSteps; ++ahead) {
        if (--countdown <= 0)
            countdown = WaitSteps;
        else if (countdown % ResendSteps == 0)
            return ahead;
    }
    return -1;
}

void CLaserLink::CountStep()
{
    ++stepsSinceDropReport;
    CountWatchStep();
    if (!isOpen)
        return;
    // The live step after these makes the one silence check. Only a line still unanswered makes such a
    // step silent: a laser that was asked nothing while the owner slept had nothing to say.
    if (silenceCountdown > 1 && bytesWritten > writtenAtLastByte)
        --silenceCountdown;
    if (awaitingAck) {
        if (--ackCountdown <= 0)
            ackCountdown = WaitSteps;
        else if (ackCountdown % ResendSteps == 0)
            resendOwed = true;
    }
}

int CLaserLink::ReceiveNow()
{
    if (!isOpen || remoteMode)
        return 0;
    char buffer[ReadChunk];
    const int count = port.Read(buffer, ReadChunk);
    if (count > 0)
        Feed(buffer, count);
    return count;
}

bool CLaserLink::TakeReply(std::string& line)
{
    QueuedCommand entry;
    if (!replyQueue.GetFromHead(entry))
        return false;
    line = std::move(entry.command);
    return true;
}

int CLaserLink::Receive(bool readPort)
{
    if (!isOpen)
        return 0;
    char buffer[ReadChunk];
    // A failed read counts as a step without data, so silence supervision reports the loss instead
    // of the link spinning on errors. A hang-up needs no 3 s of silence: the laser is gone now.
    const int count = readPort ? port.Read(buffer, ReadChunk) : 0;
    if (count < 0 && port.LastError() == CSerialPort::Error::HungUp && !hangUpReported) {
        hangUpReported = true;
        Log("Port lost: " + port.ErrorText());
        AddConnectionError();
        silenceCountdown = WaitSteps;
        return count;
    }
    Feed(buffer, count > 0 ? count : 0);
    return count;
}

void CLaserLink::AddConnectionError()
{
    QueueReply(ConnectionError);
}

void CLaserLink::QueueReply(const std::string& line)
{
    // The key is the line itself: a repeated line still waiting is not queued twice.
    replyQueue.Add(QueuedCommand{line, line, false, {}});
    const int dropped = replyQueue.TakeDroppedCount();
    repliesDropped += dropped;
    pendingReplyDrops += dropped;
    ReportReplyDrops();
}

void CLaserLink::ReportReplyDrops()
{
    // A chatty line overflows the queue with every line it sends: one summary a second is enough.
    if (pendingReplyDrops <= 0 || stepsSinceDropReport < DropReportSteps)
        return;
    Log("Reply queue full: " + std::to_string(pendingReplyDrops) + " oldest line(s) dropped!");
    pendingReplyDrops = 0;
    stepsSinceDropReport = 0;
}

void CLaserLink::ReportDropped(CCommandQueue& queue, const char* queueName, const char* entries)
{
    if (const int dropped = queue.TakeDroppedCount(); dropped > 0)
        Log(std::string(queueName) + " queue full: " + std::to_string(dropped) + " oldest " + entries +
            " dropped!");
}

void CLaserLink::Feed(const char* bytes, int length)
{
    if (length <= 0 || bytes == nullptr) {
        if (--silenceCountdown <= 0) {
            AddConnectionError();
            silenceCountdown = WaitSteps;
        }
        return;
    }
    silenceCountdown = WaitSteps;
    bytesReceived += length;
    writtenAtLastByte = bytesWritten;
    for (int i = 0; i < length; ++i) {
        const char byte = bytes[i];
        if (byte != CarriageReturn) {
            if (rxBuffer.size() >= MaxLineLength) {
                Log("Received line longer than " + std::to_string(MaxLineLength) + " bytes dropped!");
                rxBuffer.clear();
                discardingLine = true;
            }
            if (!discardingLine)
                rxBuffer += byte;
            continue;
        }
        if (discardingLine) {
            discardingLine = false;
            continue;
        }
        if (rxBuffer.empty())
            continue;
        const std::string line = std::move(rxBuffer);
        rxBuffer.clear();
        if (awaitingAck) {
            const bool accepted = IsAnswer(line, "ACK");
            const bool refused = IsAnswer(line, "ERR");
            if (accepted) {
                awaitingAck = false;
                resendOwed = false;
                TellFate(ackTicket, CommandFate::Acknowledged, line);
                errorCountdown = RefusalsAfterAck;
            }
            if (refused) {
                // The operator hears of the first refusal; the wait goes on as the laser's rules say.
                TellFate(ackTicket, CommandFate::Refused, line);
                // A laser that expects checksums refuses the unframed "?CHK": that is an answer to
                // the negotiation, not a sign of a lost laser.
                if (varno::Contains(lastSent, "CHK")) {
                    awaitingAck = false;
                    resendOwed = false;
                } else if (--errorCountdown <= 0) {
                    AddConnectionError();
                    errorCountdown = RefusalsAfterAck;
                }
            }
        }
        WatchAnswers(line);
        QueueReply(line);
    }
}

bool CLaserLink::IsAnswer(const std::string& line, const char* word) const
{
    // The echo and the answer are words of their own: "!LEV 30 ACK" does not answer "!LEV 3", and
    // "NACK" is no "ACK".
    return !lastSent.empty() && varno::ContainsWord(line, currentEcho) && varno::ContainsWord(line, word);
}

void CLaserLink::Transmit()
{
    if (!isOpen)
        return;
    bool resend = false;
    if (awaitingAck) {
        --ackCountdown;
        Log("Ackfaild minus");
        const bool resendStep = ackCountdown > 0 && ackCountdown % ResendSteps == 0;
        if (ackCountdown <= 0) {
            // A whole wait without an acknowledgement, though the laser may have talked all along
            // (answers that are neither "ACK" nor "ERR"): that counts as a lost laser, as silence does.
            AddConnectionError();
            ackCountdown = WaitSteps;
        }
        if (resendStep || resendOwed) {
            // A resend that fell due while the owner slept goes out once, now; the next one follows a
            // whole interval later.
            if (!resendStep && ackCountdown != WaitSteps)
                ackCountdown -= ackCountdown % ResendSteps;
            resendOwed = false;
            // Resent exactly as first sent, checksum suffix included, even if the mode changed since.
            pendingText = lastSent + CarriageReturn;
            resend = true;
        }
    } else if (!rawLines.empty()) {
        QueuedCommand& raw = rawLines.front();
        pendingText = raw.command + CarriageReturn;
        sentTicket = raw.ticket;
        sentEcho = raw.echo;
        rawLines.pop_front();
        ackRequired = false;
        currentEcho.clear();
    } else {
        QueuedCommand entry;
        if (sendQueue.GetFromHead(entry)) {
            pendingText = (checksumMode ? AddChecksum(entry.command) : entry.command) + CarriageReturn;
            ackRequired = entry.acknowledge;
            currentEcho = entry.echo;
            sentTicket = entry.ticket;
            sentEcho = entry.echo;
            ackCountdown = WaitSteps;
            Log("GetFromHead()");
        } else {
            Log("GetFromHead() failed");
        }
    }
    if (pendingText.empty())
        return;
    sentCount += WriteLine(pendingText);
    if (sentCount < static_cast<int>(pendingText.size()))
        return;
    sentCount = 0;
    lastSent = pendingText;
    Log("Sending:" + pendingText + "(" + currentEcho + ")!");
    lastSent.erase(std::remove(lastSent.begin(), lastSent.end(), CarriageReturn), lastSent.end());
    // After a resend any "ACK" or "ERR" answers: the laser may have answered the first copy already.
    if (resend) {
        currentEcho.clear();
        ++resendsWritten;
    }
    pendingText.clear();
    if (ackRequired)
        awaitingAck = true;
    if (sentTicket != 0 && !resend) {
        if (ackRequired) {
            TellFate(ackTicket, CommandFate::Unanswered);
            ackTicket = sentTicket;
        } else {
            answerWatches.push_back(AnswerWatch{sentTicket, sentEcho, WaitSteps});
        }
        sentTicket = 0;
    }
}

int CLaserLink::WriteLine(const std::string& text)
{
    // The outcome is not consulted: a lost line shows as a missing acknowledgement and is resent.
    bytesWritten += static_cast<long long>(text.size());
    if (remoteMode) {
        if (remote != nullptr)
            remote->Send(text);
    } else {
        port.Write(text.data(), static_cast<int>(text.size()));
    }
    return static_cast<int>(text.size());
}

void CLaserLink::Log(const std::string& text)
{
    if (logWindow != nullptr)
        logWindow->AddLine(text);
}
