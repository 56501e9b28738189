#pragma once

// The least a server can spend on one HTTP/1.1 request and reply over loopback TCP: a minimal
// epoll server on one thread answers every request of one kept-alive client with a fixed reply.
// The server thread's processor time per request (getrusage, RUSAGE_THREAD) is the floor under
// a real server's figure for requests and replies of the same sizes, on the same machine and
// with the same placement of client and server. A second form answers from a blocking read,
// without epoll: the socket calls alone.
#include "bench/support/CpuTime.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace bench::httpfloor {

inline double wallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

[[noreturn]] inline void die(const char *what) {
    std::perror(what);
    std::exit(1);
}

inline int listenLoopback(int *port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        die("listen");
    *port = ntohs(addr.sin_port);
    return fd;
}

inline int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        die("connect");
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

/// Bytes of a complete request at the start of `in` (head and Content-Length body), 0 while
/// it is incomplete.
inline std::size_t requestLength(const std::string &in) {
    const std::size_t head = in.find("\r\n\r\n");
    if (head == std::string::npos)
        return 0;
    const std::size_t at = in.find("Content-Length: ");
    const std::size_t body =
        at < head ? std::strtoul(in.c_str() + at + 16, nullptr, 10) : std::size_t(0);
    return in.size() >= head + 4 + body ? head + 4 + body : 0;
}

struct Result {
    double cpu = 0; // server thread, seconds per request
    double wall = 0;
};

/// The server side of one connection. With `useEpoll` the socket is non-blocking and waited for
/// with epoll_wait, as an event loop does; without, it blocks in read.
inline void serve(int listening, bool useEpoll, const std::string &reply, int requests, int warmUp,
                  Result *out) {
    const int fd = ::accept4(listening, nullptr, nullptr, useEpoll ? SOCK_NONBLOCK : 0);
    if (fd < 0)
        die("accept");
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int ep = useEpoll ? ::epoll_create1(EPOLL_CLOEXEC) : -1;
    if (useEpoll) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        if (::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev) != 0)
            die("epoll_ctl");
    }
    std::string in;
    char buf[16384];
    double t0 = 0, w0 = 0;
    bool timing = false;
    for (int served = 0; served < warmUp + requests;) {
        if (served == warmUp && !timing) {
            timing = true;
            t0 = bench::rusageSeconds(RUSAGE_THREAD);
            w0 = wallSeconds();
        }
        if (useEpoll) {
            epoll_event ev{};
            if (::epoll_wait(ep, &ev, 1, -1) < 0 && errno != EINTR)
                die("epoll_wait");
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EAGAIN)
            continue;
        if (n <= 0)
            die("read");
        in.append(buf, std::size_t(n));
        while (const std::size_t length = requestLength(in)) {
            in.erase(0, length);
            if (::write(fd, reply.data(), reply.size()) != ssize_t(reply.size()))
                die("write");
            ++served;
        }
    }
    out->cpu = (bench::rusageSeconds(RUSAGE_THREAD) - t0) / requests;
    out->wall = (wallSeconds() - w0) / requests;
    if (ep >= 0)
        ::close(ep);
    ::close(fd);
}

/// One kept-alive client: a request, then its whole reply, then the next.
inline void client(int port, const std::string &request, std::size_t replySize, int total) {
    const int fd = connectLoopback(port);
    char buf[16384];
    for (int i = 0; i < total; ++i) {
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
            die("send");
        for (std::size_t got = 0; got < replySize;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                die("recv");
            got += std::size_t(n);
        }
    }
    ::close(fd);
}

inline Result run(bool useEpoll, const std::string &request, const std::string &reply,
                  int requests) {
    constexpr int kWarmUp = 1000;
    int port = 0;
    const int listening = listenLoopback(&port);
    Result r;
    std::thread server(serve, listening, useEpoll, std::cref(reply), requests, kWarmUp, &r);
    client(port, request, reply.size(), kWarmUp + requests);
    server.join();
    ::close(listening);
    return r;
}

/// A request of `body` bytes of body to /rpc and a 200 reply of `body` bytes, as the
/// application server's client and listener write them.
inline std::string request(std::size_t body) {
    std::string r = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                    "application/json\r\nContent-Length: " +
                    std::to_string(body) + "\r\n\r\n";
    r.append(body, 'x');
    return r;
}
inline std::string reply(std::size_t body) {
    std::string r = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(body) + "\r\n\r\n";
    r.append(body, 'y');
    return r;
}

} // namespace bench::httpfloor
