// Error texts for serial devices: the cause as a user can act on it.
#include "platform/serial/serial_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

// Sorts errno values into those that mean the device is lost and those it can survive, and turns a
// recorded failure into one line of text. A cause with its own wording is shown alone after the
// device name; otherwise the failed operation and the system's text for the errno stand in.
bool serial_error_is_gone(int err) {
    return err == EIO || err == ENXIO || err == ENODEV || err == EPIPE || err == ESHUTDOWN;
}

namespace {

const char* op_text(SerialOp op) {
    switch (op) {
    case SerialOp::Open: return "cannot open";
    case SerialOp::Lock: return "cannot lock";
    case SerialOp::Configure: return "cannot set the line";
    case SerialOp::Read: return "read failed";
    case SerialOp::Write: return "write failed";
    case SerialOp::Wait: return "wait failed";
    case SerialOp::None: break;
    }
    return "error";
}

} // namespace

const char* serial_error_message(const SerialError& e, const char* device, std::span<char> out) {
    // Without room for even the terminator, a constant empty string is returned instead of the
    // buffer.
    if (out.empty())
        return "";
    if (device == nullptr || *device == '\0')
        device = "serial port";
    const char* cause = nullptr;
    switch (e.err) {
    case 0: cause = "no error"; break;
    case EACCES:
    case EPERM: cause = "no permission (you are not in the dialout group)"; break;
    case EBUSY:
    // On Linux EWOULDBLOCK equals EAGAIN, which flock() gives when another program holds the lock.
    case EWOULDBLOCK: cause = "held by another program"; break;
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EIO: cause = "no such device, or the adapter was unplugged"; break;
    case ENOTTY: cause = "not a serial device"; break;
    case ETIMEDOUT: cause = "the device did not take the data in time"; break;
    case ENOBUFS: cause = "output queue full, frame dropped"; break;
    case EMSGSIZE: cause = "frame larger than the output queue, dropped"; break;
    default: break;
    }
    // EINVAL has this meaning only while setting the line. From a read it stays without a cause
    // and gives "read failed" with the system's text.
    if (e.err == EINVAL && e.op == SerialOp::Configure)
        cause = "line settings not supported by the device";
    if (cause != nullptr)
        std::snprintf(out.data(), out.size(), "%s: %s", device, cause);
    else
        std::snprintf(out.data(), out.size(), "%s: %s (%s)", device, op_text(e.op),
                      std::strerror(e.err));
    return out.data();
}

} // namespace platform
