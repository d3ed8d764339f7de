// Command builders of both programs: one table of builder calls and the exact bytes each must
// produce, plus what a builder must leave alone and the two size limits that can refuse.
#include "korb/k_format.h"
#include "korb/k_frame.h"
#include "korb/k_send_forms.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korb::monitor {
// Lives in the namespace of PacketBytes because GoogleTest finds PrintTo by the argument's
// namespace. A failed comparison then shows {1E 4B} in place of a raw dump of the whole struct.
void PrintTo(const PacketBytes& p, std::ostream* os) {
    *os << '{';
    // Prints count bytes, not the whole array, as what lies past count is not part of the packet.
    for (std::size_t i = 0; i < p.count; ++i) {
        // Room for a blank, two digits and the terminating zero.
        char b[4];
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p.bytes[i]);
        *os << b;
    }
    *os << '}';
}
} // namespace korb::monitor

namespace {

using korb::KORBPKT;
using korb::monitor::PacketBytes;
using Bytes = std::vector<std::uint8_t>;
using ConsoleBuild = std::function<void(KORBPKT&)>;
using MonitorBuild = std::function<void(PacketBytes&)>;

// Filled into buffers before a build, so a byte that the builder skipped shows up as EE where the
// table expects something else.
constexpr std::uint8_t kSentinel = 0xEE;

// Two upper-case digits per byte with single blanks between, the form the table is written in. No
// bytes give an empty string, which cat() then skips.
std::string hex(std::span<const std::uint8_t> bytes) {
    std::string s;
    for (auto b : bytes) {
        char t[4];
        std::snprintf(t, sizeof t, s.empty() ? "%02X" : " %02X", b);
        s += t;
    }
    return s;
}

// Joins hex fragments with single blanks, so that a row reads as the bytes on the wire.
std::string cat(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (auto p : parts) {
        // An empty part must add no blank: a command without data is its identifier followed by an
        // empty hex string, and "21 " would not equal "21".
        if (p.empty())
            continue;
        if (!s.empty())
            s += ' ';
        s += p;
    }
    return s;
}

// Repeats one fragment with blanks between, so rep("00", 3) is "00 00 00"; for n = 0 it is empty.
std::string rep(std::string_view byte, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s = cat({s, byte});
    return s;
}

// Test data 03 0A 11 18 and so on. As 7 is odd, a value comes back only after 256 bytes, so a
// lost, doubled or shifted byte in a shorter block changes the result. From index 256 on, as in
// the 300-byte block, the pattern starts again.
Bytes block(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return b;
}

// A record whose every member a builder must either set or leave exactly so.
KORBPKT sentinel_record() {
    KORBPKT r;
    r.counter = 0x5A5A;
    // No real length is negative, so a builder that forgets to set len is caught by packet_hex()
    // as "bad len -1".
    r.len = -1;
    r.status = 0xC3;
    r.code = 0x00;
    r.buf.fill(kSentinel);
    return r;
}

std::string packet_hex(const KORBPKT& r) {
    // Checked before the span is made, since a wrong len would make hex() read outside buf. The
    // text returned instead matches no row, so the test fails and shows the value.
    if (r.len < 0 || r.len > static_cast<int>(korb::kPacketBufSize))
        return "bad len " + std::to_string(r.len);
    // In a console record the identifier is held in code and len counts the bytes in buf alone, so
    // the two are joined here. A PacketBytes has its identifier as the first byte and needs no
    // such step.
    return cat({hex({&r.code, 1}), hex({r.buf.data(), static_cast<std::size_t>(r.len)})});
}

// One builder call and its bytes. The type held in build decides which program's record run()
// prepares. name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
struct Case {
    std::string name;
    std::variant<ConsoleBuild, MonitorBuild> build;
    std::string expected; // identifier first
};

// GoogleTest prints a failing parameter through this operator; the name is enough to find the row.
std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

// Console rows build on a sentinel record, so a gap the builder should have written as zero
// shows up as EE.
std::string run(const Case& c) {
    if (auto* f = std::get_if<ConsoleBuild>(&c.build)) {
        KORBPKT r = sentinel_record();
        (*f)(r);
        return packet_hex(r);
    }
    // The storage is filled with the sentinel here too, so a byte that is counted in the packet
    // but was not written by the builder reads EE.
    PacketBytes out;
    out.bytes.fill(kSentinel);
    std::get<MonitorBuild>(c.build)(out);
    return hex(out.span());
}

// Exactly four characters with no terminating zero, as the vehicle id is a fixed field and not a C
// string.
constexpr std::array<char, 4> kVehicle{'A', 'B', 'C', 'D'};
// Longer than the id field on purpose: rows pass its first four characters and would show it if a
// fifth, or a zero, went out.
const char kVehicleText[] = "WXYZ-and-more";

// The fields hold different values, so two that are swapped change the bytes. The subcode is left
// to the caller because it decides the layout: with 0 the floats follow the first fields directly,
// with 3 they come after trackmode and a gap, and with 1 the console builder sends forty zero
// bytes.
korb::KORB_RCVR_CFG rcvr_cfg(std::uint8_t subcode) {
    korb::KORB_RCVR_CFG c;
    c.bSubcode = subcode;
    c.operating_mode = 4;
    c.dgps_mode = 2;
    c.dyn_code = 1;
    c.trackmode = 9;
    c.elev_mask = 0.0872665f;
    c.cno_mask = 2.0f;
    c.dop_mask = 4.0f;
    c.dop_switch = 8.0f;
    c.dgps_age_limit = 30;
    return c;
}
// The four floats of rcvr_cfg.
constexpr std::string_view kCfgFloats = "3D B2 B8 C7 40 00 00 00 40 80 00 00 41 00 00 00";

// Builds the whole table anew at each call. The rows outlive this function, so lambdas that need
// its local blocks capture them by value, and the pointers they pass on lead into those copies.
std::vector<Case> cases() {
    using namespace korb;
    namespace mon = korb::monitor;
    // Sizes at the limits: 252 is the longest load block, 255 the most a one-byte count can ask of
    // the generic console builder, 128 the most the monitor's generic builder accepts. 28 is an
    // ordinary block.
    const Bytes b28 = block(28), b252 = block(252), b255 = block(255), b128 = block(128);
    // The second array has one byte more than the query needs, so the same data gives "8E 23" with
    // a count of 1 and "8E 23 01" with 2: the count decides, not the array.
    const std::uint8_t q8e15[] = {0x15}, set8e23[] = {0x23, 0x01};
    KORB_POS_FILT_PARMS pfp;
    // Each member has its own value, so the expected row also proves the order: chr1 to chr4 go
    // out between flt1 and flt2, chr5 comes last. The floats are exact in binary and easy to read,
    // 1.0 being 3F 80 00 00.
    pfp.flt1 = 1.0f;
    pfp.chr1 = 0x11;
    pfp.chr2 = 0x22;
    pfp.chr3 = 0x33;
    pfp.chr4 = 0x44;
    pfp.flt2 = 2.0f;
    pfp.flt3 = 4.0f;
    pfp.flt4 = 0.5f;
    pfp.flt5 = -1.0f;
    pfp.chr5 = 0x55;
    // Shared by the console row and the monitor row, so both programs must send the same bytes.
    // The ten numbers take two bytes each, high byte first, so 0x0102 is 01 02; the four id
    // characters follow.
    const std::string lexo_data = "7E 00 1F 01 02 00 01 00 02 00 03 00 04 01 05 00 06 00 07 00 08 "
                                  "41 42 43 44";
    // Also shared by both programs. After the two identifier bytes come three single bytes, then
    // 1.5e-7 as an eight-byte double (3E 84 21 F5 F4 0D 83 76) and 2.0 as a four-byte float (40 00
    // 00 00), each with its high byte first.
    const std::string pps_data = "8E 4A 01 00 01 3E 84 21 F5 F4 0D 83 76 40 00 00 00";

    using C = ConsoleBuild;
    using M = MonitorBuild;
    // C and M wrap the lambdas so that the variant gets the intended kind of builder. Where both
    // programs have a command, a row for each shows where they agree and where they differ: 0x62q
    // sends FF from the console and 04 from the monitor.
    return {
        // ---- console: queries, resets and control
        {"c_0x1Dc", C([](KORBPKT& c) { cmd_0x1Dc(c); }), "1D 43"},
        {"c_0x1Ds", C([](KORBPKT& c) { cmd_0x1Ds(c, 1.0f); }), "1D 3F 80 00 00"},
        {"c_0x1E_cold", C([](KORBPKT& c) { cmd_0x1E(c, kResetCold); }), "1E 4B"},
        {"c_0x1E_factory", C([](KORBPKT& c) { cmd_0x1E(c, kResetFactory); }), "1E 46"},
        {"c_0x1F", C([](KORBPKT& c) { cmd_0x1F(c); }), "1F"},
        {"c_0x20", C([](KORBPKT& c) { cmd_0x20(c, 5); }), "20 05"},
        {"c_0x21", C([](KORBPKT& c) { cmd_0x21(c); }), "21"},
        {"c_0x24", C([](KORBPKT& c) { cmd_0x24(c); }), "24"},
        {"c_0x25", C([](KORBPKT& c) { cmd_0x25(c); }), "25"},
        {"c_0x26", C([](KORBPKT& c) { cmd_0x26(c); }), "26"},
        {"c_0x27", C([](KORBPKT& c) { cmd_0x27(c); }), "27"},
        {"c_0x28", C([](KORBPKT& c) { cmd_0x28(c); }), "28"},
        {"c_0x29", C([](KORBPKT& c) { cmd_0x29(c); }), "29"},
        {"c_0x2D", C([](KORBPKT& c) { cmd_0x2D(c); }), "2D"},
        {"c_0x2F", C([](KORBPKT& c) { cmd_0x2F(c); }), "2F"},
        {"c_0x37", C([](KORBPKT& c) { cmd_0x37(c); }), "37"},
        {"c_0x39_list", C([](KORBPKT& c) { cmd_0x39(c, 3, 0); }), "39 03 00"},
        {"c_0x39_disable", C([](KORBPKT& c) { cmd_0x39(c, 2, 17); }), "39 02 11"},
        {"c_0x3A", C([](KORBPKT& c) { cmd_0x3A(c, 7); }), "3A 07"},
        {"c_0x3B", C([](KORBPKT& c) { cmd_0x3B(c, 0); }), "3B 00"},
        {"c_0x3C", C([](KORBPKT& c) { cmd_0x3C(c, 12); }), "3C 0C"},
        {"c_0x65", C([](KORBPKT& c) { cmd_0x65(c, 31); }), "65 1F"},
        {"c_0x8E26s", C([](KORBPKT& c) { cmd_0x8E26s(c); }), "8E 26"},
        {"c_0x8E_23_query", C([=](KORBPKT& c) { cmd_0x8E(c, set8e23, 1); }), "8E 23"},
        {"c_0x8E_23_set", C([=](KORBPKT& c) { cmd_0x8E(c, set8e23, 2); }), "8E 23 01"},
        {"c_0x8E_empty", C([=](KORBPKT& c) { cmd_0x8E(c, set8e23, 0); }), "8E"},
        // The generic builder reproduces the dedicated 0x8E-15 query (row c_0x8E15q).
        {"c_0xxx_8E15", C([=](KORBPKT& c) { cmd_0xxx(c, 0x8E, q8e15, 1); }), "8E 15"},
        {"c_0xxx_no_data", C([=](KORBPKT& c) { cmd_0xxx(c, 0x21, q8e15, 0); }), "21"},
        {"c_0xxx_255", C([=](KORBPKT& c) { cmd_0xxx(c, 0x99, b255.data(), 255); }),
         cat({"99", hex(b255)})},

        // ---- console: configuration
        {"c_0x22", C([](KORBPKT& c) { cmd_0x22(c, 4); }), "22 04"},
        {"c_0x2Cq", C([](KORBPKT& c) { cmd_0x2Cq(c); }), cat({"2C 00", rep("BF 80 00 00", 4)})},
        {"c_0x2Cs", C([](KORBPKT& c) { cmd_0x2Cs(c, 1, 0.5f, 2.0f, 4.0f, 8.0f); }),
         "2C 01 3F 00 00 00 40 00 00 00 40 80 00 00 41 00 00 00"},
        {"c_0x35q", C([](KORBPKT& c) { cmd_0x35q(c); }), "35"},
        {"c_0x35s", C([](KORBPKT& c) { cmd_0x35s(c, 0x01, 0x02, 0x20, 0x08); }), "35 01 02 20 08"},
        {"c_0x3Dq", C([](KORBPKT& c) { cmd_0x3Dq(c); }), "3D"},
        {"c_0x3Ds", C([](KORBPKT& c) { cmd_0x3Ds(c, 11, 9, 0x13, 7, 5, 1); }),
         "3D 0B 09 13 07 05 01"},
        {"c_0x62q", C([](KORBPKT& c) { cmd_0x62q(c); }), "62 FF"},
        {"c_0x62s", C([](KORBPKT& c) { cmd_0x62s(c, 2); }), "62 02"},
        {"c_0x69q", C([](KORBPKT& c) { cmd_0x69q(c); }), "69"},
        {"c_0x69s", C([](KORBPKT& c) { cmd_0x69s(c, 1); }), "69 01 FF"},
        {"c_0x6Eq", C([](KORBPKT& c) { cmd_0x6Eq(c, 1); }), "6E 01"},
        {"c_0x6Ed", C([](KORBPKT& c) { cmd_0x6Ed(c, 1); }), "6E 01 00 00"},
        {"c_0x6Es", C([](KORBPKT& c) { cmd_0x6Es(c, 1, 5); }), "6E 01 01 05"},
        {"c_0x70q", C([](KORBPKT& c) { cmd_0x70q(c); }), "70"},
        {"c_0x70s", C([](KORBPKT& c) { cmd_0x70s(c, 1, 0, 1, 9); }), "70 01 00 01 09"},
        {"c_0x71q", C([](KORBPKT& c) { cmd_0x71q(c); }), "71"},
        // Only the low byte of pf goes out.
        {"c_0x71s", C([=](KORBPKT& c) { cmd_0x71s(c, 0x0201, pfp); }),
         "71 01 3F 80 00 00 11 22 33 44 40 00 00 00 40 80 00 00 3F 00 00 00 BF 80 00 00 55"},
        {"c_0x73q", C([](KORBPKT& c) { cmd_0x73q(c); }), "73"},
        {"c_0x73s", C([](KORBPKT& c) { cmd_0x73s(c, 2.0f); }), "73 40 00 00 00"},
        {"c_0x73d", C([](KORBPKT& c) { cmd_0x73d(c); }), "73 3F 80 00 00"},
        {"c_0x73c", C([](KORBPKT& c) { cmd_0x73c(c); }), "73 00 00 00 00"},
        {"c_0x77q", C([](KORBPKT& c) { cmd_0x77q(c); }), "77"},
        {"c_0x77s", C([](KORBPKT& c) { cmd_0x77s(c, 300); }), "77 01 2C"},
        {"c_0x7A_0q", C([](KORBPKT& c) { cmd_0x7A_0q(c); }), "7A 00"},
        {"c_0x7A_0s", C([](KORBPKT& c) { cmd_0x7A_0s(c, 5, 0x0000013F); }), "7A 00 05 00 00 01 3F"},
        {"c_0x7Eq", C([](KORBPKT& c) { cmd_0x7Eq(c); }), "7E"},
        {"c_0x7Es",
         C([](KORBPKT& c) { cmd_0x7Es(c, 0x1F, 0x0102, 1, 2, 3, 4, 0x0105, 6, 7, 8, kVehicle); }),
         lexo_data},
        // Four characters of a longer text, no terminator after them.
        {"c_0x7Es_id_from_text", C([](KORBPKT& c) {
             // All ten numbers are 0, which leaves twenty zero bytes in front of the id and makes
             // W X Y Z (57 58 59 5A) stand out at the end.
             cmd_0x7Es(c, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, std::span<const char, 4>(kVehicleText, 4));
         }),
         cat({"7E", rep("00", 20), "57 58 59 5A"})},
        {"c_0xBBq", C([](KORBPKT& c) { cmd_0xBBq(c, 3); }), "BB 03"},
        {"c_0xBBs_sub0", C([](KORBPKT& c) { cmd_0xBBs(c, rcvr_cfg(0)); }),
         cat({"BB 00 04 02 01 00", kCfgFloats, "1E", rep("00", 18)})},
        {"c_0xBBs_sub3", C([](KORBPKT& c) { cmd_0xBBs(c, rcvr_cfg(3)); }),
         cat({"BB 03 04 02 01 00 00 09", rep("00", 8), kCfgFloats, rep("00", 4), "1E",
              rep("00", 4)})},
        {"c_0xBBs_sub1", C([](KORBPKT& c) { cmd_0xBBs(c, rcvr_cfg(1)); }),
         cat({"BB", rep("00", 40)})},
        // Every byte passes through as given, the two baud codes and the zero fields too.
        {"c_0xBCq", C([](KORBPKT& c) { cmd_0xBCq(c, 1); }), "BC 01"},
        {"c_0xBCs", C([](KORBPKT& c) { cmd_0xBCs(c, 0, 7, 6, 3, 2, 1, 0x0A, 2, 4, 0x0B); }),
         "BC 00 07 06 03 02 01 0A 02 04 0B"},
        {"c_0x8E03q", C([](KORBPKT& c) { cmd_0x8E03q(c); }), "8E 03"},
        {"c_0x8E03s", C([](KORBPKT& c) { cmd_0x8E03s(c, 11, 9, 0x13, 7, 5, 1); }),
         "8E 03 0B 09 13 07 05 01"},
        {"c_0x8E15q", C([](KORBPKT& c) { cmd_0x8E15q(c); }), "8E 15"},
        {"c_0x8E15s_255", C([](KORBPKT& c) { cmd_0x8E15s(c, 255); }), "8E 15 00 FF"},
        {"c_0x8E15s_2", C([](KORBPKT& c) {
             // Powers of two have short patterns: 1.0 is 3F F0 and six zero bytes, 0.5 is 3F E0
             // and six more. Five doubles of eight bytes make forty after the identifiers, and the
             // distinct values fix their order.
             const double coeffs[5] = {1.0, 2.0, 4.0, 0.5, 8.0};
             cmd_0x8E15s_2(c, coeffs);
         }),
         cat({"8E 15 3F F0", rep("00", 6), "40 00", rep("00", 6), "40 10", rep("00", 6), "3F E0",
              rep("00", 6), "40 20", rep("00", 6)})},
        {"c_0x8E19q", C([](KORBPKT& c) { cmd_0x8E19q(c); }), "8E 19"},
        {"c_0x8E19e", C([](KORBPKT& c) { cmd_0x8E19e(c); }), "8E 19 45"},
        {"c_0x8E19d", C([](KORBPKT& c) { cmd_0x8E19d(c); }), "8E 19 44"},
        {"c_0x8E20q", C([](KORBPKT& c) { cmd_0x8E20q(c); }), "8E 20"},
        {"c_0x8E20d", C([](KORBPKT& c) { cmd_0x8E20d(c); }), "8E 20 00"},
        {"c_0x8E20e", C([](KORBPKT& c) { cmd_0x8E20e(c); }), "8E 20 01"},
        {"c_0x8E24q", C([](KORBPKT& c) { cmd_0x8E24q(c); }), "8E 24"},
        {"c_0x8E24s", C([](KORBPKT& c) { cmd_0x8E24s(c, 300, -2); }), "8E 24 01 2C FF FE"},
        {"c_0x8E25q", C([](KORBPKT& c) { cmd_0x8E25q(c); }), "8E 25"},
        {"c_0x8E25s_000F", C([](KORBPKT& c) { cmd_0x8E25s(c, 0x000F); }), "8E 25 00 0D"},
        {"c_0x8E25s_FFFF", C([](KORBPKT& c) { cmd_0x8E25s(c, 0xFFFF); }), "8E 25 FF FD"},
        {"c_0x8E27q", C([](KORBPKT& c) { cmd_0x8E27q(c); }), "8E 27"},
        {"c_0x8E27s", C([](KORBPKT& c) { cmd_0x8E27s(c, 86400, 60); }),
         cat({"8E 27 00 01 51 80 00 3C", rep("00", 7)})},
        {"c_0x8E40q", C([](KORBPKT& c) { cmd_0x8E40q(c); }), "8E 40"},
        {"c_0x8E40s", C([](KORBPKT& c) {
             // The first two arguments take one byte each, the next two are signed 16-bit numbers:
             // 300 is 01 2C and -2 is FF FE.
             cmd_0x8E40s(c, 3, 2, 300, -2, std::span<const char, 4>(kVehicleText, 4));
         }),
         "8E 40 03 02 01 2C FF FE 57 58 59 5A"},
        {"c_0x8E4Aq", C([](KORBPKT& c) { cmd_0x8E4Aq(c); }), "8E 4A"},
        {"c_0x8E4As", C([](KORBPKT& c) { cmd_0x8E4As(c, 1, 0, 1, 1.5e-7, 2.0f); }), pps_data},

        // ---- console: data upload
        {"c_0x23", C([](KORBPKT& c) {
             // The console builder takes the position as an array, the monitor's as three separate
             // floats; the row m_0x23 expects the same bytes from the same values.
             const float pos[3] = {1.0f, 2.0f, 4.0f};
             cmd_0x23(c, pos);
         }),
         "23 3F 80 00 00 40 00 00 00 40 80 00 00"},
        {"c_0x2Aq", C([](KORBPKT& c) { cmd_0x2Aq(c); }), "2A"},
        {"c_0x2As", C([](KORBPKT& c) { cmd_0x2As(c, 0.5f); }), "2A 3F 00 00 00"},
        {"c_0x2Ad", C([](KORBPKT& c) { cmd_0x2Ad(c); }), "2A FF"},
        {"c_0x2B", C([](KORBPKT& c) { cmd_0x2B(c, 0.5f, -1.0f, 8.0f); }),
         "2B 3F 00 00 00 BF 80 00 00 41 00 00 00"},
        {"c_0x2E", C([](KORBPKT& c) { cmd_0x2E(c, 0.0f, 1); }), "2E 00 00 00 00 00 01"},
        {"c_0x31", C([](KORBPKT& c) {
             // A negative, a fractional and a whole number, so the sign bit is covered as well:
             // -1.0 is BF 80 00 00.
             const float pos[3] = {-1.0f, 0.5f, 2.0f};
             cmd_0x31(c, pos);
         }),
         "31 BF 80 00 00 3F 00 00 00 40 00 00 00"},
        {"c_0x32", C([](KORBPKT& c) { cmd_0x32(c, 1.0f, 2.0f, 4.0f); }),
         "32 3F 80 00 00 40 00 00 00 40 80 00 00"},
        {"c_0x38q", C([](KORBPKT& c) { cmd_0x38q(c, 4, 0); }), "38 01 04 00"},
        {"c_0x38s_28", C([=](KORBPKT& c) { EXPECT_EQ(cmd_0x38s(c, 2, 5, 28, b28.data()), 0); }),
         cat({"38 02 02 05 1C", hex(b28)})},
        {"c_0x38s_0", C([=](KORBPKT& c) { EXPECT_EQ(cmd_0x38s(c, 3, 0, 0, b28.data()), 0); }),
         "38 02 03 00 00"},
        {"c_0x38s_252", C([=](KORBPKT& c) { EXPECT_EQ(cmd_0x38s(c, 6, 7, 252, b252.data()), 0); }),
         cat({"38 02 06 07 FC", hex(b252)})},

        // ---- monitor: queries, resets and control
        {"m_0x1E_cold", M([](PacketBytes& o) { mon::cmd_0x1E(o, kResetCold); }), "1E 4B"},
        {"m_0x1E_factory", M([](PacketBytes& o) { mon::cmd_0x1E(o, kResetFactory); }), "1E 46"},
        {"m_0x1F", M([](PacketBytes& o) { mon::cmd_0x1F(o); }), "1F"},
        {"m_0x21", M([](PacketBytes& o) { mon::cmd_0x21(o); }), "21"},
        {"m_0x24", M([](PacketBytes& o) { mon::cmd_0x24(o); }), "24"},
        {"m_0x25", M([](PacketBytes& o) { mon::cmd_0x25(o); }), "25"},
        {"m_0x26", M([](PacketBytes& o) { mon::cmd_0x26(o); }), "26"},
        {"m_0x3C", M([](PacketBytes& o) { mon::cmd_0x3C(o); }), "3C 00"},
        {"m_0x8E26s", M([](PacketBytes& o) { mon::cmd_0x8E26s(o); }), "8E 26"},
        {"m_0x8EA6_restart", M([](PacketBytes& o) { mon::cmd_0x8EA6(o, 0); }), "8E A6 00"},
        {"m_0x8EA6_clear", M([](PacketBytes& o) { mon::cmd_0x8EA6(o, 1); }), "8E A6 01"},
        {"m_0x8EAB", M([](PacketBytes& o) { mon::cmd_0x8EAB(o, 2); }), "8E AB 02"},
        {"m_0x8EAC", M([](PacketBytes& o) { mon::cmd_0x8EAC(o, 1); }), "8E AC 01"},
        {"m_0xxx_8E15", M([](PacketBytes& o) {
             // Here the identifier is simply the first byte of the data, unlike the console's
             // generic builder, which takes it as an argument of its own.
             const std::uint8_t b[] = {0x8E, 0x15};
             EXPECT_EQ(mon::cmd_0xxx(o, b), 0);
         }),
         "8E 15"},
        {"m_0xxx_one", M([](PacketBytes& o) {
             // One byte is the least that is accepted. 0x10 goes into the packet once: doubling
             // bytes is a matter for framing, not for the builders.
             const std::uint8_t b[] = {0x10};
             EXPECT_EQ(mon::cmd_0xxx(o, b), 0);
         }),
         "10"},
        {"m_0xxx_128", M([=](PacketBytes& o) { EXPECT_EQ(mon::cmd_0xxx(o, b128), 0); }), hex(b128)},

        // ---- monitor: configuration
        {"m_0x35q", M([](PacketBytes& o) { mon::cmd_0x35q(o); }), "35"},
        {"m_0x35s", M([](PacketBytes& o) { mon::cmd_0x35s(o, 1, 1, 0x40, 0); }), "35 01 01 40 00"},
        {"m_0x62q", M([](PacketBytes& o) { mon::cmd_0x62q(o); }), "62 04"},
        {"m_0x69q", M([](PacketBytes& o) { mon::cmd_0x69q(o); }), "69"},
        {"m_0x69s", M([](PacketBytes& o) { mon::cmd_0x69s(o, 1); }), "69 01 FF"},
        {"m_0x70q", M([](PacketBytes& o) { mon::cmd_0x70q(o); }), "70"},
        {"m_0x70s", M([](PacketBytes& o) { mon::cmd_0x70s(o, 1, 1, 1); }), "70 01 01 01 00"},
        {"m_0x7Eq", M([](PacketBytes& o) { mon::cmd_0x7Eq(o); }), "7E"},
        {"m_0x7Es", M([](PacketBytes& o) {
             // Same arguments as the console row, in the same order, so both can be held against
             // lexo_data.
             mon::cmd_0x7Es(o, 0x1F, 0x0102, 1, 2, 3, 4, 0x0105, 6, 7, 8, kVehicle);
         }),
         lexo_data},
        {"m_0xBBq", M([](PacketBytes& o) { mon::cmd_0xBBq(o); }), "BB 03"},
        // Subcode 3 even when the record says 0; tracking mode and gaps are FF.
        {"m_0xBBs", M([](PacketBytes& o) { mon::cmd_0xBBs(o, rcvr_cfg(0)); }),
         cat({"BB 03 04 02 01", rep("FF", 11), kCfgFloats, rep("FF", 4), "1E", rep("FF", 4)})},
        {"m_0xBCq", M([](PacketBytes& o) { mon::cmd_0xBCq(o, 1); }), "BC 01"},
        {"m_0xBCs", M([](PacketBytes& o) { mon::cmd_0xBCs(o, 0xFF, 7, 3, 2, 1, 2, 4); }),
         "BC FF 07 07 03 02 01 00 02 04 00"},
        {"m_0x8E15q", M([](PacketBytes& o) { mon::cmd_0x8E15q(o); }), "8E 15"},
        {"m_0x8E15s_255", M([](PacketBytes& o) { mon::cmd_0x8E15s(o, 255); }), "8E 15 00 FF"},
        {"m_0x8E15s_300", M([](PacketBytes& o) { mon::cmd_0x8E15s(o, 300); }), "8E 15 01 2C"},
        {"m_0x8E4Aq", M([](PacketBytes& o) { mon::cmd_0x8E4Aq(o); }), "8E 4A"},
        {"m_0x8E4As", M([](PacketBytes& o) { mon::cmd_0x8E4As(o, 1, 0, 1, 1.5e-7, 2.0f); }),
         pps_data},
        {"m_0x8E4Eq", M([](PacketBytes& o) { mon::cmd_0x8E4Eq(o); }), "8E 4E"},
        {"m_0x8EA5q", M([](PacketBytes& o) { mon::cmd_0x8EA5q(o); }), "8E A5"},
        {"m_0x8EA5s", M([](PacketBytes& o) { mon::cmd_0x8EA5s(o, 0x12, 0xE0); }),
         "8E A5 12 E0 00 00"},
        {"m_0x8EA9q", M([](PacketBytes& o) { mon::cmd_0x8EA9q(o); }), "8E A9"},
        {"m_0x8EA9s", M([](PacketBytes& o) { mon::cmd_0x8EA9s(o, 1, 0, 2000); }),
         "8E A9 01 00 00 00 07 D0 00 00 00 00"},

        // ---- monitor: data upload
        {"m_0x23", M([](PacketBytes& o) { mon::cmd_0x23(o, 1.0f, 2.0f, 4.0f); }),
         "23 3F 80 00 00 40 00 00 00 40 80 00 00"},
        {"m_0x2B", M([](PacketBytes& o) { mon::cmd_0x2B(o, 0.5f, -1.0f, 8.0f); }),
         "2B 3F 00 00 00 BF 80 00 00 41 00 00 00"},
        {"m_0x2E", M([](PacketBytes& o) { mon::cmd_0x2E(o, 0.0f, 1); }), "2E 00 00 00 00 00 01"},
        {"m_0x31", M([](PacketBytes& o) { mon::cmd_0x31(o, -1.0f, 0.5f, 2.0f); }),
         "31 BF 80 00 00 3F 00 00 00 40 00 00 00"},
        {"m_0x32", M([](PacketBytes& o) { mon::cmd_0x32(o, 1.0f, 2.0f, 4.0f); }),
         "32 3F 80 00 00 40 00 00 00 40 80 00 00"},
        {"m_0x38q", M([](PacketBytes& o) { mon::cmd_0x38q(o, 2, 17); }), "38 01 02 11"},
        {"m_0x38s_28", M([=](PacketBytes& o) { EXPECT_EQ(mon::cmd_0x38s(o, 2, 5, b28), 0); }),
         cat({"38 02 02 05 1C", hex(b28)})},
        {"m_0x38s_0", M([](PacketBytes& o) { EXPECT_EQ(mon::cmd_0x38s(o, 5, 0, {}), 0); }),
         "38 02 05 00 00"},
        {"m_0x38s_252", M([=](PacketBytes& o) { EXPECT_EQ(mon::cmd_0x38s(o, 6, 7, b252), 0); }),
         cat({"38 02 06 07 FC", hex(b252)})},
    };
}

class BuilderTable : public testing::TestWithParam<Case> {};

// One test per row, so a wrong builder fails under its own name and the others still run.
TEST_P(BuilderTable, ProducesTheWireBytes) {
    EXPECT_EQ(run(GetParam()), GetParam().expected);
}

// The lambda makes the row name the test's suffix in place of a running number, so a single
// builder can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(All, BuilderTable, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// Every console row again: counter, status and the bytes past the data keep the sentinel.
TEST(ConsoleBuilders, LeaveEverythingPastTheirDataAlone) {
    for (const Case& c : cases()) {
        // Monitor rows are passed over; they have no counter or status to keep.
        const auto* build = std::get_if<ConsoleBuild>(&c.build);
        if (!build)
            continue;
        SCOPED_TRACE(c.name);
        KORBPKT r = sentinel_record();
        (*build)(r);
        EXPECT_EQ(r.counter, 0x5A5A);
        EXPECT_EQ(r.status, 0xC3);
        // Must hold before the cast in the loop: a negative len would become a huge index, the
        // loop would not run and the check would pass without looking at anything.
        ASSERT_GE(r.len, 0);
        // For the cold reset len is 1, so buf[1] to buf[255] must still be EE. A builder that
        // cleared the whole buffer first would pass the table and fail here.
        for (std::size_t i = static_cast<std::size_t>(r.len); i < r.buf.size(); ++i)
            ASSERT_EQ(r.buf[i], kSentinel) << "byte " << i;
    }
}

TEST(ConsoleBuilders, ModeMaskOfTheCallerIsNotChanged) {
    KORBPKT r;
    std::uint16_t mode_mask = 0x000F;
    // The mask goes out with bit 1 cleared, 0x000F becoming 0x000D. buf holds 25, then the high
    // byte 00, then the low byte, which is why index 2 is checked below.
    korb::cmd_0x8E25s(r, mode_mask);
    EXPECT_EQ(mode_mask, 0x000F);
    EXPECT_EQ(r.buf[2], 0x0D);
}

// A load block must leave room for the four header bytes in the 256-byte buf: 252 is the
// largest (a table row); anything longer is refused and nothing is written.
class LoadTooLong : public testing::TestWithParam<std::size_t> {};

// The smallest refused size is 253, because 253 + 4 = 257 is one more than the buffer holds. Both
// programs must return -1 and leave their record exactly as it was.
TEST_P(LoadTooLong, IsRefusedUntouched) {
    const Bytes b = block(GetParam());
    // The console builder takes the length as one byte, so 300 cannot be put to it: the cast would
    // make it 44, a block that fits. Larger sizes go to the monitor's builder alone, which gets
    // the full size from its span.
    if (GetParam() <= 255) {
        KORBPKT r = sentinel_record();
        EXPECT_EQ(korb::cmd_0x38s(r, 2, 5, static_cast<std::uint8_t>(GetParam()), b.data()), -1);
        EXPECT_EQ(r.code, 0x00);
        EXPECT_EQ(r.len, -1);
        EXPECT_EQ(r.counter, 0x5A5A);
        EXPECT_EQ(r.status, 0xC3);
        // The whole buffer is compared, not just its start, so a header or part of the block
        // written before the refusal would show.
        EXPECT_EQ(hex(r.buf), rep("EE", korb::kPacketBufSize));
    }
    PacketBytes out;
    // A real packet is built first, so that "unchanged" means its contents survive; an empty
    // record could not be told from one that the refusal had cleared.
    korb::monitor::cmd_0x1F(out);
    const PacketBytes before = out;
    EXPECT_EQ(korb::monitor::cmd_0x38s(out, 2, 5, b), -1);
    EXPECT_EQ(out, before);
}

// 300 does not fit the length byte at all: it must not wrap round to a short block.
INSTANTIATE_TEST_SUITE_P(Sizes, LoadTooLong, testing::Values(253, 255, 300));

TEST(MonitorGeneric, RefusesNoBytesAndMoreThan128) {
    PacketBytes out;
    korb::monitor::cmd_0x1F(out);
    const PacketBytes before = out;
    // No bytes means no identifier, so there is no packet to build.
    EXPECT_EQ(korb::monitor::cmd_0xxx(out, {}), -1);
    // 129 is one more than the longest accepted, which the row m_0xxx_128 covers. The temporary
    // block lives until the call has returned.
    EXPECT_EQ(korb::monitor::cmd_0xxx(out, block(129)), -1);
    EXPECT_EQ(out, before);
}

// Stands in for the port: it keeps one entry per write_frame() call, so a test can see both the
// bytes and how many writes they came in. The bytes are copied because the span does not own them.
struct MemorySink : korb::FrameSink {
    std::vector<Bytes> frames;
    void write_frame(std::span<const std::uint8_t> f) override {
        frames.emplace_back(f.begin(), f.end());
    }
};

// Both programs' cold reset on the wire.
TEST(FramedBuilder, ColdResetFrame) {
    KORBPKT r;
    korb::cmd_0x1E(r, korb::kResetCold);
    Bytes console;
    // The console sends byte by byte through a callback, so the frame is collected here. It is 10,
    // the identifier, the data, then 10 03 as the end mark.
    korb::send_cmd(r, [&](std::uint8_t b) { console.push_back(b); });
    EXPECT_EQ(hex(console), "10 1E 4B 10 03");

    PacketBytes out;
    korb::monitor::cmd_0x1E(out, korb::kResetCold);
    MemorySink sink;
    // The monitor's path takes the finished packet and hands over the frame as a whole. It must
    // arrive in a single write, with the same five bytes the console sent.
    ASSERT_EQ(korb::write_packet(out.span(), sink), 0);
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(hex(sink.frames[0]), "10 1E 4B 10 03");
}

} // namespace
