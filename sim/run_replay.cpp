// Replay plans: a capture cut into its frames with the console's parser, timed by the
// receiver times in its reports.
#include "run_replay.h"

#include "korb/k_codec.h"
#include "korb/k_frame.h"

#include <map>

namespace sim {

namespace {

using korb::monitor::bGetSingle;
using korb::monitor::bGetULong;

std::optional<double> single_at(const std::uint8_t* d, std::size_t off) {
    const double t = bGetSingle(d + off);
    if (!(t >= 0 && t < 604800))
        return std::nullopt;
    return t;
}

std::optional<double> ms_at(const std::uint8_t* d, std::size_t off) {
    const double t = bGetULong(d + off) / 1000.0;
    if (t >= 604800)
        return std::nullopt;
    return t;
}

} // namespace

std::optional<double> report_time(std::uint8_t code, const std::uint8_t* d, std::size_t len) {
    switch (code) {
    case 0x41: return len == 10 ? single_at(d, 0) : std::nullopt;
    case 0x42: return len == 16 ? single_at(d, 12) : std::nullopt;
    case 0x43:
    case 0x56: return len == 20 ? single_at(d, 16) : std::nullopt;
    case 0x4A: return len == 20 ? single_at(d, 16) : std::nullopt;
    case 0x83:
    case 0x84: return len == 36 ? single_at(d, 32) : std::nullopt;
    case 0x8F:
        if (len == 17 && d[0] == 0xAB) {
            const std::uint32_t tow = bGetULong(d + 1);
            return tow < 604800 ? std::optional<double>(tow) : std::nullopt;
        }
        if (len == 56 && d[0] == 0x20)
            return ms_at(d, 8);
        if (len == 29 && d[0] == 0x23)
            return ms_at(d, 1);
        return std::nullopt;
    default: return std::nullopt;
    }
}

ReplayPlan plan_replay(std::vector<std::uint8_t> bytes) {
    ReplayPlan plan;
    plan.bytes = std::move(bytes);
    const auto& b = plan.bytes;

    // Pieces: each complete frame, and the bytes between frames (text, or what a damaged
    // frame left) as they lie. kind/time of each frame for the pacing below.
    struct Mark {
        std::size_t piece;
        int kind;
        double t;
    };
    std::vector<Mark> marks;
    std::map<int, std::size_t> kind_count;
    korb::KORBPKT rpt{};
    std::size_t start = 0;      // where the frame the parser holds began
    std::size_t loose_from = 0; // first byte not yet in a piece
    auto damage = [&](std::size_t at) {
        if (!plan.first_damage)
            plan.first_damage = at;
    };
    for (std::size_t i = 0; i < b.size(); ++i) {
        const auto before = rpt.status;
        korb::korb_input_proc(rpt, b[i]);
        if (b[i] == korb::DLE && (before == korb::ParseIdle || before == korb::ParseComplete ||
                                  before == korb::ParseLeadDle))
            start = i;
        else if (before == korb::ParseDataDle && rpt.status == korb::ParseData &&
                 b[i] != korb::DLE) {
            damage(start); // a new frame began inside this one
            start = i - 1;
        } else if ((before == korb::ParseData || before == korb::ParseDataDle) &&
                   rpt.status == korb::ParseIdle) {
            damage(start); // longer than any packet
        }
        if (rpt.status != korb::ParseComplete)
            continue;
        if (start > loose_from)
            plan.pieces.push_back({loose_from, start, 0});
        plan.pieces.push_back({start, i + 1, 0});
        loose_from = i + 1;
        ++plan.frames;
        const auto len = static_cast<std::size_t>(rpt.len);
        if (const auto t = report_time(rpt.code, rpt.buf.data(), len)) {
            const int kind = rpt.code << 8 | (rpt.code == 0x8F && len > 0 ? rpt.buf[0] : 0);
            marks.push_back({plan.pieces.size() - 1, kind, *t});
            ++kind_count[kind];
        }
    }
    if (rpt.status == korb::ParseLeadDle || rpt.status == korb::ParseData ||
        rpt.status == korb::ParseDataDle)
        damage(start);
    if (loose_from < b.size())
        plan.pieces.push_back({loose_from, b.size(), 0});

    // The seconds: marks of the most frequent kind whose time moved on; among equals the
    // timing packet, then the time report, which name the second itself.
    auto rank = [](int kind) { return kind == (0x8F << 8 | 0xAB) ? 0 : kind == 0x4100 ? 1 : 2; };
    int clock_kind = -1;
    std::size_t most = 0;
    for (const auto& [kind, n] : kind_count)
        if (n > most || (n == most && rank(kind) < rank(clock_kind))) {
            most = n;
            clock_kind = kind;
        }
    std::vector<std::pair<std::size_t, double>> anchors; // piece, seconds from the start
    double last_t = 0;
    for (const Mark& m : marks) {
        if (m.kind != clock_kind)
            continue;
        if (anchors.empty()) {
            anchors.emplace_back(m.piece, 0.0);
        } else if (m.t != last_t) {
            double dt = m.t - last_t;
            if (dt < -604000)
                dt += 604800; // the week rolled over
            if (dt <= 0 || dt > 600)
                dt = 1;
            anchors.emplace_back(m.piece, anchors.back().second + dt);
        }
        last_t = m.t;
    }
    plan.timed = anchors.size();
    // Pieces before the first mark go at once; after the last one, over one more second.
    double tail_start = 0;
    std::size_t tail_from = 0;
    if (!anchors.empty()) {
        for (std::size_t a = 0; a + 1 < anchors.size(); ++a) {
            const auto [p0, t0] = anchors[a];
            const auto [p1, t1] = anchors[a + 1];
            for (std::size_t p = p0; p < p1; ++p)
                plan.pieces[p].t =
                    t0 + (t1 - t0) * static_cast<double>(p - p0) / static_cast<double>(p1 - p0);
        }
        tail_from = anchors.back().first;
        tail_start = anchors.back().second;
    }
    const std::size_t tail = plan.pieces.size() - tail_from;
    for (std::size_t p = tail_from; p < plan.pieces.size(); ++p)
        plan.pieces[p].t = anchors.empty() ? 0.0
                                           : tail_start + static_cast<double>(p - tail_from) /
                                                              static_cast<double>(tail);
    plan.period = anchors.empty() ? 0.0 : tail_start + 1.0;
    return plan;
}

} // namespace sim
