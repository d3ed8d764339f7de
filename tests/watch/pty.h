// Pseudo-terminal pairs standing in for serial ports: the test holds the master, the monitor
// opens the slave through a KORB_PORTS-style map.
#pragma once

#include "platform/ports/port_map.h"
#include "platform/serial/unique_fd.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace watch_test {

using Bytes = std::vector<std::uint8_t>;

struct Pty {
    platform::UniqueFd master;
    std::array<char, 64> slave{};

    Pty() {
        master.reset(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
        if (!master.valid() || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0 ||
            ptsname_r(master.get(), slave.data(), slave.size()) != 0)
            master.reset();
    }
    const char* path() const { return slave.data(); }

    void send(const Bytes& b) const {
        std::size_t done = 0;
        while (done < b.size()) {
            const ssize_t n = ::write(master.get(), b.data() + done, b.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else
                ::poll(nullptr, 0, 1);
        }
    }

    // What the monitor wrote, waiting up to about half a second for the first byte.
    Bytes take(int wait_ms = 500) const {
        Bytes got;
        std::array<std::uint8_t, 4096> buf{};
        for (;;) {
            pollfd p{master.get(), POLLIN, 0};
            if (::poll(&p, 1, got.empty() ? wait_ms : 20) <= 0)
                return got;
            const ssize_t n = ::read(master.get(), buf.data(), buf.size());
            if (n <= 0)
                return got;
            got.insert(got.end(), buf.begin(), buf.begin() + n);
        }
    }
};

// A map with COMn on each pty's slave, in the order given (COM1 first).
inline void map_ptys(platform::PortMap& map, std::initializer_list<const Pty*> ptys,
                     int first_com = 1) {
    std::string env;
    int com = first_com;
    for (const Pty* p : ptys) {
        if (!env.empty())
            env += ',';
        env += "COM" + std::to_string(com++) + "=" + p->path();
    }
    platform::PortSources src;
    src.ports_env = env.c_str();
    platform::load_port_map(src, map);
}

// Waits until the slave side has the bytes queued (pty transfer is not instantaneous).
inline void settle() {
    ::poll(nullptr, 0, 30);
}

} // namespace watch_test
