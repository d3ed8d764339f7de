// A simulated receiver's line: a pseudo-terminal whose master korb_sim holds, in packet mode
// so that a client's change of line settings arrives as a notice instead of being polled.
#pragma once

#include "sim_model.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace sim {

class Pty {
public:
    Pty() = default;
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    ~Pty() { close(); }

    // Opens a pair at the speed of a port command baud code, raw. False with errno set.
    bool open(std::uint8_t baud);
    void close();
    int master() const { return master_; }
    const std::string& path() const { return path_; }

    // Reads what the client sent, up to out.size() bytes; `changed` is set when the client
    // changed its line settings (a packet-mode notice). Returns the data bytes, 0 when nothing
    // more is waiting.
    std::size_t read(std::span<std::uint8_t> out, bool& changed);

    // The client's line as the pseudo-terminal carries it: speed and stop bits only.
    // `notices` turns false when the client cleared the flag that makes the kernel report
    // its changes; its settings must then be read again now and then.
    ClientLine client_line();
    bool notices() const { return notices_; }

private:
    int master_ = -1;
    int slave_ = -1; // held open so the master never sees a hang-up
    std::string path_;
    bool notices_ = true;
};

} // namespace sim
