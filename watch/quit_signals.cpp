/*
 * Turns quit signals into readable bytes on a pipe: the handler writes one byte, and take() drains
 * the pipe and tells whether any was there. Handler and object share only the write descriptor in
 * g_write_fd, where -1 means none. The constructor publishes it before installing the handlers,
 * and the destructor puts the old handlers back before withdrawing it.
 */
#include "watch/quit_signals.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace watch {

namespace {

constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t g_write_fd = -1;

extern "C" void on_quit_signal(int) {
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const int fd = g_write_fd;
    if (fd >= 0) {
        const char b = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &b, 1); // a full pipe already says it
    }
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals() {
    int fds[2];
    // Non-blocking at both ends: the handler must not hang on a full pipe, nor take() on an empty
    // one.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    read_end_.reset(fds[0]);
    write_end_.reset(fds[1]);
    g_write_fd = fds[1];
    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &sa, &previous_[i]);
}

QuitSignals::~QuitSignals() {
    if (!valid())
        return;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &previous_[i], nullptr);
    g_write_fd = -1;
}

bool QuitSignals::take() {
    bool any = false;
    char buf[16];
    while (valid() && ::read(read_end_.get(), buf, sizeof buf) > 0)
        any = true;
    return any;
}

} // namespace watch
