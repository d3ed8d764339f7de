// Writes the fuzz seeds: what simulated receivers of both personalities send with every
// broadcast switched on and every query answered, plus the recorded captures, as byte streams
// (stream/) and as single packets, identifier first (packet/); and the stream dictionary with
// DLE, ETX and every identifier of the report table (korb.dict).
//   fuzz_make_seeds DATA_DIR OUT_DIR
#include "korb/k_format.h"
#include "korb/k_frame.h"
#include "korb/k_report_table.h"
#include "sim/sim_model.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The stream is a temporary that closes at the end of the statement, so the file is complete on
// return. A file already at that path is replaced.
void write(const fs::path& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// One object takes the output of every source, so numbering runs on from one stream() call to the
// next and a packet seen in an earlier capture or simulation is not written again.
class Seeds {
public:
    explicit Seeds(const fs::path& out) : out_(out) {
        // Parents are created too, and folders that already exist are no error. write() creates
        // none, so this must come before the first stream().
        fs::create_directories(out_ / "stream");
        fs::create_directories(out_ / "packet");
    }
    // Stream seeds of at most 2 KiB, cut anywhere, and each distinct packet in the stream as
    // a packet seed.
    void stream(const Bytes& b) {
        // A 5000-byte stream becomes files of 2048, 2048 and 904 bytes; an empty one writes
        // nothing.
        for (std::size_t i = 0; i < b.size(); i += kChunk)
            write(out_ / "stream" / name(streams_++),
                  Bytes(b.begin() + static_cast<std::ptrdiff_t>(i),
                        b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), i + kChunk))));
        // The parser runs over the whole of b rather than the chunks, so a packet lying across a
        // 2048-byte cut is still found. Its state starts anew with each call, so a packet split
        // between two calls is not joined.
        korb::KORBPKT rpt;
        for (const std::uint8_t c : b) {
            korb::korb_input_proc(rpt, c);
            if (rpt.status != korb::ParseComplete)
                continue;
            // Same layout as the report printer target reads: the first byte becomes the code and
            // the rest the buffer. A packet with no data gives a one-byte seed.
            Bytes p{rpt.code};
            p.insert(p.end(), rpt.buf.begin(), rpt.buf.begin() + rpt.len);
            // The insert comes first, so size() already counts the new packet: packet names start
            // at sim-00001, stream names at sim-00000.
            if (packets_.insert(p).second)
                write(out_ / "packet" / name(packets_.size()), p);
        }
    }
    std::size_t streams() const { return streams_; }
    std::size_t packets() const { return packets_.size(); }

private:
    static std::string name(std::size_t i) {
        char b[32];
        std::snprintf(b, sizeof b, "sim-%05zu", i);
        return b;
    }
    static constexpr std::size_t kChunk = 2048;
    fs::path out_;
    std::size_t streams_ = 0;
    std::set<Bytes> packets_;
};

// Takes output in pieces of up to 4096 bytes until the receiver returns 0, and appends only the n
// bytes filled each time.
Bytes drain(sim::Receiver& rx) {
    Bytes out;
    std::array<std::uint8_t, 4096> b{};
    while (const std::size_t n = sim::take_output(rx, b))
        out.insert(out.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

// The builder fills in a packet, and send_cmd hands over its wire bytes one at a time, ready for
// sim::feed.
Bytes frame(const std::function<void(korb::KORBPKT&)>& build) {
    korb::KORBPKT cmd;
    build(cmd);
    Bytes f;
    korb::send_cmd(cmd, [&](std::uint8_t b) { f.push_back(b); });
    return f;
}

using korb::KORBPKT;

// Every broadcast the receiver has, and queries for what it only sends when asked.
const std::vector<Bytes>& switch_everything_on() {
    // Already framed, unlike the builders' packets in queries(): 0x10 in front, 0x10 0x03 behind.
    // No byte between is 0x10; one added there would have to be doubled.
    static const std::vector<Bytes> cmds{
        {0x10, 0x35, 0x13, 0x03, 0x00, 0x01, 0x10, 0x03},
        {0x10, 0x8E, 0x20, 0x01, 0x10, 0x03},
        {0x10, 0x8E, 0x23, 0x01, 0x10, 0x03},
        {0x10, 0x8E, 0x19, 'E', 0x10, 0x03},
        {0x10, 0x6E, 0x01, 0x01, 0x01, 0x10, 0x03},
        {0x10, 0x8E, 0xA5, 0x00, 0xE0, 0x00, 0x00, 0x10, 0x03},
    };
    return cmds;
}

// Some commands appear several times with other arguments, such as 0x38 with 2 to 5, to draw
// different answers.
std::vector<Bytes> queries() {
    auto c = [](auto f) { return frame(f); };
    return {
        c([](KORBPKT& p) { korb::cmd_0x1F(p); }),
        c([](KORBPKT& p) { korb::cmd_0x20(p, 3); }),
        c([](KORBPKT& p) { korb::cmd_0x21(p); }),
        c([](KORBPKT& p) { korb::cmd_0x24(p); }),
        c([](KORBPKT& p) { korb::cmd_0x25(p); }),
        c([](KORBPKT& p) { korb::cmd_0x26(p); }),
        c([](KORBPKT& p) { korb::cmd_0x27(p); }),
        c([](KORBPKT& p) { korb::cmd_0x28(p); }),
        c([](KORBPKT& p) { korb::cmd_0x29(p); }),
        c([](KORBPKT& p) { korb::cmd_0x2D(p); }),
        c([](KORBPKT& p) { korb::cmd_0x2F(p); }),
        c([](KORBPKT& p) { korb::cmd_0x37(p); }),
        c([](KORBPKT& p) { korb::cmd_0x39(p, 3, 0); }),
        c([](KORBPKT& p) { korb::cmd_0x39(p, 6, 0); }),
        c([](KORBPKT& p) { korb::cmd_0x3C(p, 0); }),
        c([](KORBPKT& p) { korb::cmd_0x2Cq(p); }),
        c([](KORBPKT& p) { korb::cmd_0x35q(p); }),
        c([](KORBPKT& p) { korb::cmd_0x3Dq(p); }),
        c([](KORBPKT& p) { korb::cmd_0x62q(p); }),
        c([](KORBPKT& p) { korb::cmd_0x69q(p); }),
        c([](KORBPKT& p) { korb::cmd_0x6Eq(p, 1); }),
        c([](KORBPKT& p) { korb::cmd_0x70q(p); }),
        c([](KORBPKT& p) { korb::cmd_0x71q(p); }),
        c([](KORBPKT& p) { korb::cmd_0x73q(p); }),
        c([](KORBPKT& p) { korb::cmd_0x77q(p); }),
        c([](KORBPKT& p) { korb::cmd_0x7A_0q(p); }),
        c([](KORBPKT& p) { korb::cmd_0x7Eq(p); }),
        c([](KORBPKT& p) { korb::cmd_0xBBq(p, 0); }),
        c([](KORBPKT& p) { korb::cmd_0xBBq(p, 3); }),
        c([](KORBPKT& p) { korb::cmd_0xBCq(p, 0); }),
        c([](KORBPKT& p) { korb::cmd_0x8E03q(p); }),
        c([](KORBPKT& p) { korb::cmd_0x8E15q(p); }),
        c([](KORBPKT& p) { korb::cmd_0x8E19q(p); }),
        c([](KORBPKT& p) { korb::cmd_0x8E20q(p); }),
        c([](KORBPKT& p) { korb::cmd_0x8E24q(p); }),
        c([](KORBPKT& p) { korb::cmd_0x8E25q(p); }),
        c([](KORBPKT& p) { korb::cmd_0x8E27q(p); }),
        c([](KORBPKT& p) { korb::cmd_0x8E40q(p); }),
        c([](KORBPKT& p) { korb::cmd_0x8E4Aq(p); }),
        c([](KORBPKT& p) { korb::cmd_0x2Aq(p); }),
        c([](KORBPKT& p) { korb::cmd_0x38q(p, 2, 7); }),
        c([](KORBPKT& p) { korb::cmd_0x38q(p, 3, 0); }),
        c([](KORBPKT& p) { korb::cmd_0x38q(p, 4, 0); }),
        c([](KORBPKT& p) { korb::cmd_0x38q(p, 5, 0); }),
    };
}

void simulate(sim::Personality personality, Seeds& seeds) {
    sim::Config cfg;
    cfg.personality = personality;
    const auto rx = std::make_unique<sim::Receiver>();
    sim::init(*rx, cfg);
    for (int s = 0; s < 6; ++s) { // acquisition, then the first fixes
        sim::advance(*rx, 1000);
        seeds.stream(drain(*rx));
    }
    // All the commands go in before one drain, so their immediate output shares a stream; the
    // steps after it collect the broadcasts.
    for (const Bytes& c : switch_everything_on())
        sim::feed(*rx, c);
    seeds.stream(drain(*rx));
    for (int s = 0; s < 5; ++s) {
        sim::advance(*rx, 1000);
        seeds.stream(drain(*rx));
    }
    // Drained after each query, so every answer starts a stream file of its own. The receiver is
    // not advanced here, and a query that yields no output leaves no seed.
    for (const Bytes& q : queries()) {
        sim::feed(*rx, q);
        seeds.stream(drain(*rx));
    }
}

void dictionary(const fs::path& path) {
    std::ofstream d(path);
    d << "dle=\"\\x10\"\netx=\"\\x03\"\nend=\"\\x10\\x03\"\ndle_dle=\"\\x10\\x10\"\n";
    // Holds both plain codes and code * 256 + subcode. For one-byte codes other than zero the two
    // cannot meet: code 0x8F is 143, with subcode 0x20 it is 36640.
    std::set<int> seen;
    for (const korb::ReportRow& row : korb::report_table()) {
        char b[64];
        if (seen.insert(row.code).second) {
            std::snprintf(b, sizeof b, "id_%02X=\"\\x10\\x%02X\"\n", row.code, row.code);
            d << b;
        }
        // A code with several rows gets its plain entry once, then one for each distinct subcode,
        // for example id_8F_20="\x10\x8F\x20".
        if (row.subcode != korb::kNoSubcode && seen.insert(row.code * 256 + row.subcode).second) {
            std::snprintf(b, sizeof b, "id_%02X_%02X=\"\\x10\\x%02X\\x%02X\"\n", row.code,
                          row.subcode, row.code, row.subcode);
            d << b;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_make_seeds DATA_DIR OUT_DIR\n");
        return 2;
    }
    const fs::path out = argv[2];
    Seeds seeds(out);
    std::error_code ec;
    // With ec given, a folder that cannot be opened yields an empty range, so the simulated seeds
    // and the dictionary are still written. The order of entries is unspecified, so a capture's
    // stream numbers may differ between systems.
    for (const auto& e : fs::directory_iterator(argv[1], ec)) {
        if (e.path().extension() != ".krb")
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        seeds.stream(Bytes(std::istreambuf_iterator<char>(in), {}));
    }
    simulate(sim::Personality::Nav, seeds);
    simulate(sim::Personality::Timing, seeds);
    // Relies on the Seeds constructor having created the output folder.
    dictionary(out / "korb.dict");
    std::printf("fuzz_make_seeds: %zu streams, %zu packets in %s\n", seeds.streams(),
                seeds.packets(), out.c_str());
    return 0;
}
