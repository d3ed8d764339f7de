// Errors of the serial device and the one-line message that names their Linux cause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

// What the device was doing when the error happened.
enum class SerialOp : std::int32_t { None, Open, Lock, Configure, Read, Write, Wait };

struct SerialError {
    int err = 0; // errno; 0 = no error
    SerialOp op = SerialOp::None;

    bool operator==(const SerialError&) const = default;
};

// True for the errno values with which a device that went away (USB adapter unplugged, pty
// master closed) answers.
bool serial_error_is_gone(int err);

// Writes "<device>: <cause>" into out (always terminated, cut to fit) and returns out.data().
// An empty out gives "".
const char* serial_error_message(const SerialError& e, const char* device, std::span<char> out);

} // namespace platform
