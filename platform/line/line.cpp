// The line interface's dispatch between the device and the network line.
#include "platform/line/line.h"

#include "platform/serial/serial_error.h"

namespace platform {

// Routes calls to either the serial device or the network line, chosen by the scheme that open()
// reads from the path. open() closes first, and a null path counts as empty. A device applies
// settings at once, so its outcome is stored for line_change(), while a remote line reports its
// own.
int Line::open(const char* path, const LineSettings& line) {
    close();
    scheme_ = port_scheme(path != nullptr ? path : "");
    return remote() ? remote_.open(path, line) : device_.open(path, line);
}

int Line::wait_connected(int timeout_ms) {
    if (remote())
        return remote_.wait_connected(timeout_ms);
    return device_.is_open() && !device_.gone() ? 0 : -1;
}

int Line::configure(const LineSettings& line) {
    return remote() ? remote_.configure(line) : device_.configure(line);
}

int Line::begin_configure(const LineSettings& line) {
    if (remote())
        return remote_.begin_configure(line);
    const int r = device_.configure(line);
    device_change_ = r == 0 ? Change::Done : Change::Failed;
    return r;
}

void Line::close(ModemLines lines) {
    device_change_ = Change::None;
    // Both are closed, whatever the scheme.
    remote_.close();
    device_.close(lines);
}

const char* Line::error_message(std::span<char> out) const {
    if (remote())
        return remote_.error_message(out);
    return serial_error_message(device_.error(), device_.path(), out);
}

} // namespace platform
