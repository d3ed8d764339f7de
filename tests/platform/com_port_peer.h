// Loopback fixtures for network lines: a listening socket on a free port, and a COM-port
// server in a thread.
#pragma once

#include "platform/line/com_port.h"
#include "platform/line/telnet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test {

// A listening socket on a free loopback port.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
    std::string url(const char* scheme) const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
    }
};

// A COM-port server in a thread: answers the greeting, and applies (or keeps) the settings;
// a mute one takes the settings in silence.
struct ComPortPeer {
    int fd;
    bool allow;
    bool mute = false;
    platform::LineSettings line{9600};
    std::vector<std::uint8_t> data;
    std::atomic<bool> stop{false};
    std::thread t;
    ComPortPeer(int fd_, bool allow_, bool mute_ = false)
        : fd(fd_), allow(allow_), mute(mute_), t([this] { run(); }) {}
    ~ComPortPeer() {
        stop = true;
        t.join();
        ::close(fd);
    }
    void run() {
        platform::telnet::Session s(platform::telnet::Role::Server);
        std::vector<std::uint8_t> out;
        s.greeting(out);
        ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            std::uint8_t buf[256];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            platform::telnet::Received r;
            s.receive(std::span(buf, static_cast<std::size_t>(n)), r);
            data.insert(data.end(), r.data.begin(), r.data.end());
            out = r.reply;
            for (const auto& m : r.com_port) {
                platform::LineSettings wanted;
                platform::telnet::read_request(m, line, wanted);
                if (allow)
                    line = wanted;
                if (!mute)
                    platform::telnet::answer_request(m, line, out);
            }
            ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        }
    }
};

} // namespace test
