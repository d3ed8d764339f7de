// The COM-port-control messages that carry a line's settings: the client's requests and the
// check of their acknowledgements, the server's reading of requests and its answers.
#pragma once

#include "platform/line/telnet.h"
#include "platform/serial/serial_line.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::telnet {

// How long a client waits for the server to acknowledge its settings.
inline constexpr int kAckTimeoutMs = 2000;

// Appends SET-BAUDRATE, SET-DATASIZE, SET-PARITY and SET-STOPSIZE for line (that order), then
// PURGE-DATA both ways when purge is set.
void line_requests(const LineSettings& line, bool purge, std::vector<std::uint8_t>& out);

// Follows the acknowledgements of one line_requests() batch.
class AckCheck {
public:
    AckCheck() = default;
    AckCheck(const LineSettings& line, long long deadline_ms);

    enum class State : std::uint8_t { Idle, Waiting, Done, Refused };
    State state() const { return state_; }
    // Takes a received message; acknowledgements of other codes and notifications are ignored.
    State on_message(const ComPortMessage& m);
    // Past the deadline a missing acknowledgement makes the batch refused.
    State on_time(long long now_ms);
    // Why the batch was refused: "SET-PARITY: the server kept none", "no answer to SET-BAUDRATE
    // within 2 s".
    const std::string& why() const { return why_; }
    // Refused because the deadline passed with a setting unanswered (not kept otherwise).
    bool unanswered() const { return unanswered_; }

private:
    State state_ = State::Idle;
    LineSettings line_{};
    long long deadline_ms_ = 0;
    std::array<bool, 5> acked_{}; // index = SET-* code
    std::string why_;
    bool unanswered_ = false;
};

// What a client's message asks of the server.
enum class Request : std::uint8_t {
    None,    // nothing to do (a notification, or an acknowledgement code from a confused peer)
    Line,    // a SET-* code with a value: wanted holds the line it asks for
    Query,   // a SET-* code with value 0: answer with the current setting
    Control, // SET-CONTROL
    Purge,   // PURGE-DATA
    Other,   // another known code (masks, suspend, resume): acknowledged as it came
};

// Reads m against the current line. For Line, wanted = current with the one setting changed;
// a value the line cannot take (mark/space parity, 1.5 stop bits, a data size out of 5..8,
// baud 0 handled as Query) gives Line with wanted == current, so the answer shows it kept.
Request read_request(const ComPortMessage& m, const LineSettings& current, LineSettings& wanted);

// Appends the acknowledgement of m given the line in force after it.
void answer_request(const ComPortMessage& m, const LineSettings& line,
                    std::vector<std::uint8_t>& out);

// "SET-BAUDRATE" for a code, "code 99" for one we do not know.
std::string code_name(std::uint8_t code);

} // namespace platform::telnet
