// The monitor's serial link on the termios device.
#include "watch/link.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <poll.h>

namespace watch {

namespace {

constexpr std::array<std::uint32_t, 10> kBaudRates{9600, 110,  300,  600,   1200,
                                                   2400, 4800, 9600, 19200, 38400};
constexpr std::array<const char*, 10> kBaudTexts{"0000", "110",  "300",  "600",   "1200",
                                                 "2400", "4800", "9600", "19200", "38400"};
constexpr std::array<const char*, 4> kDataBitsTexts{"5", "6", "7", "8"};
constexpr std::array<const char*, 3> kParityTexts{"N", "O", "E"};
constexpr std::array<const char*, 2> kStopBitsTexts{"1", "2"};

bool g_stop_signal = false;

std::int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t (*g_clock_ms)() = &steady_ms;

template <std::size_t N> const char* text_of(const std::array<const char*, N>& t, unsigned i) {
    return i < N ? t[i] : "?";
}

} // namespace

platform::LineSettings line_settings(const LineCodes& c) {
    platform::LineSettings s;
    s.baud = c.baud < kBaudRates.size() ? kBaudRates[c.baud] : 9600;
    s.data_bits = c.data_bits <= 3 ? 5 + c.data_bits : 8;
    s.parity = c.parity == 0   ? platform::Parity::None
               : c.parity == 2 ? platform::Parity::Even
                               : platform::Parity::Odd;
    s.stop_bits = c.stop_bits == 1 ? platform::StopBits::Two : platform::StopBits::One;
    return s;
}

const char* baud_text(std::uint8_t code) {
    return text_of(kBaudTexts, code);
}
const char* data_bits_text(std::uint8_t code) {
    return text_of(kDataBitsTexts, code);
}
const char* parity_text(std::uint8_t code) {
    return text_of(kParityTexts, code);
}
const char* stop_bits_text(std::uint8_t code) {
    return text_of(kStopBitsTexts, code);
}

std::string port_line_text(int com, const LineCodes& c) {
    char text[64];
    std::snprintf(text, sizeof text, "COM%d %s, %s-%s-%s", com, baud_text(c.baud),
                  data_bits_text(c.data_bits), parity_text(c.parity), stop_bits_text(c.stop_bits));
    return text;
}

void raise_stop_signal() {
    g_stop_signal = true;
}
void lower_stop_signal() {
    g_stop_signal = false;
}
bool stop_signal_raised() {
    return g_stop_signal;
}

std::int64_t link_now_ms() {
    return g_clock_ms();
}

void set_link_clock(std::int64_t (*clock_ms)()) {
    g_clock_ms = clock_ms != nullptr ? clock_ms : &steady_ms;
}

rx::LineSetting rx_line(const platform::LineSettings& l) {
    const char parity = l.parity == platform::Parity::None   ? 'N'
                        : l.parity == platform::Parity::Even ? 'E'
                                                             : 'O';
    return {l.baud, static_cast<std::uint8_t>(l.data_bits), parity,
            static_cast<std::uint8_t>(l.stop_bits == platform::StopBits::Two ? 2 : 1)};
}

const char* link_state_text(const PortRecord& rec) {
    if (rec.open)
        return rec.device.gone() ? "gone" : "open";
    switch (rec.trouble.err) {
    case EBUSY:
    case EWOULDBLOCK: return "held by another program";
    case EACCES:
    case EPERM: return "no permission";
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO: return rec.counters.opened_ms != rx::kNever ? "gone" : "closed";
    default: return "closed";
    }
}

rx::Diagnosis link_diagnosis(const PortRecord& rec, std::int64_t now_ms) {
    if (!rec.open || rec.device.gone())
        return {};
    char name[16];
    std::snprintf(name, sizeof name, "COM%d", rec.port_index + 1);
    return rx::diagnose(name, rec.counters, rx_line(rec.device.line()), true, now_ms);
}

bool probe_port(const PortTable& t, int index) {
    if (index < 0 || index >= kPortCount)
        return false;
    if (link_live(t.port[static_cast<std::size_t>(index)]))
        return false;
    return platform::port_device(t.map, index + 1) != nullptr;
}

bool link_live(const PortRecord& rec) {
    return rec.open && !rec.device.gone();
}

int link_open(PortRecord& rec, const char* device, int index) {
    rec.read_position = 0;
    rec.bytes_remaining = 0;
    rec.collector.length = 0;
    rec.collector.last_length = 0;
    rec.collector.dle_pending = 0;
    rec.monitored = 0;
    rec.activity_previous = 0;
    rec.activity_current = 0;
    rec.gone_reported = false;
    rec.trouble = {};
    // The device's open sets raw mode and 9600 8-O-1 and raises DTR and RTS.
    if (rec.device.open(device, line_settings(k9600_8O1)) != 0) {
        rec.trouble = rec.device.error();
        rec.open = 0;
        return -1;
    }
    rec.open = 1;
    rec.port_index = index;
    rec.in_frame = false;
    rx::count_open(rec.counters, link_now_ms());
    return 0;
}

int link_configure(platform::Line& dev, std::uint32_t baud, int data_bits, platform::Parity parity,
                   platform::StopBits stop_bits) {
    return dev.configure(platform::LineSettings{baud, data_bits, parity, stop_bits});
}

int link_close(PortRecord& rec) {
    rec.open = 0;
    rec.monitored = 0;
    rec.activity_previous = 0;
    rec.activity_current = 0;
    // Closed for good: the lines drop, as a port the program lets go of should.
    rec.device.close(platform::ModemLines::Drop);
    return 0;
}

namespace {
// A terminal's line discipline holds 4095 bytes in raw mode; what arrives beyond waits in the
// driver and moves up once a read makes room, on a kernel worker a few microseconds later.
constexpr std::size_t kLineBufferBytes = 4095;
constexpr int kRefillWaitMs = 1;
} // namespace

int link_drain(PortRecord& rec, const PacketHandler& handler, bool stop_on_signal) {
    if (!rec.open)
        return 0;
    rec.device.service(); // queued frames leave before new ones can be answered
    // Until the line would block, so a fast port (230400 baud, a network port) is not capped
    // at one buffer per tick; the budget keeps one flooding port from starving the others.
    bool refill_pending = false;
    for (std::size_t budget = kDrainBudgetBytes; budget > 0;) {
        long queued = rec.device.queued_input();
        if (queued == 0 && budget < kDrainBudgetBytes && refill_pending) {
            // The kernel's line buffer was full: the rest follows moments after the read.
            pollfd p{rec.device.fd(), POLLIN, 0};
            if (::poll(&p, 1, kRefillWaitMs) > 0)
                queued = rec.device.queued_input();
        }
        if (queued <= 0) {
            if (queued < 0)
                rec.trouble = rec.device.error();
            return 0;
        }
        const long n = rec.device.read(std::span<std::uint8_t>(
            rec.read_buf.data(), std::min<std::size_t>(budget, rec.read_buf.size())));
        if (n <= 0) {
            if (n < 0)
                rec.trouble = rec.device.error();
            return 0;
        }
        budget -= std::min<std::size_t>(budget, static_cast<std::size_t>(n));
        refill_pending = static_cast<std::size_t>(n) >= kLineBufferBytes;
        rx::count_bytes_in(rec.counters, static_cast<std::uint64_t>(n), link_now_ms());
        link_parse(rec, static_cast<std::uint32_t>(n), handler, stop_on_signal);
        if (stop_on_signal && g_stop_signal)
            return 0;
        if (!rec.open)
            return 0; // a handler closed the port
    }
    return 0;
}

void link_parse(PortRecord& rec, std::uint32_t n, const PacketHandler& handler,
                bool stop_on_signal) {
    // The monitor's hottest loop: inside a frame the collector takes whole runs up to the next
    // packet's end; only bytes between frames go one by one, to be counted as garbage.
    std::uint32_t remaining = std::min<std::uint32_t>(n, kReadBufBytes);
    std::uint32_t pos = 0;
    std::uint64_t garbage = 0, packets = 0;
    bool in_frame = rec.in_frame;
    const auto deliver = [&] {
        rec.read_position = static_cast<std::int32_t>(pos);
        rec.bytes_remaining = remaining;
        if (handler)
            handler(rec);
    };
    while (remaining > 0 && !(stop_on_signal && g_stop_signal)) {
        if (in_frame) {
            bool completed = false;
            const auto used = static_cast<std::uint32_t>(korb::collect_span(
                rec.collector, std::span<const std::uint8_t>(rec.read_buf.data() + pos, remaining),
                completed));
            pos += used;
            remaining -= used;
            if (completed) {
                // The collector abandons a frame at its size limit and clears the identifier;
                // the frame's own DLE ETX then ends the rest.
                if (rec.collector.code == 0)
                    rx::count_frame_cut(rec.counters);
                else
                    ++packets;
                in_frame = false;
                deliver();
            }
            continue;
        }
        const std::uint8_t b = rec.read_buf[pos];
        ++pos;
        --remaining;
        const bool after_dle = rec.collector.dle_pending != 0;
        if (korb::collect_byte(rec.collector, b) == 1) {
            garbage += 2; // a lone DLE ETX
            deliver();
        } else if (after_dle && b != korb::DLE) {
            in_frame = true; // DLE and identifier: a frame begins
        } else if (after_dle || b != korb::DLE) {
            garbage += after_dle ? 2 : 1; // a doubled DLE outside a frame is no data either
        }
    }
    rec.in_frame = in_frame;
    rec.bytes_remaining = remaining;
    rx::count_garbage(rec.counters, garbage);
    if (packets > 0) {
        rx::count_packet(rec.counters, link_now_ms());
        rec.counters.packets += packets - 1;
    }
    rec.read_position = 0;
}

int write_packet(PortRecord& rec, std::span<const std::uint8_t> bytes) {
    korb::FrameBuffer frame{};
    const std::size_t n = korb::frame_packet(bytes, frame);
    if (n == 0)
        return -1;
    if (rec.device.write_frame(std::span<const std::uint8_t>(frame.data(), n)) != 0) {
        rec.trouble = rec.device.error();
        if (rec.trouble.err == ENOBUFS || rec.trouble.err == EMSGSIZE)
            rx::count_dropped_frame(rec.counters, link_now_ms());
        return -1;
    }
    rx::count_bytes_out(rec.counters, n);
    rx::count_write_queue(rec.counters, static_cast<std::uint32_t>(rec.device.queued_output()));
    return 0;
}

int open_port(PortTable& t, int index) {
    if (!probe_port(t, index)) {
        if (index >= 0 && index < kPortCount && !t.port[static_cast<std::size_t>(index)].open)
            t.port[static_cast<std::size_t>(index)].trouble = {ENOENT, platform::SerialOp::Open};
        return -1;
    }
    PortRecord& rec = t.port[static_cast<std::size_t>(index)];
    if (rec.open) // its line vanished: what is left of it goes first
        link_close(rec);
    if (link_open(rec, platform::port_device(t.map, index + 1), index) != 0)
        return -1;
    rec.detection_countdown = 9;
    return 0;
}

const char* link_trouble_text(const PortTable& t, int index, std::span<char> out) {
    if (out.empty())
        return "";
    out[0] = '\0';
    if (index < 0 || index >= kPortCount)
        return out.data();
    const char* dev = platform::port_device(t.map, index + 1);
    if (dev == nullptr)
        return platform::port_no_device_message(t.map, index + 1, out);
    const PortRecord& rec = t.port[static_cast<std::size_t>(index)];
    if (rec.open && rec.trouble.err == 0) {
        std::snprintf(out.data(), out.size(), "%s: already open in this program", dev);
        return out.data();
    }
    // A network line names host, port and cause in its own words.
    if (platform::port_scheme(dev) != platform::PortScheme::Device && rec.trouble.err != 0 &&
        rec.device.error() == rec.trouble)
        return rec.device.error_message(out);
    return platform::serial_error_message(rec.trouble, dev, out);
}

bool take_link_gone(PortTable& t, int index, std::span<char> out) {
    if (index < 0 || index >= kPortCount)
        return false;
    PortRecord& rec = t.port[static_cast<std::size_t>(index)];
    if (!rec.open || rec.gone_reported || !rec.device.gone())
        return false;
    rec.gone_reported = true;
    rec.trouble = rec.device.error();
    link_trouble_text(t, index, out);
    return true;
}

} // namespace watch
