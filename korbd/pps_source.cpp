// The kernel PPS source.
#include "korbd/pps_source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/pps.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace korbd {

// Fetches the latest assert edge of a kernel PPS device. The constructor keeps just the path;
// latest() opens the device on first use and, after a failed fetch, closes it so that the next
// call opens it afresh. A negative fd_ means closed, and error_ keeps the last failure until an
// open succeeds.
KernelPps::KernelPps(std::string path) : path_(std::move(path)) {}

KernelPps::~KernelPps() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool KernelPps::open() {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0)
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = path_ + ": " + std::strerror(errno) +
                 (errno == EACCES ? " (korbd's user needs read access to the PPS device)" : "");
        return false;
    }
    int caps = 0;
    // Closing here leaves fd_ negative, so the next latest() tries the path again.
    if (::ioctl(fd_, PPS_GETCAP, &caps) != 0 || (caps & PPS_CAPTUREASSERT) == 0) {
        error_ = path_ + ": not a PPS device that captures assert edges";
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    pps_kparams params{};
    if (::ioctl(fd_, PPS_GETPARAMS, &params) == 0) {
        // Adds to the mode just read, which keeps the device's other mode bits.
        params.mode |= PPS_CAPTUREASSERT;
        // Read-only opens may not set parameters; the device's defaults capture assert edges.
        (void)::ioctl(fd_, PPS_SETPARAMS, &params);
    }
    error_.clear();
    return true;
}

std::optional<Edge> KernelPps::latest() {
    if (fd_ < 0 && !open())
        return std::nullopt;
    pps_fdata data{};
    data.timeout.flags = 0; // a zero timeout: return at once
    if (::ioctl(fd_, PPS_FETCH, &data) != 0) {
        error_ = path_ + ": " + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return std::nullopt;
    }
    // No edge captured yet: the result is empty and so is error_, which tells this from a failure.
    if (data.info.assert_sequence == 0)
        return std::nullopt;
    Edge e;
    e.time.tv_sec = static_cast<time_t>(data.info.assert_tu.sec);
    e.time.tv_nsec = data.info.assert_tu.nsec;
    // The same edge comes back until a new one arrives; the sequence tells them apart.
    e.sequence = data.info.assert_sequence;
    return e;
}

} // namespace korbd
