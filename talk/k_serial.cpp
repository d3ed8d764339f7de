// The console serial driver on a termios device.
#include "k_serial.h"

#include "korb/k_frame.h"
#include "platform/line/line.h"
#include "platform/ports/port_map.h"
#include "platform/serial/serial_error.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <span>
#include <sys/eventfd.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace talk {
namespace {

// The ring holds at most 1023 unread bytes: full when advancing lastptr would meet firstptr.
constexpr std::size_t kRingSize = 1024;
struct SioBuf {
    std::atomic<std::size_t> firstptr{0}; // oldest unread byte; advanced by get_char only
    std::atomic<std::size_t> lastptr{0};  // next free slot; advanced by the reader only
    std::array<std::uint8_t, kRingSize> msgbuf{};
};

SioBuf siobuf;
platform::Line device;
std::thread reader;
// Both counters: stop_fd ends the reader's wait, wake_fd tells the main loop that bytes (or the
// line's end) arrived. Created once, kept for the run.
const int stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
int open_port = 0; // 0 = closed
SetupErrorHook setup_error_hook = nullptr;
std::array<char, 320> gone_message{};
std::atomic<bool> gone_pending{false};
constexpr int kPutTimeoutMs = 2000;

// Port paths come from the environment and files: their control bytes (and anything outside
// ASCII) are shown as \xNN, so that a path cannot steer the terminal it is reported on.
// With keep_lines, line feeds stay (they separate messages that were escaped one by one).
void escape_controls(std::span<char> text, bool keep_lines = false) {
    std::array<char, 1024> out{};
    std::size_t n = 0;
    for (const char* p = text.data(); *p != '\0' && n + 5 < out.size(); ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if ((c < 0x20 && !(keep_lines && c == '\n')) || c >= 0x7F)
            n += static_cast<std::size_t>(std::snprintf(out.data() + n, 5, "\\x%02X", c));
        else
            out[n++] = static_cast<char>(c);
    }
    std::snprintf(text.data(), text.size(), "%s", out.data());
}

[[noreturn]] void setup_error(const char* text, const char* cause) {
    closeserial();
    if (setup_error_hook)
        setup_error_hook();
    std::fputs(text, stderr);
    if (cause != nullptr && cause[0] != '\0') {
        std::array<char, 1024> shown{};
        std::snprintf(shown.data(), shown.size(), "%s", cause);
        escape_controls(shown, true);
        std::fprintf(stderr, "%s\n", shown.data());
    }
    std::fflush(stderr);
    std::exit(1);
}

void store_byte(std::uint8_t b) {
    const std::size_t last = siobuf.lastptr.load(std::memory_order_relaxed);
    const std::size_t next = (last + 1) % kRingSize;
    if (next == siobuf.firstptr.load(std::memory_order_acquire))
        return; // full: the newest byte is dropped, the unread ones stay
    siobuf.msgbuf[last] = b;
    siobuf.lastptr.store(next, std::memory_order_release);
}

void signal_fd(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

void clear_fd(int fd) {
    std::uint64_t count;
    [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof count);
}

// Sleeps in poll until the line has bytes, hangs up, or closeserial asks the reader to stop.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

rx::LinkCounters counters;
korb::KORBPKT counted{}; // the reader's own parse, for the packet and garbage counts

void count_received(std::span<const std::uint8_t> bytes) {
    const std::int64_t now = now_ms();
    rx::count_bytes_in(counters, bytes.size(), now);
    std::uint64_t garbage = 0;
    while (!bytes.empty()) {
        // Garbage is a byte the parser meets idle and leaves idle: each byte outside packets
        // but one that ends a lead DLE or an abandoned packet. So a run's first byte counts
        // only after another outside byte, or first in the bytes while the parser is idle.
        const bool idle =
            counted.status == korb::ParseIdle || counted.status == korb::ParseComplete;
        const std::uint8_t* idle_at = idle ? bytes.data() : nullptr;
        const std::size_t used =
            korb::korb_input_span(counted, bytes, [&](std::span<const std::uint8_t> run) {
                garbage += run.size() - (run.data() == idle_at ? 0 : 1);
                idle_at = run.data() + run.size();
            });
        if (counted.status == korb::ParseComplete)
            rx::count_packet(counters, now);
        bytes = bytes.subspan(used);
    }
    rx::count_garbage(counters, garbage);
}

void read_loop() {
    std::array<std::uint8_t, 256> buf;
    for (;;) {
        pollfd fds[2] = {{device.fd(), POLLIN, 0}, {stop_fd, POLLIN, 0}};
        // A network line may hold input it read while waiting for its server's answers.
        if (device.scheme() != platform::PortScheme::Device && device.queued_input() > 0)
            fds[0].revents = POLLIN;
        else if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents == 0)
            continue;
        long n = device.read(buf);
        // A hang-up with nothing left to read: the wait says so as an error.
        if (n == 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            n = device.wait_readable(0) > 0 ? 0 : -1;
        if (n < 0) {
            // The line went away: stop reading (no spinning) and say why once.
            if (device.gone()) {
                device.error_message(gone_message);
                escape_controls(gone_message);
                gone_pending.store(true);
            }
            signal_fd(wake_fd);
            return;
        }
        // Counted before the bytes reach the ring, so a reader of the ring sees them counted.
        count_received(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)));
        for (long i = 0; i < n; ++i)
            store_byte(buf[static_cast<std::size_t>(i)]);
        if (n > 0)
            signal_fd(wake_fd);
    }
}

// How long the console waits for a network port's server before it gives up.
constexpr int kConnectTimeoutMs = 5000;

} // namespace

void set_setup_error_hook(SetupErrorHook hook) {
    setup_error_hook = hook;
}

void closeserial() {
    if (reader.joinable()) {
        signal_fd(stop_fd);
        reader.join();
        clear_fd(stop_fd);
    }
    if (open_port != 0)
        device.close(platform::ModemLines::Drop);
    open_port = 0;
    siobuf.firstptr.store(0);
    siobuf.lastptr.store(0);
}

void initsio(const PORT_DEF* p) {
    closeserial();
    if (p->port != 1 && p->port != 2)
        setup_error("Serial Port setup error 1.\n", nullptr);

    // The port map stands where the BIOS data area told the port's address.
    static platform::PortMap map;
    platform::load_port_map(platform::system_port_sources(), map);
    const char* path = platform::port_device(map, p->port);
    if (path == nullptr) {
        // What the map refused (a path too long, a malformed entry) is the real cause.
        std::array<char, 1024> why{};
        std::size_t n = 0;
        for (int i = 0; i < map.message_count && n + 1 < why.size(); ++i) {
            std::array<char, platform::kPortMessageBytes> one = map.messages[i];
            escape_controls(one);
            n += static_cast<std::size_t>(
                std::snprintf(why.data() + n, why.size() - n, "%s\n", one.data()));
        }
        if (n < why.size())
            platform::port_no_device_message(map, p->port, std::span(why).subspan(n));
        setup_error("Serial Port setup error: RS232 not found.\n", why.data());
    }

    const unsigned code = static_cast<std::uint16_t>(p->baud_code);
    const std::uint16_t rate = code < 16 ? static_cast<std::uint16_t>(75u << code) : 0;
    char text[96];
    // A rate the line cannot run at is refused as the zero rate is.
    if (rate == 0 || platform::speed_for_baud(115200u / (115200u / rate)) == 0) {
        std::snprintf(text, sizeof text, "Serial Port setup error: baud rate = %d.\n", rate);
        setup_error(text, nullptr);
    }
    if (p->databits + 5 < 5 || p->databits + 5 > 8) {
        std::snprintf(text, sizeof text, "Serial Port setup error: databits = %d.\n",
                      p->databits + 5);
        setup_error(text, nullptr);
    }
    if (p->stopbits + 1 < 1 || p->stopbits + 1 > 2) {
        std::snprintf(text, sizeof text, "Serial Port setup error: stopbits = %d.\n",
                      p->stopbits + 1);
        setup_error(text, nullptr);
    }
    if (p->parity_code != 0 && p->parity_code != 8 && p->parity_code != 24) {
        std::snprintf(text, sizeof text, "Serial Port setup error: parity = %d.\n", p->parity_code);
        setup_error(text, nullptr);
    }

    platform::LineSettings line;
    line.baud = 115200u / (115200u / rate);
    line.data_bits = p->databits + 5;
    line.parity = p->parity_code == 8    ? platform::Parity::Odd
                  : p->parity_code == 24 ? platform::Parity::Even
                                         : platform::Parity::None;
    line.stop_bits = p->stopbits ? platform::StopBits::Two : platform::StopBits::One;
    if (device.open(path, line) != 0 || device.wait_connected(kConnectTimeoutMs) != 0) {
        std::array<char, 320> why{};
        if (!device.gone() && device.error().err == 0)
            std::snprintf(why.data(), why.size(), "%s: no connection within %d s", path,
                          kConnectTimeoutMs / 1000);
        else
            device.error_message(why);
        setup_error("Serial Port setup error: RS232 not found.\n", why.data());
    }
    // Over COM-port control the server must take the line, as a local device must.
    if (device.scheme() == platform::PortScheme::Rfc2217 && device.configure(line) != 0) {
        std::array<char, 320> why{};
        setup_error("Serial Port setup error: line settings refused.\n", device.error_message(why));
    }
    open_port = p->port;
    counted = {};
    rx::count_open(counters, now_ms());
    gone_pending.store(false);
    reader = std::thread(read_loop);
}

namespace {

void start_reader() {
    reader = std::thread(read_loop);
}

void stop_reader() {
    if (!reader.joinable())
        return;
    signal_fd(stop_fd);
    reader.join();
    clear_fd(stop_fd);
}

} // namespace

int set_line(const platform::LineSettings& line) {
    if (open_port == 0)
        return -1;
    // The device's line must not change under its reader.
    stop_reader();
    const int r = device.configure(line);
    ::tcflush(device.fd(), TCIFLUSH);
    siobuf.firstptr.store(0);
    siobuf.lastptr.store(0);
    start_reader();
    return r;
}

int get_char(int port) {
    if (port > 2)
        return -1;
    const std::size_t first = siobuf.firstptr.load(std::memory_order_relaxed);
    if (first == siobuf.lastptr.load(std::memory_order_acquire))
        return -1;
    const int b = siobuf.msgbuf[first];
    siobuf.firstptr.store((first + 1) % kRingSize, std::memory_order_release);
    return b;
}

std::span<const std::uint8_t> peek_chars(int port) {
    if (port > 2)
        return {};
    const std::size_t first = siobuf.firstptr.load(std::memory_order_relaxed);
    const std::size_t last = siobuf.lastptr.load(std::memory_order_acquire);
    const std::size_t end = last >= first ? last : kRingSize; // the rest after the wrap
    return {siobuf.msgbuf.data() + first, end - first};
}

void take_chars(std::size_t n) {
    const std::size_t first = siobuf.firstptr.load(std::memory_order_relaxed);
    siobuf.firstptr.store((first + n) % kRingSize, std::memory_order_release);
}

int put_char(int port, std::uint8_t byte) {
    if ((port != 1 && port != 2) || open_port == 0)
        return -1;
    if (device.put_byte(byte, kPutTimeoutMs) != 0)
        return -1;
    rx::count_bytes_out(counters, 1);
    return 0;
}

bool port_line_fixed() {
    return open_port != 0 && !device.can_set_line();
}

const rx::LinkCounters& link_counters() {
    return counters;
}

namespace {

rx::Diagnosis diagnosis_now() {
    if (open_port == 0)
        return {};
    char name[16];
    std::snprintf(name, sizeof name, "COM%d", open_port);
    const platform::LineSettings& l = device.line();
    const rx::LineSetting line{
        l.baud, static_cast<std::uint8_t>(l.data_bits),
        l.parity == platform::Parity::None   ? 'N'
        : l.parity == platform::Parity::Even ? 'E'
                                             : 'O',
        static_cast<std::uint8_t>(l.stop_bits == platform::StopBits::Two ? 2 : 1)};
    return rx::diagnose(name, counters, line, !device.gone(), now_ms());
}

rx::Diagnosis::Kind shown_kind = rx::Diagnosis::Kind::Healthy;
std::string shown_text;

} // namespace

std::string link_diagnosis_text() {
    return diagnosis_now().text;
}

const char* take_link_diagnosis() {
    rx::Diagnosis d = diagnosis_now();
    if (d.kind == shown_kind)
        return nullptr;
    shown_kind = d.kind;
    if (d.kind == rx::Diagnosis::Kind::Healthy)
        return nullptr;
    // The console's character set has no dash of that length.
    shown_text.clear();
    for (std::size_t i = 0; i < d.text.size(); ++i) {
        if (d.text.compare(i, 3, "\u2014") == 0) {
            shown_text += '-';
            i += 2;
        } else {
            shown_text += d.text[i];
        }
    }
    return shown_text.c_str();
}

int line_wake_fd() {
    return wake_fd;
}

void wake_main_loop() {
    signal_fd(wake_fd);
}

void clear_main_loop_wake() {
    clear_fd(wake_fd);
}

const char* take_line_gone_message() {
    return gone_pending.exchange(false) ? gone_message.data() : nullptr;
}

int ring_count() {
    const std::size_t first = siobuf.firstptr.load();
    const std::size_t last = siobuf.lastptr.load();
    return static_cast<int>((last + kRingSize - first) % kRingSize);
}

} // namespace talk
