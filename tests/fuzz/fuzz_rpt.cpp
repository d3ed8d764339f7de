// Any packet through the console's report printers, into buffers from none at all to the
// program's full one: the text stays inside the buffer, is zero-terminated there and holds no
// control byte but the line feed.
#include "fuzz_util.h"

#include "talk/korb_rpt.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

void print_into(const korb::KORBPKT& pkt, std::size_t size) {
    // Exactly size bytes on the heap: the address sanitizer stops any write past the end.
    const auto buf = std::make_unique<char[]>(size == 0 ? 1 : size);
    std::memset(buf.get(), 'x', size == 0 ? 1 : size);
    talk::rpt_packet(pkt, {buf.get(), size});
    if (size == 0) {
        fuzz::require(buf[0] == 'x', "wrote into an empty buffer");
        return;
    }
    const char* end = static_cast<const char*>(std::memchr(buf.get(), '\0', size));
    fuzz::require(end != nullptr, "text not terminated inside the buffer");
    for (const char* p = buf.get(); p < end; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        if (!(b == '\n' || (b >= 0x20 && b != 0x7F))) {
            std::fprintf(stderr, "byte 0x%02X at %td of \"%s\"\n", b, p - buf.get(), buf.get());
            fuzz::fail("control byte in the printed text");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    korb::KORBPKT pkt;
    pkt.code = data[0];
    const std::size_t n = std::min(size - 1, korb::kPacketBufSize);
    std::memcpy(pkt.buf.data(), data + 1, n);
    pkt.len = static_cast<std::int16_t>(n);
    pkt.status = korb::ParseComplete;
    for (const std::size_t room :
         {std::size_t{0}, std::size_t{1}, std::size_t{17}, std::size_t{81}, talk::kOutbufSize})
        print_into(pkt, room);
    return 0;
}
