// Line detection over the console's port.
#include "k_detect.h"

#include "platform/ports/port_map.h"
#include "platform/serial/serial_device.h"
#include "platform/serial/serial_error.h"
#include "rx/line_detect.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace talk {
namespace {

// The steady clock never steps back, so a change of the system date during detection cannot
// stretch or cut short a listening time. Start, feed and poll must all be given this same clock.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

platform::LineSettings device_line(const rx::LineSetting& l) {
    platform::LineSettings s;
    s.baud = l.baud;
    s.data_bits = l.data_bits;
    // Letters other than 'N' and 'E' fall through to odd parity, as they do in port_def_for.
    s.parity = l.parity == 'N'   ? platform::Parity::None
               : l.parity == 'E' ? platform::Parity::Even
                                 : platform::Parity::Odd;
    s.stop_bits = l.stop_bits == 2 ? platform::StopBits::Two : platform::StopBits::One;
    return s;
}

// Sets the trial line, drops what arrived at the old one and asks for health.
bool switch_to(platform::SerialDevice& dev, const rx::LineSetting& line) {
    if (dev.configure(device_line(line)) != 0)
        return false;
    std::array<std::uint8_t, 512> junk{};
    // The new line is set first, so what is drained here can include bytes framed at the old one.
    // At most 8 reads of 512 bytes are made, so a receiver that sends without pause cannot hold
    // the loop beyond 4096 bytes.
    for (int i = 0; i < 8 && dev.read(junk) > 0; ++i) {
    }
    for (std::uint8_t b : rx::LineDetector::probe_bytes())
        if (dev.put_byte(b, 500) != 0)
            return false;
    return true;
}

} // namespace

bool detect_switch(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Setting bit 0x20 folds 'A' (0x41) onto 'a' (0x61). The test for the end of the string
        // rejects longer words such as -ab.
        if (a != nullptr && (a[0] == '-' || a[0] == '/') && (a[1] | 0x20) == 'a' && a[2] == '\0')
            return true;
    }
    return false;
}

DetectResult detect_line_settings(int port, int listen_ms) {
    DetectResult r;
    char name[16];
    std::snprintf(name, sizeof name, "COM%d", port);
    platform::PortMap map;
    platform::load_port_map(platform::system_port_sources(), map);
    const char* path = platform::port_device(map, port);
    std::array<char, 320> why{};
    if (path == nullptr) {
        r.text = std::string(name) + ": " + platform::port_no_device_message(map, port, why);
        return r;
    }
    rx::DetectLimits limits;
    limits.listen_ms = listen_ms;
    rx::LineDetector det(limits);
    platform::SerialDevice dev;
    det.start(now_ms());
    // The open already applies the first setting; switch_to follows so that this setting gets the
    // same drain and probe as the later ones.
    if (dev.open(path, device_line(det.setting())) != 0 || !switch_to(dev, det.setting())) {
        r.text = std::string(name) + ": " + platform::serial_error_message(dev.error(), path, why);
        return r;
    }
    std::array<std::uint8_t, 256> buf{};
    for (;;) {
        // The short wait lets the loop reach det.poll even on a silent line; without it a wrong
        // setting that yields no bytes would never be given up.
        if (dev.wait_readable(50) < 0 || dev.gone())
            break;
        const long n = dev.read(buf);
        if (n < 0)
            break;
        if (n > 0)
            det.feed(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)),
                     now_ms());
        const rx::LineDetector::Action a = det.poll(now_ms());
        if (a == rx::LineDetector::Action::Switch && !switch_to(dev, det.setting()))
            break;
        if (a == rx::LineDetector::Action::Found) {
            r.found = true;
            r.line = det.setting();
            r.text = rx::found_text(name, r.line);
            return r;
        }
        if (a == rx::LineDetector::Action::Failed) {
            r.text = rx::not_found_text(name);
            return r;
        }
    }
    // Only the breaks lead here, so the text names a device failure and not a search that ended
    // without a receiver.
    r.text = std::string(name) + ": " + platform::serial_error_message(dev.error(), path, why);
    return r;
}

bool port_def_for(const rx::LineSetting& line, PORT_DEF& p) {
    // The driver's rate is 75 << code, up to 38400.
    std::int16_t code = -1;
    // For 4800 baud the match is code 6, since 75 << 6 is 4800. A rate outside the series, such as
    // 115200, leaves -1, and p is then returned untouched.
    for (std::int16_t c = 0; c <= 9; ++c)
        if ((75u << c) == line.baud)
            code = c;
    if (code < 0 || line.data_bits < 5 || line.data_bits > 8)
        return false;
    // p.port is not set here and keeps the caller's value.
    p.baud_code = code;
    p.databits = static_cast<std::int16_t>(line.data_bits - 5);
    p.stopbits = line.stop_bits == 2 ? 1 : 0;
    p.parity_code = line.parity == 'N' ? 0 : line.parity == 'E' ? 24 : 8;
    return true;
}

} // namespace talk
