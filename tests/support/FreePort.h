#pragma once

// Standard library and sockets only, so the fuzz targets (core only, no GoogleTest) share it.
#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

// A TCP port on 127.0.0.1 that nobody holds right now, for a server that must be told its port in
// advance; 0 when none was found.
inline uint16_t FreeTcpPort()
{
    // Below the kernel's range for outgoing connections: a port taken from that range and let go
    // can be handed to the next connection any process makes (the one-connection-per-call client
    // makes many) before the server binds it. Random, so test programs running side by side rarely
    // meet; bound once with SO_REUSEADDR, as the servers bind, to see that it is free.
    int low = 32768;
    if (std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(range, "%d", &low) != 1)
            low = 32768;
        std::fclose(range);
    }
    const int first = 10000;
    const int last = std::max(first + 100, low - 1);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pick(first, last);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto port = static_cast<uint16_t>(pick(random));
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return 0;
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (free)
            return port;
    }
    return 0;
}
