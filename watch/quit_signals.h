// SIGINT, SIGTERM and SIGHUP turned into a byte on a pipe, so that the event loop ends the
// program the usual way (capture file written out and closed, ports closed): nothing but a
// write(2) is safe inside a handler.
#pragma once

#include "platform/serial/unique_fd.h"

#include <array>
#include <csignal>

namespace watch {

class QuitSignals {
public:
    QuitSignals();  // installs the handlers; one instance at a time
    ~QuitSignals(); // restores the previous handlers
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    bool valid() const { return read_end_.valid(); }
    int fd() const { return read_end_.get(); } // readable once a signal came
    // Empties the pipe; true when a signal had come.
    bool take();

private:
    platform::UniqueFd read_end_, write_end_;
    std::array<struct sigaction, 3> previous_{};
};

} // namespace watch
