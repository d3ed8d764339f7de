// The SOCK reference clock sender.
#include "korbd/chrony_sock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace korbd {

static_assert(sizeof(SockSample) == 40, "chronyd reads 40-byte samples on this platform");

SockSample sock_sample(const Sample& s) {
    SockSample out{};
    out.tv.tv_sec = s.system.tv_sec;
    out.tv.tv_usec = static_cast<suseconds_t>(s.system.tv_nsec / 1000);
    // The microseconds cut from tv stay in the offset, so no precision is lost.
    out.offset =
        s.offset + (s.pulse ? -1.0 : 1.0) * static_cast<double>(s.system.tv_nsec % 1000) * 1e-9;
    out.pulse = s.pulse ? 1 : 0;
    out.leap = s.leap;
    out.magic = kSockMagic;
    return out;
}

ChronySock::ChronySock(std::string path) : path_(std::move(path)) {}

ChronySock::~ChronySock() {
    if (fd_ >= 0)
        ::close(fd_);
}

int ChronySock::send(const Sample& s) {
    if (fd_ < 0) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return errno;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path_.size() >= sizeof addr.sun_path)
        return ENAMETOOLONG;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    const SockSample d = sock_sample(s);
    // Addressed each time, so a chronyd that restarted (a new socket at the path) is found.
    const ssize_t n = ::sendto(fd_, &d, sizeof d, MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    if (n < 0)
        return errno;
    return n == static_cast<ssize_t>(sizeof d) ? 0 : EIO;
}

} // namespace korbd
