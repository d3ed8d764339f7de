// The received byte stream through both receive parsers, and every packet either completes
// through the report table's choice of parse operation; the span entry points, fed in reads
// of a size the input picks, give what the per-byte steps give.
#include "fuzz_util.h"

#include "korb/k_frame.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

namespace {

// Looks up the report row for a finished packet and runs that row's decoder into a fresh sink, so
// no open object or array carries over from one packet to the next. Packets from both parsers end
// up here.
void decode(const korb::KORBPKT& pkt) {
    const korb::ReportRow* row = korb::find_report(pkt);
    // Arbitrary input can carry any identifier, so a packet without a row is accepted and simply
    // not decoded.
    if (row == nullptr)
        return;
    fuzz::require(row->code == pkt.code, "row of another identifier");
    fuzz::CheckingSink sink;
    const int r = row->decode(pkt, sink);
    fuzz::require(r == 0 || r == 1, "parse result neither 0 nor 1");
    fuzz::require(sink.balanced(), "decoder left an object or array open");
}

// What a parser made of the stream: each packet as identifier and data, and the bytes the
// console parser left outside packets.
struct Parsed {
    std::vector<std::vector<std::uint8_t>> packets;
    // Filled for the console parser only; the collector's copy stays empty and is not compared.
    std::vector<std::uint8_t> outside;
};

// Puts the identifier in front of the data, so one vector comparison covers both: code 0x41 with
// data 1, 2 is stored as 41 01 02, and a packet without data as a single byte.
void add_packet(Parsed& out, int code, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> p{static_cast<std::uint8_t>(code)};
    p.insert(p.end(), data.begin(), data.end());
    out.packets.push_back(std::move(p));
}

// Replays the whole input through two fresh parsers in reads of chunk bytes and compares with the
// per-byte results. The parsers live across reads, so a packet may span several. A chunk of zero
// is allowed only when size is zero too, or the loop would never advance.
void check_spans(const std::uint8_t* data, std::size_t size, std::size_t chunk,
                 const Parsed& want_console, const korb::KORBPKT& want_rpt,
                 const Parsed& want_monitor, const korb::FrameCollector& want_col) {
    Parsed console, monitor;
    korb::KORBPKT rpt;
    korb::FrameCollector col;
    for (std::size_t at = 0; at < size; at += chunk) {
        // The last read may be short: size 10 with chunk 4 gives reads of 4, 4 and 2.
        std::span<const std::uint8_t> rest(data + at, std::min(chunk, size - at));
        while (!rest.empty()) {
            const std::size_t used =
                korb::korb_input_span(rpt, rest, [&](std::span<const std::uint8_t> run) {
                    // Outside bytes may arrive in several runs, so they are joined before
                    // comparing.
                    console.outside.insert(console.outside.end(), run.begin(), run.end());
                });
            // Zero would repeat this loop forever, and more than the rest would make subspan
            // undefined.
            fuzz::require(used > 0 && used <= rest.size(), "console span made no progress");
            // Tested after each call rather than each read, since one read can hold several
            // packets.
            if (rpt.status == korb::ParseComplete)
                add_packet(console, rpt.code,
                           std::span(rpt.buf).first(static_cast<std::size_t>(rpt.len)));
            rest = rest.subspan(used);
        }
        rest = std::span<const std::uint8_t>(data + at, std::min(chunk, size - at));
        while (!rest.empty()) {
            bool done = false;
            const std::size_t used = korb::collect_span(col, rest, done);
            fuzz::require(used > 0 && used <= rest.size(), "collector span made no progress");
            if (done)
                add_packet(monitor, col.code, col.packet());
            rest = rest.subspan(used);
        }
    }
    fuzz::require(console.packets == want_console.packets, "console span packets differ");
    fuzz::require(console.outside == want_console.outside, "console span outside bytes differ");
    // The final state also covers a packet still unfinished when the input ends, which the packet
    // lists cannot show.
    fuzz::require(rpt.status == want_rpt.status && rpt.len == want_rpt.len &&
                      rpt.code == want_rpt.code && rpt.buf == want_rpt.buf,
                  "console span state differs");
    fuzz::require(monitor.packets == want_monitor.packets, "collector span packets differ");
    fuzz::require(col.length == want_col.length && col.dle_pending == want_col.dle_pending &&
                      col.code == want_col.code && col.last_length == want_col.last_length &&
                      col.buf == want_col.buf,
                  "collector span state differs");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korb::KORBPKT rpt;
    korb::FrameCollector col;
    Parsed console, monitor;
    for (std::size_t i = 0; i < size; ++i) {
        korb::korb_input_proc(rpt, data[i]);
        if (rpt.status == korb::ParseComplete)
            add_packet(console, rpt.code,
                       std::span(rpt.buf).first(static_cast<std::size_t>(rpt.len)));
        else if (rpt.status == korb::ParseIdle)
            console.outside.push_back(data[i]);
        fuzz::require(rpt.len >= 0 && static_cast<std::size_t>(rpt.len) <= korb::kPacketBufSize,
                      "console parser length out of range");
        // Runs after the length check, so a decoder never sees a length outside the buffer.
        if (rpt.status == korb::ParseComplete)
            decode(rpt);

        if (korb::collect_byte(col, data[i])) {
            const auto p = col.packet();
            add_packet(monitor, col.code, p);
            fuzz::require(p.size() <= korb::kCollectBufSize, "collector length out of range");
            // The report records hold 256 data bytes; a longer packet is not a report.
            if (p.size() <= korb::kPacketBufSize) {
                korb::KORBPKT pkt;
                pkt.code = static_cast<std::uint8_t>(col.code);
                pkt.len = static_cast<std::int16_t>(p.size());
                pkt.status = korb::ParseComplete;
                std::memcpy(pkt.buf.data(), p.data(), p.size());
                decode(pkt);
            }
        }
    }
    check_spans(data, size, size, console, rpt, monitor, col);
    // A last byte of 200 gives 200 % 64 + 1 = 9 bytes a read; empty input has no last byte to look
    // at.
    if (size > 0) // reads of 1 to 64 bytes, chosen by the last byte
        check_spans(data, size, 1 + data[size - 1] % 64, console, rpt, monitor, col);
    return 0;
}
