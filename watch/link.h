// The serial link of the monitor: one record per COM port, opening, line set-up, draining
// received bytes into packets, and queued frame writes.
#pragma once

#include "korb/k_frame.h"
#include "platform/line/line.h"
#include "platform/ports/port_map.h"
#include "platform/ports/port_url.h"
#include "rx/link_health.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace watch {

inline constexpr int kPortCount = 16;
inline constexpr std::size_t kReadBufBytes = 8192;
// What one drain reads at most from a port: 320 KB/s at the monitor's five ticks a second.
inline constexpr std::size_t kDrainBudgetBytes = 8 * kReadBufBytes;
inline constexpr std::size_t kLinkMessageBytes = 320;

// Line-setting codes (baud 0..9, data bits 0..3, parity 0..2, stop bits 0..1).
struct LineCodes {
    std::uint8_t baud = 7;      // 9600
    std::uint8_t data_bits = 3; // 8
    std::uint8_t parity = 1;    // odd
    std::uint8_t stop_bits = 0; // one
    bool operator==(const LineCodes&) const = default;
};
inline constexpr LineCodes k9600_8O1{};

// Plain line values of the codes; out-of-range codes fall back to 9600 8-O-1 values.
platform::LineSettings line_settings(const LineCodes& c);
// Texts of the codes: "110".."38400" ("0000" for code 0), "5".."8", "N"/"O"/"E", "1"/"2".
const char* baud_text(std::uint8_t code);
const char* data_bits_text(std::uint8_t code);
const char* parity_text(std::uint8_t code);
const char* stop_bits_text(std::uint8_t code);
// The status bar's one form of a port and its line: "COM3 9600, 8-O-1".
std::string port_line_text(int com, const LineCodes& c);

struct PortRecord {
    // Link.
    std::int32_t read_position = 0;
    std::uint32_t bytes_remaining = 0;
    korb::FrameCollector collector; // DLE pending, packet length, identifier, last length
    std::uint8_t open = 0;
    std::uint8_t activity_previous = 0;
    std::uint8_t activity_current = 0;
    std::uint8_t monitored = 0;
    std::int32_t port_index = 0;
    platform::Line device;
    std::array<std::uint8_t, kReadBufBytes> read_buf{};

    // Port manager.
    std::int32_t detection_countdown = 0;
    LineCodes line{}; // believed to be in force on the PC side

    // Why the last open failed, or why the device fell silent; gone_reported keeps the
    // silent case to one notice.
    platform::SerialError trouble{};
    bool gone_reported = false;

    // Link health: written where bytes are read, parsed and written, read by the UI thread.
    rx::LinkCounters counters{};
    bool in_frame = false; // a DLE and identifier were seen and the frame has not ended
};

// The 16 ports and the COM-number map that names their devices.
struct PortTable {
    std::array<PortRecord, kPortCount> port{};
    platform::PortMap map{};

    PortTable() {
        for (int i = 0; i < kPortCount; ++i)
            port[static_cast<std::size_t>(i)].port_index = i;
    }
};

// Host monotonic milliseconds of the counters; tests put in their own clock (null: the
// steady clock again).
std::int64_t link_now_ms();
void set_link_clock(std::int64_t (*clock_ms)());

// The line the device was last set to, as the diagnosis names it.
rx::LineSetting rx_line(const platform::LineSettings& l);

// How the port stands for the ports window: "closed", "open", "gone", "held by another
// program" or "no permission".
const char* link_state_text(const PortRecord& rec);

// The counters' diagnosis of an open port ("COM4: silent for 30 s"); empty when healthy or
// closed.
rx::Diagnosis link_diagnosis(const PortRecord& rec, std::int64_t now_ms);

// The program-wide stop signal of the request-and-wait loops: raised by a handler that caught
// the packet it waited for, lowered by the loop.
void raise_stop_signal();
void lower_stop_signal();
bool stop_signal_raised();

using PacketHandler = std::function<void(PortRecord&)>;

// False when the port cannot be opened: out of range, open here and live, or no device known
// for it. It never opens the device (that would pulse the line of a receiver already on it);
// the one open of link_open is the real test, and its failure the failed probe.
bool probe_port(const PortTable& t, int index);

// Resets the collector and flags, opens the device exclusively at 9600 8-O-1 with DTR and RTS
// on. 0, or -1 with the reason in rec.trouble.
int link_open(PortRecord& rec, const char* device, int index);

// Sets the line of an open device. 0, or -1 (the line keeps what it had).
int link_configure(platform::Line& dev, std::uint32_t baud, int data_bits, platform::Parity parity,
                   platform::StopBits stop_bits);

// Closes the device; clears open, monitored and activity. The collector is left as it is.
int link_close(PortRecord& rec);

// Open and its line still there. A port whose line vanished counts as closed for every port
// command: open_port closes what is left of it and opens the path afresh.
bool link_live(const PortRecord& rec);

// Finishes queued output, then reads what has arrived, buffer by buffer until the line would
// block or kDrainBudgetBytes are read, and calls the handler once per completed packet. With
// stop_on_signal, parsing ends once the stop signal is raised, the rest of that read is
// discarded and nothing more is read. Always 0.
int link_drain(PortRecord& rec, const PacketHandler& handler, bool stop_on_signal);

// The parsing half of link_drain: the first n bytes of the read buffer.
void link_parse(PortRecord& rec, std::uint32_t n, const PacketHandler& handler,
                bool stop_on_signal);

// Frames the bytes (identifier first) and hands the frame to the device, which finishes a
// partial write in order before anything else; beyond its 64 KiB bound whole frames are
// dropped and counted. 0, or -1 when the frame was not taken.
int write_packet(PortRecord& rec, std::span<const std::uint8_t> bytes);

// probe_port, then link_open with the device of COM(index + 1); on success the detection
// countdown is 9. 0 or -1 (reason in the record's trouble).
int open_port(PortTable& t, int index);

// "<device>: <cause>" for the record's trouble, or the port map's "no device" text when the
// map assigns none. Returns out.data().
const char* link_trouble_text(const PortTable& t, int index, std::span<char> out);

// Once per silence: true with the text when the port's device went away since it was opened.
bool take_link_gone(PortTable& t, int index, std::span<char> out);

} // namespace watch
