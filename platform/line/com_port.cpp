// COM-port-control settings: encoding, acknowledgement checks and server answers.
#include "platform/line/com_port.h"

#include <algorithm>

namespace platform::telnet {

namespace {

// Translates line settings to and from the byte values of COM-port-control messages, for both ends
// of a connection. The client side turns settings into a batch of four requests, and a checker
// compares each answer with the value asked for, until the four match, one differs or the deadline
// passes. The server side reads one request into a wanted line and, once the caller has settled
// which line is in force, answers with that line's values. Both encode through setting_value(), so
// a setting not taken shows as a differing value.
std::uint8_t parity_code(Parity p) {
    return p == Parity::None ? 1 : p == Parity::Odd ? 2 : 3;
}

std::uint8_t stop_code(StopBits s) {
    return s == StopBits::One ? 1 : 2;
}

std::array<std::uint8_t, 4> baud_bytes(std::uint32_t b) {
    // Most significant byte first: 9600 is 0x2580 and goes out as 0, 0, 37, 128.
    return {static_cast<std::uint8_t>(b >> 24), static_cast<std::uint8_t>(b >> 16),
            static_cast<std::uint8_t>(b >> 8), static_cast<std::uint8_t>(b)};
}

// The value a SET-* code carries for line; returns its size.
std::size_t setting_value(std::uint8_t code, const LineSettings& line,
                          std::array<std::uint8_t, 4>& v) {
    // Only the bytes counted by the returned size are written; a code without a line setting gives
    // 0 and leaves v alone.
    switch (code) {
    case kSetBaudrate: v = baud_bytes(line.baud); return 4;
    case kSetDatasize: v[0] = static_cast<std::uint8_t>(line.data_bits); return 1;
    case kSetParity: v[0] = parity_code(line.parity); return 1;
    case kSetStopsize: v[0] = stop_code(line.stop_bits); return 1;
    default: return 0;
    }
}

std::string value_text(std::uint8_t code, std::span<const std::uint8_t> v) {
    if (code == kSetBaudrate && v.size() == 4)
        return std::to_string((std::uint32_t{v[0]} << 24) | (std::uint32_t{v[1]} << 16) |
                              (std::uint32_t{v[2]} << 8) | v[3]) +
               " bit/s";
    if (v.size() != 1)
        return "a malformed value";
    if (code == kSetParity) {
        // Indexed by the value on the wire; mark and space are there for a peer's answer, since
        // parity_code() yields only 1 to 3.
        static const char* const names[] = {"?", "none", "odd", "even", "mark", "space"};
        return v[0] <= 5 ? names[v[0]] : "parity " + std::to_string(v[0]);
    }
    if (code == kSetStopsize)
        return v[0] == 3 ? "1.5 stop bits" : std::to_string(v[0]) + " stop bits";
    return std::to_string(v[0]) + " data bits";
}

} // namespace

std::string code_name(std::uint8_t code) {
    switch (code) {
    case kSetBaudrate: return "SET-BAUDRATE";
    case kSetDatasize: return "SET-DATASIZE";
    case kSetParity: return "SET-PARITY";
    case kSetStopsize: return "SET-STOPSIZE";
    case kSetControl: return "SET-CONTROL";
    case kPurgeData: return "PURGE-DATA";
    default: return "code " + std::to_string(code);
    }
}

void line_requests(const LineSettings& line, bool purge, std::vector<std::uint8_t>& out) {
    std::array<std::uint8_t, 4> v{};
    // Relies on the four SET-* codes being consecutive, with baud rate first and stop size last.
    for (std::uint8_t code = kSetBaudrate; code <= kSetStopsize; ++code)
        com_port(code, std::span(v.data(), setting_value(code, line, v)), out);
    if (purge) {
        const std::uint8_t both[1] = {3};
        com_port(kPurgeData, both, out);
    }
}

AckCheck::AckCheck(const LineSettings& line, long long deadline_ms)
    : state_(State::Waiting), line_(line), deadline_ms_(deadline_ms) {}

AckCheck::State AckCheck::on_message(const ComPortMessage& m) {
    // Acknowledgements carry the request's code plus kServerOffset, so only the four SET-* answers
    // pass; once Done or Refused, later messages change nothing.
    if (state_ != State::Waiting || m.code <= kServerOffset + 0 ||
        m.code > kServerOffset + kSetStopsize)
        return state_;
    const std::uint8_t code = static_cast<std::uint8_t>(m.code - kServerOffset);
    std::array<std::uint8_t, 4> want{};
    const std::size_t n = setting_value(code, line_, want);
    const auto got = m.bytes();
    // The first differing length or byte settles the batch as refused, without waiting for the
    // other answers.
    if (got.size() != n || !std::equal(got.begin(), got.end(), want.begin())) {
        state_ = State::Refused;
        why_ = code_name(code) + ": asked for " + value_text(code, std::span(want.data(), n)) +
               ", the server kept " + value_text(code, got);
        return state_;
    }
    // Answers may come in any order, and a repeated one only sets the same flag again.
    acked_[code] = true;
    if (acked_[1] && acked_[2] && acked_[3] && acked_[4])
        state_ = State::Done;
    return state_;
}

AckCheck::State AckCheck::on_time(long long now_ms) {
    if (state_ != State::Waiting || now_ms < deadline_ms_)
        return state_;
    // The first setting without an answer is the one named; while Waiting there is at least one,
    // since the fourth matching answer makes it Done.
    for (std::uint8_t code = kSetBaudrate; code <= kSetStopsize; ++code)
        if (!acked_[code]) {
            state_ = State::Refused;
            unanswered_ = true;
            why_ = "no answer to " + code_name(code) + " within " +
                   std::to_string(kAckTimeoutMs / 1000) + " s";
            break;
        }
    return state_;
}

Request read_request(const ComPortMessage& m, const LineSettings& current, LineSettings& wanted) {
    wanted = current;
    const auto v = m.bytes();
    switch (m.code) {
    case kSetBaudrate: {
        if (v.size() != 4)
            return Request::Line;
        // Big-endian, as baud_bytes() writes it: 0, 1, 194, 0 is 115200.
        const std::uint32_t b = (std::uint32_t{v[0]} << 24) | (std::uint32_t{v[1]} << 16) |
                                (std::uint32_t{v[2]} << 8) | v[3];
        if (b == 0)
            return Request::Query;
        wanted.baud = b;
        return Request::Line;
    }
    case kSetDatasize:
    case kSetParity:
    case kSetStopsize:
        if (v.size() != 1)
            return Request::Line;
        if (v[0] == 0)
            return Request::Query;
        // A value outside these ranges, such as parity 4 (mark), matches no branch and leaves
        // wanted as current.
        if (m.code == kSetDatasize && v[0] >= 5 && v[0] <= 8)
            wanted.data_bits = v[0];
        else if (m.code == kSetParity && v[0] >= 1 && v[0] <= 3)
            wanted.parity = v[0] == 1 ? Parity::None : v[0] == 2 ? Parity::Odd : Parity::Even;
        else if (m.code == kSetStopsize && (v[0] == 1 || v[0] == 2))
            wanted.stop_bits = v[0] == 1 ? StopBits::One : StopBits::Two;
        return Request::Line;
    case kSetControl: return Request::Control;
    case kPurgeData: return Request::Purge;
    case 8:  // SET-LINESTATE-MASK
    case 9:  // SET-MODEMSTATE-MASK
    case 10: // FLOWCONTROL-SUSPEND
    case 11: // FLOWCONTROL-RESUME
        return Request::Other;
    default: return Request::None;
    }
}

void answer_request(const ComPortMessage& m, const LineSettings& line,
                    std::vector<std::uint8_t>& out) {
    const std::uint8_t ack = static_cast<std::uint8_t>(m.code + kServerOffset);
    std::array<std::uint8_t, 4> v{};
    if (m.code >= kSetBaudrate && m.code <= kSetStopsize) {
        // The value comes from the line in force, not from the request, so a refused change is
        // answered with the old setting.
        com_port(ack, std::span(v.data(), setting_value(m.code, line, v)), out);
        return;
    }
    if (m.code == kSetControl) {
        // No flow control, and DTR and RTS stay raised: asking for anything else gets the
        // state kept, which the client reads as a refusal.
        std::uint8_t kept = 1;
        if (m.size == 1 && (m.value[0] == 7 || m.value[0] == 8 || m.value[0] == 9))
            kept = 8; // DTR query / on / off
        else if (m.size == 1 && (m.value[0] == 10 || m.value[0] == 11 || m.value[0] == 12))
            kept = 11; // RTS query / on / off
        const std::uint8_t k[1] = {kept};
        com_port(ack, k, out);
        return;
    }
    com_port(ack, m.bytes(), out);
}

} // namespace platform::telnet
