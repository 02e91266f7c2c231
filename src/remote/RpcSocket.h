#pragma once

#include "remote/RpcPdu.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One TCP connection that carries PDUs. Non-blocking underneath: every wait has a deadline, and a
// wake descriptor (the read end of a pipe) can cut a wait short. Reads at most one chunk at a time,
// so what it buffers stays bounded by one PDU and one chunk.
class CRpcSocket
{
public:
    using Clock = std::chrono::steady_clock;

    // Closes fd with the object; -1 for none.
    explicit CRpcSocket(int fd = -1);
    ~CRpcSocket();
    CRpcSocket(CRpcSocket&& other) noexcept;
    CRpcSocket& operator=(CRpcSocket&& other) noexcept;
    CRpcSocket(const CRpcSocket&) = delete;
    CRpcSocket& operator=(const CRpcSocket&) = delete;

    // address in network byte order. False with error set when refused, unreachable, late or woken.
    // From sourceAddress when not 0 (network byte order): a peer that takes connections only from the
    // address it calls sees that one, whatever route the system would choose.
    bool Connect(uint32_t address, uint16_t port, Clock::time_point deadline, std::string& error,
                 int wakeFd = -1, uint32_t sourceAddress = 0);
    bool SendAll(const std::vector<uint8_t>& bytes, Clock::time_point deadline, int wakeFd = -1);
    // Waits for the next whole PDU. False on close, error, deadline, wake-up, or bytes that are no PDU.
    bool ReceivePdu(varno::rpc::Pdu& pdu, Clock::time_point deadline, std::string& error, int wakeFd = -1);

    // Reads what has arrived, without waiting; false when the peer has closed or the read failed.
    bool ReadAvailable();
    // The next whole PDU among the bytes read. A PDU whose header announces more than maxLength bytes
    // is Invalid at once, before its body is waited for.
    varno::rpc::DecodeStatus TakePdu(varno::rpc::Pdu& pdu, size_t maxLength = 0xFFFF);
    // Bytes of a PDU that has begun to arrive.
    bool HasPartialPdu() const { return !buffer.empty(); }

    int Fd() const { return fd; }
    void Close();

private:
    int fd = -1;
    std::vector<uint8_t> buffer;
};

namespace varno::rpc {

// "192.168.1.20" (blanks around it allowed) in network byte order; false for anything else.
bool ParseIpv4(std::string_view text, uint32_t& address);
std::string Ipv4Text(uint32_t address);

} // namespace varno::rpc
