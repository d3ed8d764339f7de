// The received byte stream through both receive parsers, and every packet either completes
// through the report table's choice of parse operation.
#include "fuzz_util.h"

#include "korb/k_frame.h"

#include <cstring>

namespace {

void decode(const korb::KORBPKT& pkt) {
    const korb::ReportRow* row = korb::find_report(pkt);
    if (row == nullptr)
        return;
    fuzz::require(row->code == pkt.code, "row of another identifier");
    fuzz::CheckingSink sink;
    const int r = row->decode(pkt, sink);
    fuzz::require(r == 0 || r == 1, "parse result neither 0 nor 1");
    fuzz::require(sink.balanced(), "decoder left an object or array open");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korb::KORBPKT rpt;
    korb::FrameCollector col;
    for (std::size_t i = 0; i < size; ++i) {
        korb::korb_input_proc(rpt, data[i]);
        fuzz::require(rpt.len >= 0 && static_cast<std::size_t>(rpt.len) <= korb::kPacketBufSize,
                      "console parser length out of range");
        if (rpt.status == korb::ParseComplete)
            decode(rpt);

        if (korb::collect_byte(col, data[i])) {
            const auto p = col.packet();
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
    return 0;
}
