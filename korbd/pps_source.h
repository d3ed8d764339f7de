// Where PPS edges come from: a kernel PPS device through the RFC 2783 fetch call, or (in
// tests) any other source behind the same interface.
#pragma once

#include "korbd/time_sample.h"

#include <optional>
#include <string>

namespace korbd {

class PpsSource {
public:
    virtual ~PpsSource() = default;
    // The latest assert edge without waiting; empty when none was seen yet or the device
    // failed (error() says why).
    virtual std::optional<Edge> latest() = 0;
    virtual const std::string& error() const = 0;
};

// A kernel PPS device (/dev/ppsN), read with the PPS_FETCH ioctl of the kernel's RFC 2783
// interface and a zero timeout.
class KernelPps final : public PpsSource {
public:
    explicit KernelPps(std::string path);
    ~KernelPps() override;
    KernelPps(const KernelPps&) = delete;
    KernelPps& operator=(const KernelPps&) = delete;

    std::optional<Edge> latest() override;
    const std::string& error() const override { return error_; }

private:
    bool open();
    std::string path_, error_;
    int fd_ = -1;
};

} // namespace korbd
