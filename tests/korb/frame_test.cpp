// Both frame writers and both receive parsers: round trips, the places where the two parsers
// differ on purpose, and their size limits.
#include "korb/k_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Common form for the output of both parsers, holding its own copy of the data so that it outlives
// the parser's buffer.
struct Packet {
    int code;
    Bytes data;
    // Compares identifier and data, which lets whole packet lists be checked with EXPECT_EQ.
    bool operator==(const Packet&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages. The int
// conversion matters, since a std::uint8_t would otherwise be streamed as a character.
void PrintTo(const Packet& p, std::ostream* os) {
    *os << "{code 0x" << std::hex << p.code << ", data";
    for (auto b : p.data)
        *os << ' ' << std::hex << int(b);
    *os << '}';
}

struct ConsoleResult {
    std::vector<Packet> packets;
    // The byte that makes the parser give up also lands here, for example a 257th data byte or the
    // ETX of a stray DLE ETX, because status is already idle when it is looked at.
    Bytes outside; // bytes after which status was ParseIdle
};

// The caller owns the record, so a test can inspect the final state or go on from an earlier one.
ConsoleResult feed_console(const Bytes& wire, korb::KORBPKT& rpt) {
    ConsoleResult r;
    for (auto b : wire) {
        korb::korb_input_proc(rpt, b);
        // Status has to be read after each byte, because the next byte ends ParseComplete and the
        // record is reused for the following packet. Only the first len bytes of buf belong to the
        // packet.
        if (rpt.status == korb::ParseComplete)
            r.packets.push_back({rpt.code, Bytes(rpt.buf.begin(), rpt.buf.begin() + rpt.len)});
        else if (rpt.status == korb::ParseIdle)
            r.outside.push_back(b);
    }
    return r;
}

ConsoleResult feed_console(const Bytes& wire) {
    korb::KORBPKT rpt;
    return feed_console(wire, rpt);
}

// A true result from collect_byte marks the end of a packet, which is copied out before another
// byte can change the collector. The collector belongs to the caller and keeps its state after the
// return.
std::vector<Packet> feed_monitor(const Bytes& wire, korb::FrameCollector& c) {
    std::vector<Packet> out;
    for (auto b : wire)
        if (korb::collect_byte(c, b))
            out.push_back({c.code, Bytes(c.packet().begin(), c.packet().end())});
    return out;
}

std::vector<Packet> feed_monitor(const Bytes& wire) {
    korb::FrameCollector c;
    return feed_monitor(wire, c);
}

// Data must fit the record's 256-byte buffer, since std::copy checks no bound; longer frames have
// to come from stuffed().
Bytes console_frame(int code, const Bytes& data) {
    korb::KORBPKT cmd;
    cmd.code = static_cast<std::uint8_t>(code);
    cmd.len = static_cast<std::int16_t>(data.size());
    std::copy(data.begin(), data.end(), cmd.buf.begin());
    Bytes out;
    korb::send_cmd(cmd, [&](std::uint8_t b) { out.push_back(b); });
    return out;
}

// Frames by hand, independent of both writers and of the 256-byte record.
Bytes stuffed(int code, const Bytes& data) {
    Bytes w{0x10, static_cast<std::uint8_t>(code)};
    for (auto b : data) {
        // Doubling keeps a data DLE from being read as the start of DLE ETX: data 10 03 goes out
        // as 10 10 03. The identifier is written as it is.
        if (b == 0x10)
            w.push_back(0x10);
        w.push_back(b);
    }
    w.insert(w.end(), {0x10, 0x03});
    return w;
}

// Keeps one entry for each write_frame call, so tests can count frames as well as compare them.
// The bytes are copied because a span does not own what it points to.
struct MemorySink : korb::FrameSink {
    std::vector<Bytes> frames;
    void write_frame(std::span<const std::uint8_t> f) override {
        frames.emplace_back(f.begin(), f.end());
    }
};

Bytes monitor_frame(int code, const Bytes& data) {
    // write_packet expects the identifier as the first byte of the packet, followed by unstuffed
    // data.
    Bytes bytes{static_cast<std::uint8_t>(code)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    MemorySink sink;
    EXPECT_EQ(korb::write_packet(bytes, sink), 0);
    EXPECT_EQ(sink.frames.size(), 1u);
    // EXPECT_EQ does not stop the function on failure, so the empty list still has to be handled
    // before indexing.
    return sink.frames.empty() ? Bytes{} : sink.frames[0];
}

// The wire bytes are spelled out in each case and serve twice, as the expected output of the
// writers and as the input of the parsers. A mistake shared by a writer and a parser therefore
// cannot cancel itself out.
struct RoundTripCase {
    const char* what;
    int code;
    Bytes data;
    Bytes wire;
};

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, BothWritersGiveTheWireBytesAndBothParsersGetThePacketBack) {
    const auto& tc = GetParam();
    EXPECT_EQ(console_frame(tc.code, tc.data), tc.wire);
    EXPECT_EQ(monitor_frame(tc.code, tc.data), tc.wire);
    const Packet expected{tc.code, tc.data};
    EXPECT_EQ(feed_console(tc.wire).packets, std::vector<Packet>{expected});
    EXPECT_EQ(feed_monitor(tc.wire), std::vector<Packet>{expected});
}

// The cases stress the stuffing rule. Data 01 10 becomes 01 10 10 10 03: the first two DLEs are
// one data byte and the third opens the closing DLE ETX.
INSTANTIATE_TEST_SUITE_P(
    Frames, RoundTrip,
    testing::Values(
        RoundTripCase{"empty", 0x1F, {}, {0x10, 0x1F, 0x10, 0x03}},
        RoundTripCase{"reset", 0x1E, {0x4B}, {0x10, 0x1E, 0x4B, 0x10, 0x03}},
        RoundTripCase{
            "dle etx inside data", 0x8E, {0x10, 0x03}, {0x10, 0x8E, 0x10, 0x10, 0x03, 0x10, 0x03}},
        RoundTripCase{
            "data ending in dle", 0x38, {0x01, 0x10}, {0x10, 0x38, 0x01, 0x10, 0x10, 0x10, 0x03}},
        RoundTripCase{"only dles",
                      0x70,
                      {0x10, 0x10, 0x10},
                      {0x10, 0x70, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x03}}),
    [](const auto& tp) {
        // Test names may not contain spaces, so "data ending in dle" becomes data_ending_in_dle.
        // Names must also stay unique within the suite.
        std::string s = tp.param.what;
        for (auto& ch : s)
            if (ch == ' ')
                ch = '_';
        return s;
    });

// One row per line of the table of differences; each parser checked against its own column.
TEST(ParserDifferences, DataLimit) {
    // Console: 256 data bytes are accepted, the 257th abandons the packet.
    Bytes d256(256, 0x55);
    auto r = feed_console(console_frame(0x5A, d256));
    ASSERT_EQ(r.packets.size(), 1u);
    EXPECT_EQ(r.packets[0].data.size(), 256u);

    korb::KORBPKT rpt;
    Bytes head{0x10, 0x5A};
    // No closing DLE ETX is added, so the record shows the state right after the 257th byte.
    head.insert(head.end(), 257, 0x55);
    feed_console(head, rpt);
    EXPECT_EQ(rpt.status, korb::ParseIdle);
    EXPECT_EQ(rpt.len, 0);
    // A DLE as the 257th byte, arriving doubled, abandons it just the same.
    korb::KORBPKT rpt2;
    Bytes head2{0x10, 0x5A};
    head2.insert(head2.end(), 256, 0x55);
    // The first DLE of the pair cannot be counted as data yet, because it might open a DLE ETX; it
    // is the second one that makes it data byte 257.
    head2.insert(head2.end(), {0x10, 0x10});
    feed_console(head2, rpt2);
    EXPECT_EQ(rpt2.status, korb::ParseIdle);
    EXPECT_EQ(rpt2.len, 0);

    // Monitor: 511 data bytes are delivered.
    Bytes d511(511, 0x55);
    // The frame is built by hand because 511 bytes would not fit the console record.
    auto m = feed_monitor(stuffed(0x5A, d511));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].data.size(), 511u);

    // 512 data bytes are dropped when the closing DLE arrives; that DLE and the ETX then
    // complete an empty packet with identifier 0x00.
    Bytes d512(512, 0x55);
    EXPECT_EQ(feed_monitor(stuffed(0x5A, d512)), (std::vector<Packet>{{0x00, {}}}));
}

// The console parser does not take 0x00 as an identifier and goes back to idle, so 0x41 is a byte
// outside a packet. The monitor parser accepts 0x00 and delivers 0x41 as its data.
TEST(ParserDifferences, DleZeroOutsideAPacket) {
    const Bytes wire{0x10, 0x00, 0x41, 0x10, 0x03};
    EXPECT_TRUE(feed_console(wire).packets.empty());
    EXPECT_EQ(feed_monitor(wire), (std::vector<Packet>{{0x00, {0x41}}}));
}

TEST(ParserDifferences, DleDleOutsideAPacket) {
    // Console: still waiting for an identifier, so the next byte starts a packet.
    const Bytes wire{0x10, 0x10, 0x41, 0x01, 0x10, 0x03};
    EXPECT_EQ(feed_console(wire).packets, (std::vector<Packet>{{0x41, {0x01}}}));
    // Monitor: 0x10 is collected as stray data and no packet starts; the DLE ETX then
    // delivers the stray bytes under the previous identifier (0 at start).
    EXPECT_EQ(feed_monitor(wire), (std::vector<Packet>{{0x00, {0x10, 0x41, 0x01}}}));
}

TEST(ParserDifferences, BytesBetweenPacketsAndStrayDleEtx) {
    const Bytes wire = [] {
        Bytes w = console_frame(0x41, {0x01});
        for (char ch : std::string("$GPGGA\r\n"))
            w.push_back(static_cast<std::uint8_t>(ch));
        w.insert(w.end(), {0x10, 0x03}); // DLE ETX with no packet started
        auto second = console_frame(0x42, {0x02});
        w.insert(w.end(), second.begin(), second.end());
        return w;
    }();
    auto c = feed_console(wire);
    EXPECT_EQ(c.packets, (std::vector<Packet>{{0x41, {0x01}}, {0x42, {0x02}}}));
    // Only the first eight bytes are compared, the length of "$GPGGA\r\n", because the ETX of the
    // stray DLE ETX is recorded after them.
    EXPECT_EQ(std::string(c.outside.begin(), c.outside.begin() + 8), "$GPGGA\r\n");

    // The monitor parser has no notion of bytes outside a packet: it collects the text, and the
    // stray DLE ETX delivers it under 0x41, the identifier left over from the first packet.
    EXPECT_EQ(feed_monitor(wire),
              (std::vector<Packet>{{0x41, {0x01}},
                                   {0x41, Bytes{'$', 'G', 'P', 'G', 'G', 'A', '\r', '\n'}},
                                   {0x42, {0x02}}}));
}

// A caller has to take the packet before it feeds another byte: even a byte outside a packet
// clears both the status and len.
TEST(ParserDifferences, ConsoleStatusLastsUntilTheNextByte) {
    korb::KORBPKT rpt;
    feed_console(console_frame(0x41, {0x07}), rpt);
    EXPECT_EQ(rpt.status, korb::ParseComplete);
    korb::korb_input_proc(rpt, 0x55);
    EXPECT_EQ(rpt.status, korb::ParseIdle);
    EXPECT_EQ(rpt.len, 0);
}

TEST(Parsers, CutFrameIsDroppedForTheNextPacket) {
    // Inside a packet, a DLE followed by neither DLE nor ETX starts a new packet, so 10 42
    // discards the collected 01 02 and takes 0x42 as the identifier.
    const Bytes wire{0x10, 0x41, 0x01, 0x02, /* cut */ 0x10, 0x42, 0x09, 0x10, 0x03};
    const std::vector<Packet> expected{{0x42, {0x09}}};
    EXPECT_EQ(feed_console(wire).packets, expected);
    EXPECT_EQ(feed_monitor(wire), expected);
}

TEST(Parsers, ConsoleIgnoresNoByteInEveryState) {
    // Each prefix stops the parser at another point: before anything, after the opening DLE, after
    // the identifier, after a DLE inside the packet, and on a finished packet.
    const Bytes prefixes[] = {
        {}, {0x10}, {0x10, 0x41}, {0x10, 0x41, 0x10}, {0x10, 0x41, 0x10, 0x03}};
    for (const auto& prefix : prefixes) {
        korb::KORBPKT rpt;
        feed_console(prefix, rpt);
        const korb::KORBPKT before = rpt;
        korb::korb_input_proc(rpt, -1);
        // The low byte 0x41 would count as an identifier or as data if the high byte were dropped,
        // so a parser that cuts its argument to eight bits fails here.
        korb::korb_input_proc(rpt, 0x0141); // any value with a non-zero high byte
        EXPECT_EQ(rpt.status, before.status);
        EXPECT_EQ(rpt.len, before.len);
        EXPECT_EQ(rpt.code, before.code);
        EXPECT_EQ(rpt.buf, before.buf);
    }
}

TEST(Parsers, ConsoleDleThenZeroOrEtxReturnsToIdle) {
    for (std::uint8_t b : {0x00, 0x03}) {
        korb::KORBPKT rpt;
        feed_console({0x10, b}, rpt);
        EXPECT_EQ(rpt.status, korb::ParseIdle);
    }
}

TEST(Parsers, CollectorStateSurvivesBetweenChunks) {
    const Bytes wire = console_frame(0x8F, {0xAB, 0x10, 0x03, 0x22});
    korb::FrameCollector c;
    std::vector<Packet> got;
    // The frame is nine bytes long, and the splits run from 0 to 9, so one part is empty at either
    // end. One of the cuts falls between the two halves of the doubled DLE, where the collector
    // must remember the first.
    for (std::size_t split = 0; split <= wire.size(); ++split) {
        // Each split starts from a fresh collector, so nothing is carried over from the previous
        // one.
        c = {};
        auto a = feed_monitor(Bytes(wire.begin(), wire.begin() + split), c);
        auto b = feed_monitor(Bytes(wire.begin() + split, wire.end()), c);
        a.insert(a.end(), b.begin(), b.end());
        EXPECT_EQ(a, (std::vector<Packet>{{0x8F, {0xAB, 0x10, 0x03, 0x22}}})) << split;
    }
}

TEST(Writers, WorstCaseFrameFitsAndOversizeIsRefused) {
    // The largest packet any builder can make: identifier and 256 data bytes, all DLE.
    Bytes all_dle(korb::kMaxPacketBytes, 0x10);
    MemorySink sink;
    ASSERT_EQ(korb::write_packet(all_dle, sink), 0);
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.frames[0].size(), korb::kMaxFrameBytes);
    // Each packet byte, the identifier included, is doubled here; the other three bytes are the
    // opening DLE and the closing DLE ETX. For 257 bytes that gives 2 * 257 + 3 = 517.
    EXPECT_EQ(sink.frames[0].size(), 2 * all_dle.size() + 3);

    Bytes too_long(korb::kMaxPacketBytes + 1, 0x00);
    EXPECT_EQ(korb::write_packet(too_long, sink), -1);
    EXPECT_EQ(korb::write_packet({}, sink), -1);
    // A refused packet must not reach the sink at all, so the count stays at the one frame written
    // above.
    EXPECT_EQ(sink.frames.size(), 1u);
}

TEST(Writers, ConsoleWriterSendsExactlyLenBytes) {
    korb::KORBPKT cmd;
    cmd.code = 0x35;
    cmd.len = 2;
    cmd.buf.fill(0x10); // bytes beyond len must not leak out
    // These two bytes are set after the fill, which would otherwise overwrite them.
    cmd.buf[0] = 0x02;
    cmd.buf[1] = 0x02;
    Bytes out;
    korb::send_cmd(cmd, [&](std::uint8_t b) { out.push_back(b); });
    EXPECT_EQ(out, (Bytes{0x10, 0x35, 0x02, 0x02, 0x10, 0x03}));
}

} // namespace

namespace {

// The span entry points against the per-byte steps: the same packets, the same bytes outside
// packets, the same state at the end, however the stream is cut into calls.
// Reads end at each of `cuts` (ascending) and at the end of the wire.
using Cuts = std::vector<std::size_t>;

Cuts every(std::size_t chunk, std::size_t size) {
    Cuts c;
    for (std::size_t at = chunk; at < size; at += chunk)
        c.push_back(at);
    return c;
}

template <typename Read> void for_each_read(const Bytes& wire, const Cuts& cuts, Read&& read) {
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : wire.size();
        read(std::span<const std::uint8_t>(wire.data() + from, to - from));
        from = to;
    }
}

ConsoleResult feed_console_spans(const Bytes& wire, const Cuts& cuts, korb::KORBPKT& rpt) {
    ConsoleResult r;
    for_each_read(wire, cuts, [&](std::span<const std::uint8_t> rest) {
        while (!rest.empty()) {
            const std::size_t used =
                korb::korb_input_span(rpt, rest, [&](std::span<const std::uint8_t> out) {
                    // The parser stands as after the run's last byte.
                    EXPECT_EQ(rpt.status, korb::ParseIdle);
                    EXPECT_EQ(rpt.len, 0);
                    r.outside.insert(r.outside.end(), out.begin(), out.end());
                });
            if (used == 0) {
                ADD_FAILURE() << "no progress";
                return;
            }
            if (rpt.status == korb::ParseComplete)
                r.packets.push_back({rpt.code, Bytes(rpt.buf.begin(), rpt.buf.begin() + rpt.len)});
            rest = rest.subspan(used);
        }
    });
    return r;
}

std::vector<Packet> feed_monitor_spans(const Bytes& wire, const Cuts& cuts,
                                       korb::FrameCollector& c) {
    std::vector<Packet> out;
    for_each_read(wire, cuts, [&](std::span<const std::uint8_t> rest) {
        while (!rest.empty()) {
            bool done = false;
            std::size_t started = 0;
            korb::FrameCollector before = c;
            const std::size_t used = korb::collect_span(c, rest, done, started);
            if (used == 0) {
                ADD_FAILURE() << "no progress";
                return;
            }
            // The last identifier after a DLE that started a packet, as the per-byte step
            // sees it (a full buffer drops the packet, and the DLE with it, first).
            std::size_t want_started = rest.size();
            for (std::size_t k = 0; k < used; ++k) {
                const bool after_dle =
                    before.dle_pending != 0 &&
                    before.length < static_cast<std::int32_t>(korb::kCollectBufSize);
                if (after_dle && rest[k] != 0x10 && rest[k] != 0x03)
                    want_started = k;
                korb::collect_byte(before, rest[k]);
            }
            EXPECT_EQ(started, want_started);
            if (done)
                out.push_back({c.code, Bytes(c.packet().begin(), c.packet().end())});
            rest = rest.subspan(used);
        }
    });
    return out;
}

std::vector<Bytes> test_streams() {
    std::vector<Bytes> s = {
        {0x10, 0x1F, 0x10, 0x03},
        {0x10, 0x8E, 0x10, 0x10, 0x03, 0x10, 0x03},
        {0x10, 0x38, 0x01, 0x10, 0x10, 0x10, 0x03},
        {0x10, 0x70, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x03},
        {0x10, 0x00, 0x41, 0x10, 0x03},
        {0x10, 0x10, 0x41, 0x01, 0x10, 0x03},
        {0x10, 0x41, 0x01, 0x02, 0x10, 0x42, 0x09, 0x10, 0x03},
        {0x10, 0x03},
        {0x10},
        {0x10, 0x41},
        {0x10, 0x41, 0x10},
    };
    // The size limits of both parsers, reached by plain data and by a doubled DLE.
    for (std::size_t n : {255, 256, 257, 300, 511, 512, 513, 1100}) {
        s.push_back(stuffed(0x5A, Bytes(n, 0x55)));
        Bytes d(n, 0x55);
        d.back() = 0x10;
        s.push_back(stuffed(0x5B, d));
        Bytes open{0x10, 0x5A};
        open.insert(open.end(), n, 0x55);
        open.insert(open.end(), {0x10, 0x10, 0x66, 0x10, 0x03});
        s.push_back(open);
    }
    s.push_back(console_frame(0x8F, {0xAB, 0x10, 0x03, 0x22}));
    s.push_back(console_frame(0x5A, Bytes(256, 0x55)));
    // Runs that end just at the copy steps' widths, with a DLE on either side of the edge.
    for (std::size_t n : {7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65}) {
        Bytes d(n, 0x41);
        d.push_back(0x10);
        d.insert(d.end(), n, 0x42);
        s.push_back(stuffed(0x60, d));
    }
    // An abandoned packet followed at once by text, and by a DLE 0x00.
    Bytes cut{0x10, 0x5A};
    cut.insert(cut.end(), 257, 0x55);
    cut.insert(cut.end(), {'$', 'G', 0x10, 0x00, 'P', 0x10, 0x41, 0x01, 0x10, 0x03});
    s.push_back(cut);
    Bytes mixed = console_frame(0x41, {0x01});
    for (char ch : std::string("$GPGGA\r\n"))
        mixed.push_back(static_cast<std::uint8_t>(ch));
    mixed.insert(mixed.end(), {0x10, 0x03});
    const Bytes second = console_frame(0x42, {0x02});
    mixed.insert(mixed.end(), second.begin(), second.end());
    s.push_back(mixed);
    // Random streams heavy in DLE, ETX and zero bytes, and long runs that overflow buffers.
    std::mt19937 rng(20261224);
    for (int k = 0; k < 40; ++k) {
        Bytes r;
        const unsigned dle_share = 2 + k % 8;
        for (int i = 0; i < 3000; ++i) {
            const unsigned x = rng() % 16;
            r.push_back(x < dle_share ? 0x10
                        : x == 15     ? 0x03
                        : x == 14     ? 0x00
                                      : static_cast<std::uint8_t>(rng()));
            if (k % 5 == 0 && i % 997 == 0)
                r.insert(r.end(), 600, static_cast<std::uint8_t>(0x20 + k));
        }
        s.push_back(r);
    }
    return s;
}

// Both parsers fed by spans cut at `cuts` against the per-byte steps, down to every byte of
// the buffers (the runs are copied in wide steps that must not touch what lies beyond them).
void expect_spans_match(const Bytes& wire, const ConsoleResult& want, const korb::KORBPKT& want_rpt,
                        const std::vector<Packet>& want_m, const korb::FrameCollector& want_c,
                        const Cuts& cuts, const std::string& what) {
    korb::KORBPKT rpt;
    const ConsoleResult got = feed_console_spans(wire, cuts, rpt);
    EXPECT_EQ(got.packets, want.packets) << what;
    EXPECT_EQ(got.outside, want.outside) << what;
    EXPECT_EQ(rpt.status, want_rpt.status) << what;
    EXPECT_EQ(rpt.len, want_rpt.len) << what;
    EXPECT_EQ(rpt.code, want_rpt.code) << what;
    EXPECT_EQ(rpt.buf, want_rpt.buf) << what;

    korb::FrameCollector c;
    EXPECT_EQ(feed_monitor_spans(wire, cuts, c), want_m) << what;
    EXPECT_EQ(c.length, want_c.length) << what;
    EXPECT_EQ(c.dle_pending, want_c.dle_pending) << what;
    EXPECT_EQ(c.code, want_c.code) << what;
    EXPECT_EQ(c.last_length, want_c.last_length) << what;
    EXPECT_EQ(c.buf, want_c.buf) << what;
}

TEST(SpanParsers, GiveThePerBytePacketsOnEveryStream) {
    std::mt19937 rng(7);
    for (const Bytes& wire : test_streams()) {
        korb::KORBPKT byte_rpt;
        const ConsoleResult want = feed_console(wire, byte_rpt);
        korb::FrameCollector byte_c;
        const auto want_m = feed_monitor(wire, byte_c);
        const auto check = [&](const Cuts& cuts, const std::string& what) {
            expect_spans_match(wire, want, byte_rpt, want_m, byte_c, cuts,
                               std::to_string(wire.size()) + " bytes, " + what);
        };
        for (std::size_t chunk : {1, 2, 7, 64, 256})
            check(every(chunk, wire.size()), "chunk " + std::to_string(chunk));
        check({}, "whole");
        // One cut at every offset for the short streams, at random ones for the long.
        if (wire.size() <= 1200) {
            for (std::size_t at = 1; at < wire.size(); ++at)
                check({at}, "cut at " + std::to_string(at));
        } else {
            Cuts cuts;
            for (std::size_t at = rng() % 40; at < wire.size(); at += 1 + rng() % 80)
                cuts.push_back(at);
            check(cuts, "random reads");
        }
    }
}
} // namespace
