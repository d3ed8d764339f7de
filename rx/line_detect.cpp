// The auto-baud state machine.
#include "rx/line_detect.h"

#include "korb/k_frame.h"
#include "korb/k_report_table.h"

namespace rx {
namespace {

// Finds a receiver's line setting by trying candidates in turn until enough packets decode. The
// driver calls start(), then passes what it reads to feed() and asks poll() what to do next.
// feed() ends the search as Found or gives up a setting on garbage, poll() gives it up on time,
// and both move on through next(). A frame counts only if decodable() can decode it, with NullSink
// discarding the fields.
class NullSink final : public korb::FieldSink {
public:
    void begin_object(std::string_view) override {}
    void end_object() override {}
    void begin_array(std::string_view) override {}
    void end_array() override {}
    void integer(std::string_view, std::int64_t) override {}
    void single(std::string_view, float) override {}
    void real(std::string_view, double) override {}
    void text(std::string_view, std::string_view) override {}
};

// Parity varies fastest, so index 4 is 4800 8-N-1. Six rates by three parities must equal
// kDetectCandidates.
constexpr std::array<LineSetting, kDetectCandidates> make_candidates() {
    constexpr std::uint32_t bauds[] = {9600, 4800, 19200, 38400, 57600, 115200};
    constexpr char parities[] = {'O', 'N', 'E'};
    std::array<LineSetting, kDetectCandidates> out{};
    std::size_t i = 0;
    for (std::uint32_t b : bauds)
        for (char p : parities)
            out[i++] = LineSetting{b, 8, p, 1};
    return out;
}

constexpr auto kCandidates = make_candidates();

} // namespace

const std::array<LineSetting, kDetectCandidates>& detect_candidates() {
    return kCandidates;
}

std::span<const std::uint8_t> LineDetector::probe_bytes() {
    static constexpr std::array<std::uint8_t, 4> kHealthRequest{korb::DLE, 0x26, korb::DLE,
                                                                korb::ETX};
    return kHealthRequest;
}

bool decodable(const korb::KORBPKT& pkt) {
    const korb::ReportRow* row = korb::find_report(pkt);
    if (row == nullptr)
        return false;
    NullSink sink;
    return row->decode(pkt, sink) == 0;
}

void LineDetector::start(std::int64_t now_ms) {
    index_ = 0;
    since_ms_ = now_ms;
    packets_ = 0;
    bytes_ = 0;
    heard_ = false;
    switched_ = false;
    state_ = Action::Listen;
    parser_ = {};
}

void LineDetector::next(std::int64_t now_ms) {
    if (index_ + 1 >= kCandidates.size()) {
        state_ = Action::Failed;
        return;
    }
    ++index_;
    since_ms_ = now_ms;
    packets_ = 0;
    bytes_ = 0;
    parser_ = {}; // a frame begun at the old setting is no frame at the new one
    switched_ = true;
}

void LineDetector::feed(std::span<const std::uint8_t> bytes, std::int64_t now_ms) {
    if (state_ != Action::Listen)
        return;
    for (std::uint8_t b : bytes) {
        heard_ = true;
        ++bytes_;
        korb::korb_input_proc(parser_, b);
        if (parser_.status == korb::ParseComplete && decodable(parser_) &&
            ++packets_ >= limits_.packets_needed) {
            state_ = Action::Found;
            return;
        }
    }
    // Checked after the loop, so no chunk is split between two settings. A single decoded packet
    // turns this exit off and leaves the listen time to decide.
    if (packets_ == 0 && bytes_ >= limits_.garbage_limit)
        next(now_ms);
}

LineDetector::Action LineDetector::poll(std::int64_t now_ms) {
    // The timeout comes first so that its Switch goes out in the same call. With the default
    // limit, a start at 0 and a poll at 2500 give Switch once, then Listen; Found and Failed
    // repeat on later calls.
    if (state_ == Action::Listen && now_ms - since_ms_ >= limits_.listen_ms)
        next(now_ms);
    if (state_ == Action::Listen && switched_) {
        switched_ = false;
        return Action::Switch;
    }
    return state_;
}

std::string found_text(std::string_view port_name, const LineSetting& line) {
    return std::string(port_name) + ": receiver found at " + line_text(line);
}

std::string not_found_text(std::string_view port_name) {
    return std::string(port_name) + ": no receiver found at any line setting";
}

} // namespace rx
