// K7_TALK's report printers: report bytes written by hand from the layouts, and the exact text
// each one prints.
#include "talk/korb_rpt.h"

#include "korb/k_report_table.h"
#include "tests/korb/report_test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using korb::test::Bytes;

// Right-aligned in width columns, as a printf width does.
std::string R(std::size_t width, const std::string& s) {
    // The comparison must come before the subtraction: both sides are unsigned, so a text longer
    // than width would otherwise wrap to a huge padding count. Such a text comes back whole, not
    // cut. R(15, "-2") gives 13 blanks and then -2.
    return std::string(width > s.size() ? width - s.size() : 0, ' ') + s;
}
// Left-aligned in width columns.
std::string L(std::size_t width, const std::string& s) {
    // The same guard as in R, with the blanks after the text. Callers keep the sign column
    // themselves: the 0x58 ionosphere case passes " 1" and "-2", so both start at the same column
    // and fill 12 characters.
    return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
}

// The text for second 0 of the week, which starts on Sunday at midnight. Its leading blank and
// three trailing blanks belong to the time text, so cases join it to the neighbouring columns
// without adding a separator for them.
const std::string T0 = " Sun 00:00:00   ";
// This text has 20 characters where a normal time has 16, so a line with a bad time has its later
// columns moved four to the right. The 0x41 cases expect it for a negative time, NaN, 3e38 and
// 604800, the first second past the week.
const std::string kBad = "     <Bad time>     ";
// Quiet NaN as a double, for the f64 fields. The 0x41 case for a NaN time takes its own float NaN
// because that field has four bytes.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<std::uint8_t> repeat(std::uint8_t b, std::size_t n) {
    // The round brackets matter: they select the constructor that takes a count and a value. With
    // braces the compiler would treat n and b as a list of elements.
    return std::vector<std::uint8_t>(n, b);
}

// Builds a packet from code and data, runs it through rpt_packet and returns the text up to the
// first zero byte. The result also depends on talk's global state: dont_display set to 1 makes an
// awaited report come back as an empty string, and last_rptcode decides whether a table header is
// printed. The size must be at least 1 so that there is room for the terminator.
std::string print(std::uint8_t code, const std::vector<std::uint8_t>& data,
                  std::size_t size = 8192) {
    // The filler is not zero, so the terminator has to come from rpt_packet itself. A printer that
    // left the buffer untouched would show up as a run of # instead of passing for an empty text.
    std::vector<char> out(size, '#');
    talk::rpt_packet(korb::test::packet(code, data), out);
    return std::string(out.data());
}

// One row of the table test: a packet, and the whole text it must produce. The fields are in the
// order the brace lists use, so a new field belongs at the end with a default, or the existing
// rows would be read wrongly.
struct Case {
    // This also becomes part of the gtest name after its punctuation is replaced, so two rows may
    // not differ in punctuation alone.
    const char* name;
    std::uint8_t code;
    // The packet body without its code. For the superpackets under 0x8F, and for reports such as
    // 0x6F-01, the first byte is the subcode.
    std::vector<std::uint8_t> data;
    std::string text;
    // Needed for reports that share a table header. With 0x5C here a 0x5C report prints its line
    // alone, while 0x41 or the default 0 makes the header come first.
    int last = 0; // last_rptcode before the report
};

// 0x8F-20 of 56 bytes with the fields most cases vary.
std::vector<std::uint8_t> fix20(std::uint32_t ms, std::uint32_t lon, std::uint8_t datum,
                                std::uint8_t flags, std::uint8_t nsvs, int utc) {
    Bytes b;
    // The angles are in units of 180 / 2^31 degrees: 536870912 is 2^29 and gives 45 degrees north,
    // and a lon of 3 << 30 gives 270 degrees, printed as 90 west. The altitude is in millimetres,
    // so 123456 prints as 123.46 m. The velocities 100 and -50 print as 2.000 and -1.000, a step
    // of 0.02 m/s.
    b.u8(0x20).u8(0).i16(100).i16(-50).i16(0).be(ms, 4).i32(536870912).be(lon, 4).i32(123456);
    // The printed datum number is one less than the byte: 6 shows as Datum  5, 1 as WGS-84 and 0
    // as Unknown. The cast stores a negative utc as its two's complement byte, so -3 goes out as
    // 0xFD and must print as -3 again.
    b.u8(1).u8(0).u8(datum).u8(flags).u8(nsvs).u8(static_cast<std::uint8_t>(utc)).i16(2100);
    // The first satellite pair packs two values. The low six bits of 0xC5 are satellite 5, and its
    // top two bits, 3, go in front of the second byte 0x12 to give the IODE 312.
    b.u8(0xC5).u8(0x12);
    // Fills the other seven pairs with satellites 2 to 8 and IODEs 1 to 7. Eight pairs are present
    // whatever nsvs says, so a count of 12 must stop at eight and a count of 0 must print none of
    // them.
    for (unsigned k = 1; k < 8; ++k)
        b.u8(k + 1).u8(k);
    // The eight zero bytes bring the body to 56: 34 bytes up to the first satellite pair, 14 for
    // the other seven pairs, and these 8. With another total the report might no longer match its
    // length rule and would be dumped as Bad length.
    return b.zeros(8).v;
}

// Builds a 0x8F-23 body of 29 bytes. Flag 0x20 selects the coarse velocity step: an east value of
// 100 prints as 2.000 with flags 0x24 and as 0.500 with flags 0x00, steps of 0.02 and 0.005 m/s.
// The north value -4 and the up value 1 scale the same way. The longitude constant is unsigned
// because 3 << 30 does not fit a signed 32-bit int.
std::vector<std::uint8_t> fix23(std::uint32_t ms, std::uint8_t flags, std::int16_t east) {
    return Bytes()
        .u8(0x23)
        .be(ms, 4)
        .i16(2048)
        .u8(18)
        .u8(flags)
        .i32(0)
        .be(3u << 30, 4)
        .i32(-1500)
        .i16(east)
        .i16(-4)
        .i16(1)
        .zeros(2)
        .v;
}

// The header begins with a line feed but does not end with one, because each table line brings its
// own. Header and lines can therefore be joined directly, as the header test does.
const std::string kTrackHeader = "\nTracking Info\n   SV  C S Acq Eph   SNR     Time of Meas       "
                                 "Elev  Azim   Old Msec BadD DCol";
const std::string kTrackLine =
    "\n SV14   1 1  1   1   38.5  " + T0 + "   28.6  171.9   0    1    0    1";
const std::vector<std::uint8_t> kTrack =
    Bytes().u8(14).u8(0).u8(1).u8(1).f32(38.5f).f32(0).f32(0.5f).f32(3.0f).raw({0, 1, 0, 1}).v;

// Health values print in hexadecimal, five satellites to a line, with two on the last line. The
// 0x49 and the 0x58 health page cases share this text, so a change to the page layout has to hold
// for both reports.
const std::string kHealth0 = "\nAlmanac health page:"
                             "\n    SV01  3F    SV02   0    SV03   0    SV04   0    SV05   0"
                             "\n    SV06   0    SV07   0    SV08   0    SV09   0    SV10   0"
                             "\n    SV11   0    SV12   0    SV13   0    SV14   0    SV15   0"
                             "\n    SV16   0    SV17   0    SV18   0    SV19   0    SV20   0"
                             "\n    SV21   0    SV22   0    SV23   0    SV24   0    SV25   0"
                             "\n    SV26   0    SV27   0    SV28   0    SV29   0    SV30   0"
                             "\n    SV31   0    SV32   A";

// Index n belongs to satellite n + 1. The first and last entries differ from zero, and from each
// other, so a page that is shifted by one or stops too early cannot match kHealth0.
std::vector<std::uint8_t> health_bytes() {
    auto h = repeat(0, 32);
    h[0] = 0x3F;
    h[31] = 0x0A;
    return h;
}

// Takes a by value and returns it extended, so calls can be nested and brace lists passed
// directly: cat({3}, repeat(0, 32)) is 33 bytes, the list type followed by 32 flags.
std::vector<std::uint8_t> cat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Must stay below the strings and byte vectors it uses: objects at namespace scope are built in
// the order they are written, and this table copies them while it is built. As an example of the
// time cases, 561661.25 s is 6 days and 43261.25 s, hence Sat 12:01:01. With 86399.7 s the seconds
// round to 60 and do not carry, so the text stays on Sunday as 23:59:60.
const std::vector<Case> kCases = {
    // ---- time texts and the fallback dump ----
    {"week start", 0x41, Bytes().f32(0).i16(1000).f32(18).v,
     "\nGPS time: Sun 00:00:00    GPS week: 1000   UTC offset 18.0"},
    {"seconds round up to 60", 0x41, Bytes().f32(86399.7f).i16(1000).f32(18).v,
     "\nGPS time: Sun 23:59:60    GPS week: 1000   UTC offset 18.0"},
    {"last day of the week", 0x41, Bytes().f32(561661.25f).i16(1).f32(0).v,
     "\nGPS time: Sat 12:01:01    GPS week: 1   UTC offset 0.0"},
    {"no time yet", 0x41, Bytes().f32(-1).i16(7).f32(0).v,
     "\nGPS time:   <No time yet>    GPS week: 7   UTC offset 0.0"},
    {"one week is a bad time", 0x41, Bytes().f32(604800).i16(7).f32(0).v,
     "\nGPS time:" + kBad + " GPS week: 7   UTC offset 0.0"},
    {"negative time", 0x41, Bytes().f32(-0.5f).i16(7).f32(0).v,
     "\nGPS time:" + kBad + " GPS week: 7   UTC offset 0.0"},
    {"NaN time", 0x41, Bytes().f32(std::numeric_limits<float>::quiet_NaN()).i16(7).f32(0).v,
     "\nGPS time:" + kBad + " GPS week: 7   UTC offset 0.0"},
    {"huge time", 0x41, Bytes().f32(3e38f).i16(7).f32(0).v,
     "\nGPS time:" + kBad + " GPS week: 7   UTC offset 0.0"},
    {"wrong length", 0x41, Bytes().raw({1, 2, 3, 4, 5, 6, 7, 8, 9}).v,
     "\nKORB report packet ID 41h, length 9: Bad length\n 01 02 03 04 05 06 07 08 09"},
    {"no printer", 0x99, Bytes().raw({1, 2, 3}).v,
     "\nKORB report packet ID 99h, length 3: translation not supported\n 01 02 03"},
    {"dump of 21 bytes", 0x99, repeat(0xAB, 21),
     "\nKORB report packet ID 99h, length 21: translation not supported\n" +
         [] {
             std::string s;
             // The dump puts 20 bytes on a line. With 21 bytes the last one has to move to a
             // second line, which is the boundary this case covers.
             for (int i = 0; i < 20; ++i)
                 s += " AB";
             return s;
         }() +
         "\n AB"},
    {"timing superpacket of the wrong length", 0x8F, Bytes().u8(0xAB).zeros(15).v,
     "\nKORB report packet ID 8Fh, length 16: Bad length\n AB 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00"},

    // ---- time, position and velocity ----
    {"0x42", 0x42, Bytes().f32(1).f32(-2).f32(3).f32(90061).v,
     "\nSXYZ:  " + R(15, "1") + "  " + R(15, "-2") + "  " + R(15, "3") + "     Mon 01:01:01   "},
    {"0x43", 0x43, Bytes().f32(0.5f).f32(-1.25f).f32(2).f32(3.5f).f32(0).v,
     "\nVelECEF: " + R(11, "0.500") + "  " + R(11, "-1.250") + "  " + R(11, "2.000") + "  " +
         R(12, "3.500") + T0},
    {"0x4A position", 0x4A, Bytes().f32(-0.5f).f32(1.0f).f32(100.25f).f32(5).f32(0).v,
     "\nSLLA:   28: 38.873  S   57:17.747  E    100.25          5.00" + T0},
    {"0x4A reference altitude", 0x4A, Bytes().f32(1234.5f).f32(0).u8(1).v,
     "\nReference Alt:   1234.5 m;    ON"},
    {"0x4A of another length", 0x4A, repeat(0, 12), ""},
    {"0x54", 0x54, Bytes().f32(1.5f).f32(-0.25f).f32(-1).v,
     "\nTime Only Mode   Bias:   1.50   Bias Rate:  -0.25   <No time yet>   "},
    {"0x56", 0x56, Bytes().f32(1).f32(2).f32(-3).f32(0).f32(604799.25f).v,
     "\nVel ENU: " + R(11, "1.000") + "  " + R(11, "2.000") + "  " + R(11, "-3.000") + "  " +
         R(12, "0.000") + " Sat 23:59:59   "},
    {"0x57", 0x57, Bytes().u8(1).u8(0x2A).f32(3600).i16(2100).v,
     "\ngood current fix (1);   diag code: 2Ah\n    Time of last fix: Sun 01:00:00   "
     "\n    Week of last fix: 2100"},
    {"0x83", 0x83, Bytes().f64(1234567.891).f64(-2).f64(3).f64(4).f32(0).v,
     "\nDXYZ:" + R(12, "1234567.89") + "  " + R(13, "-2.00") + "  " + R(13, "3.00") + " " +
         R(12, "4.00") + T0},
    {"0x84 southern and western", 0x84, Bytes().f64(-0.5).f64(-2.0).f64(10).f64(0).f32(0).v,
     "\nDLLA: 28:38.87339 S; 114:35.49354 W;      10.00         0.00" + T0},
    {"0x84 angles that are no numbers", 0x84, Bytes().f64(kNaN).f64(1e300).f64(0).f64(0).f32(0).v,
     "\nDLLA:  0:     nan N; 2147483647:00.00000 E;       0.00         0.00" + T0},
    {"0x8F-17", 0x8F, Bytes().u8(0x17).u8('T').i16(32).f32(5e6f).f32(5e5f).f32(120).f32(0).f32(0).v,
     "\nSP UTM: 32T Nrthg: 5000000   Eastg: 500000   Alt:   120  " + T0},
    {"0x8F-18", 0x8F,
     Bytes().u8(0x18).u8('U').i16(33).f64(4500000.3).f64(400000.7).f64(-5.5).f64(0).f32(0).v,
     "\nDP UTM: 33U Nrthg: 4500000.3 Eastg: 400000.7 Alt:    -5.5" + T0},
    {"0x8F-20 shows at most the eight decoded satellites", 0x8F,
     fix20(90061500, 3u << 30, 1, 0x1E, 12, -3),
     "\nGPS time (UTC + -3): 2100:Mon:01:01:01.500     FixType: Diff2D-AltSet-Filtrd"
     "\n   Pos   ( WGS-84 ):    45:00.000000 N    90:00.000000 W     123.46 m HAE"
     "\n   Vel   (m/sec)   :        2.000 E          -1.000 N          0.000 U"
     "\n   SVs  &  IODEs   : 05 02 03 04 05 06 07 08       ( 312 01 02 03 04 05 06 07 )"},
    {"0x8F-20 bad time, unknown datum, no satellites", 0x8F, fix20(4000000000u, 0, 0, 0, 0, 0),
     "\nGPS time (UTC +  0): 2100:" + kBad + "     FixType: 3D" +
         "\n   Pos   (Unknown ):    45:00.000000 N     0:00.000000 E     123.46 m HAE"
         "\n   Vel   (m/sec)   :        2.000 E          -1.000 N          0.000 U"
         "\n   SVs  &  IODEs   :       ( )"},
    {"0x8F-20 datum index", 0x8F, fix20(0, 0, 6, 0x04, 1, 1),
     "\nGPS time (UTC +  1): 2100:Sun:00:00:00.000     FixType: 2D-AltHld" +
         std::string("\n   Pos   (Datum  5):    45:00.000000 N     0:00.000000 E     123.46 m HAE"
                     "\n   Vel   (m/sec)   :        2.000 E          -1.000 N          0.000 U"
                     "\n   SVs  &  IODEs   : 05       ( 312 )")},
    // ---- timing superpackets: one line each ----
    {"0x8F-AB UTC", 0x8F,
     Bytes().u8(0xAB).i32(302400).i16(1284).i16(13).u8(1).u8(9).u8(5).u8(13).u8(12).u8(8).i16(2004).v,
     "\nTiming: 13:05:09 UTC  Aug 12, 2004  week 1284  TOW 302400  UTC offset 13"},
    {"0x8F-AB GPS, month out of the table", 0x8F,
     Bytes().u8(0xAB).i32(0).i16(2345).i16(-1).u8(0).u8(0).u8(0).u8(0).u8(1).u8(13).i16(2025).v,
     "\nTiming: 00:00:00 GPS  ??? 1, 2025  week 2345  TOW 0  UTC offset -1"},
    {"0x8F-AC no alarms", 0x8F,
     Bytes().u8(0xAC).u8(7).u8(0).u8(100).zeros(6).i16(0).u8(0).zeros(3).f32(12.5f).f32(-0.25f)
         .zeros(12).f64(0.6).f64(-1.9).f64(250).f32(3).u8(1).zeros(3).v,
     "\nTiming: Overdetermined Clock, Doing fixes  bias 12.50 ns  rate -0.25 ppb  quant 3.00 ns"
     "  alarms: none"},
    {"0x8F-AC alarms named, invalid mode and status", 0x8F,
     Bytes().u8(0xAC).u8(9).u8(0).u8(40).zeros(6).i16(0x0889).u8(17).zeros(3).f32(0).f32(0)
         .zeros(12).f64(0).f64(0).f64(0).f32(0).u8(0).zeros(3).v,
     "\nTiming: Invalid Mode, Invalid Status  bias 0.00 ns  rate 0.00 ppb  quant 0.00 ns"
     "  alarms: bit 0, Satellite Tracking, Leap Second Pending, Almanac"},
    {"0x8F-23 coarse velocity, 90 degrees west", 0x8F, fix23(999, 0x24, 100),
     "\nGPS Time (UTC+18): Sun:00:00:00.000     Week: 2048     FixType: 2D-AltHld"
     "\n   Pos (WGS-84)  :    0:00.000000 N    90:00.000000 W      -1.50 m HAE "
     "\n   Vel (m/sec)   :     2.000 E          -0.080 N          0.020 U"},
    {"0x8F-23 fine velocity, time past the week", 0x8F, fix23(700000000, 0x00, 100),
     "\nGPS Time (UTC+18): " + kBad + "     Week: 2048     FixType: 3D" +
         "\n   Pos (WGS-84)  :    0:00.000000 N    90:00.000000 W      -1.50 m HAE "
         "\n   Vel (m/sec)   :     0.500 E          -0.020 N          0.005 U"},

    // ---- receiver status and satellites ----
    {"0x45", 0x45, Bytes().raw({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}).v,
     "\nApplication Layer Firmware  1.02   3/04/2005\nNavigation Firmware         6.07   8/09/2010"},
    {"0x46 antenna short", 0x46, Bytes().u8(0).u8(0x30).v,
     "\nRcvr status code = 0x00 (Doing position fixes)\nReceiver health byte          (0x30)"
     "\n   Antenna line fault:  short (0x10)\n   Antenna short indicator    (0x20)"},
    {"0x46 unknown status, open antenna", 0x46, Bytes().u8(0x0D).u8(0x11).v,
     "\nUnknown status code 0x0D\nReceiver health byte          (0x11)"
     "\n   RAM cleared at power-up    (0x01)\n   Antenna line fault:  open  (0x10)"},
    {"0x47", 0x47, Bytes().u8(2).u8(5).f32(41.5f).u8(12).f32(7.25f).v,
     "\nSNR for satellites: 2\n    SV 05    41.50\n    SV 12     7.25"},
    {"0x4B", 0x4B, Bytes().u8(7).u8(0x0B).u8(1).v,
     "\nMachine/Code ID: 7   Status: (0x0B)   Superpkts supported\n    (0x01)"
     "\n   No RTC Timeset at power-up (0x02)\n   Almanac not complete       (0x08)"},
    {"0x4D", 0x4D, Bytes().f32(1575.42f).v, "\nOscillator offset: 1575.42 Hz = 1.000 PPM"},
    {"0x4E accepted", 0x4E, {'Y'}, "\nTime set accepted"},
    {"0x4E malformed", 0x4E, {'X'}, "\nTime set response error"},
    {"0x5A with its header", 0x5A,
     Bytes().u8(7).f32(12).f32(45.5f).f32(1023.25f).f32(-1500.5f).f64(86400.125).v,
     "\nRaw Measurement Data\n   SV  Sample   SNR  Code Phase   Doppler    Seconds     Time of "
     "Meas\n   07    12    45.5    1023.25   -1500.50    86400.125  Mon 00:00:00   "},
    {"0x5B with its header", 0x5B,
     Bytes().u8(9).f32(7200).u8(0).u8(0x4B).f32(14400).u8(1).f32(2.5f).v,
     "\nEphemeris Status\n    SV     Time collected     Health  IODE        t oe         Fit   "
     "URA\n  SV09   Sun 02:00:00       0h     4Bh  Sun 04:00:00      1    2.5"},
    {"0x5C after another report prints the header", 0x5C, kTrack, kTrackHeader + kTrackLine, 0x41},
    {"0x5C after a 0x5C shares the header", 0x5C, kTrack, kTrackLine, 0x5C},
    {"0x6D", 0x6D, Bytes().u8(0x3C).f32(1.5f).f32(1.25f).f32(2).f32(0.75f).raw({5, 0, 0xF7}).v,
     "\nMode: 3 SV (3-D, Manual): 05 -9\n      P, H, V, TDOP = 1.50, 1.25, 2.00, 0.75"},
    {"0x6F-01", 0x6F,
     Bytes()
         .u8(1)
         .u8(0x81)
         .i16(50)
         .f64(123456789)
         .f64(0.125)
         .u8(1)
         .u8(5)
         .u8(0x0C)
         .u8(0)
         .u8(30)
         .i16(100)
         .u8(170)
         .f64(21000000.5)
         .f64(-12345.75)
         .f32(-250.5f)
         .i16(0)
         .u8(0x83)
         .v,
     "\n(6E-01)  Time = 123456.789 secs, off = 0.125 msec, numsvs = 1"
     "\n  *SV05 (0C) S 42.50  PR 21000000.5  Cph    -12345.75  Dp  -250.50"},
    {"0x82 auto", 0x82, {0x03}, "\nFix is DGPS-corrected (auto mode)  (3)"},
    {"0x82 manual", 0x82, {0x00}, "\nFix is not DGPS-corrected (manual mode)  (0)"},
    {"0x85 with its header", 0x85,
     Bytes().u8(3).u8(7).u8(1).u8(2).u8(0x1A).u8(0x1B).f32(0).f32(1.5f).f32(-0.3f).f32(0).v,
     "\nDifferential Correction Status\n    SV  Status  StaH  SV H  IODE1  IODE2  Z-count time  "
     "      PRC    RRC    DRC\n     3  7=Unkn    1    2    1A    1B  " +
         T0 + "    1.5   -0.3    0.0"},

    // ---- configuration ----
    {"0x3D", 0x3D, Bytes().raw({11, 28, 0x13, 7, 5, 1}).v,
     "\nChannel A Configuration\n   Transmit speed: NMEA 0183 at 9600\n   Receive speed: RTCM (6 "
     "bit) at 19200\n   Character format (bits/char, parity, stop bits): 8-NONE-1"},
    {"0x8F-03 undefined codes", 0x8F, Bytes().raw({0x03, 2, 3, 20, 0, 6, 7}).v,
     "\nChannel B Configuration\n   Transmit speed: undefined at undefined\n   Receive speed: "
     "undefined at undefined\n   Character format (bits/char, parity, stop bits): 5--2"},
    {"0x4C", 0x4C, Bytes().u8(9).f32(0.17453292f).f32(2).f32(12).f32(5).v,
     "\nOperating Parameters:\n     Dynamics code = 9 unknown dynamics code\n     Elevation mask = "
     "10.00\xF8\n     SNR mask = 2.00\n     DOP mask = 12.00\n     DOP switch = 5.00"},
    {"0x55 defaults", 0x55, {0x02, 0x02, 0x00, 0x00},
     "\nI/O Options: 2 2 0 0\n    LLA position output\n    WGS-84 altitude output\n    WGS-84 "
     "altitude input\n    Single precision\n    ENU velocity output\n    Time tags in GPS time\n  "
     "  PPS Ouput always On\n    Signal Strength Output as AMU"},
    {"0x55 every option", 0x55, {0x3F, 0x01, 0x2F, 0x0F},
     "\nI/O Options: 3F 1 2F F\n    ECEF XYZ position output\n    LLA position output\n    MSL "
     "altitude output (Geoid height) \n    MSL altitude input\n    Double precision\n    All "
     "Enabled Superpackets\n    ECEF XYZ velocity output\n    Time tags in UTC\n    PPS Ouput fix "
     "based\n    Fixes delayed to integer seconds\n    Fixes sent only on request\n    "
     "Synchronized measurements\n    Raw measurement output\n    Code-phase smoothed before "
     "output\n    Additional fix status\n    Signal Strength Output as dBHz"},
    {"0x55 PPS always off, no PPS line", 0x55, {0x00, 0x00, 0x50, 0x00},
     "\nI/O Options: 0 0 50 0\n    WGS-84 altitude output\n    WGS-84 altitude input\n    Single "
     "precision\n    Time tags in GPS time\n    PPS Ouput always Off\n    Minimize measurement "
     "propagation\n    Signal Strength Output as AMU"},
    {"0x55 PPS bit 7 alone", 0x55, {0x00, 0x00, 0x80, 0x00},
     "\nI/O Options: 0 0 80 0\n    WGS-84 altitude output\n    WGS-84 altitude input\n    Single "
     "precision\n    Time tags in GPS time\n    Signal Strength Output as AMU"},
    {"0x59 none", 0x59, cat({3}, repeat(0, 32)), "\nSVs Disabled:\nNone"},
    {"0x59 health ignored", 0x59,
     [] {
         // The first byte selects the list, 6 for ignored health and 3 for disabled satellites.
         // The flags follow, so the index into d equals the satellite number.
         auto d = cat({6}, repeat(0, 32));
         // Sets the two ends of the list, satellites 1 and 32, so a loop that starts or stops one
         // off would lose or shift a number.
         d[1] = d[32] = 1;
         return d;
     }(),
     "\nSVs with Health Ignored:\n 01 32"},
    {"0x59 other list", 0x59, cat({4}, repeat(1, 32)), ""},
    {"0x6E enabled", 0x6E, {1, 1, 5}, "\nFull msmt packet (6F-01) enabled with 5 sec interval"},
    {"0x6E disabled", 0x6E, {1, 0, 5}, "\nFull msmt packet disabled"},
    {"0x70 dynamic on", 0x70, {1, 0, 1, 0},
     "\nFilter status:\n   PV dynamic filter enabled\n   PV static filter disabled\n   Altitude "
     "filter enabled"},
    {"0x70 dynamic off", 0x70, {0, 1, 0, 0},
     "\nFilter status:\n   PV filter disabled\n   Altitude filter disabled"},
    {"0x72", 0x72,
     Bytes()
         .i16(1)
         .f32(0.5f)
         .i16(0x0102)
         .i16(3)
         .i16(4)
         .i16(5)
         .f32(1.25f)
         .f32(100)
         .f32(0.125f)
         .f32(7)
         .i16(255)
         .v,
     "\nPosition filter enabled (1)\n   float 1: 0.50000\n   byte 1 : 2\n   byte 2 : 3\n   byte 3 : "
     "4\n   byte 4 : 5\n   float 2: 1.250\n   float 3: 100\n   float 4: 0.125\n   float 5: 7\n   "
     "byte 5 : 255 static filter disabled"},
    {"0x74 disabled", 0x74, Bytes().f32(-1).v, "\nAltitude filter disabled"},
    {"0x74 zero", 0x74, Bytes().f32(0).v, "\nAlt filter max N =    0 fixes"},
    {"0x74 ten", 0x74, Bytes().f32(10).v, "\nAlt filter max N =   10 fixes"},
    {"0x78", 0x78, Bytes().i16(30).v, "\nDifferential Correction Max Age:  30 sec"},
    {"0x7B named", 0x7B, Bytes().u8(0).u8(1).i32(0x105).v,
     "\nNMEA output interval: 1\n   NMEA output mask:  0x00000105 GGA VTG RMC"},
    {"0x7B unnamed bits", 0x7B, Bytes().u8(0).u8(2).i32(0x80000241).v,
     "\nNMEA output interval: 2\n   NMEA output mask:  0x80000241 GGA   "},
    {"0x7F control bytes in the vehicle ID", 0x7F,
     Bytes()
         .u8(0)
         .u8(0x03)
         .i16(10)
         .i16(1)
         .i16(2)
         .i16(3)
         .i16(4)
         .i16(5)
         .i16(6)
         .i16(7)
         .i16(8)
         .raw({'V', 0x1B, '1', 0})
         .v,
     "\n   Flags (03):  ID  CS \n   Top-of-hour offset:   10\n   Output period for AL: 1\n   "
     "Output period for CP: 2\n   Output period for ID: 3\n   Output period for LN: 4\n   Output "
     "period for PV: 5\n   Output period for ST: 6\n   Output period for TM: 7\n   Output period "
     "for VR: 8\n   VehicleID = V[1@"},
    {"0x89", 0x89, {1, 0},
     "\nEnhanced Sensitivity Mode\n   Current Mode:     ON\n   Mode After Reset: OFF"},
    {"0xBB", 0xBB,
     Bytes()
         .raw({0, 4, 2, 9, 1})
         .f32(0.0872665f)
         .f32(35)
         .f32(12)
         .f32(5)
         .u8(10)
         .zeros(18)
         .v,
     "\nQuarn receiver configuration parameters (subcode 0):\n   operating mode:      3-D\n   DGPS "
     "mode:           auto DGPS/GPS\n   dynamics:            unknown\n   elev angle mask:     5 "
     "deg\n   SNR mask:            35 AMU\n   DOP mask:            12\n   DOP switch:          "
     "5\n   DGPS age limit:      10 sec"},
    {"0xBC no known input protocol", 0xBC, {0, 7, 10, 3, 3, 0, 0, 0, 7, 0},
     "\n   RECEIVER serial port Port 1 config:\n             Input baud 9600, Output baud unknown "
     "output baud rate, 8 - unknown parity - 1\n             Input protocols:  No known\n        "
     "     Output protocols: LEXO KORB NMEA "},
    {"0x8F-15 standard datum", 0x8F,
     Bytes().u8(0x15).i16(5).f64(-87).f64(-98).f64(-121).f64(6378388).f64(0.00672267).v,
     "\nStandard Datum, Index   5 \n   dx        =  -87.0\n   dy        =  -98.0\n   dz        = "
     "-121.0\n   a-axis    = 6378388.000\n   e-squared = 0.00672267000000"},
    {"0x8F-15 user datum", 0x8F, Bytes().u8(0x15).i16(-1).f64(0).f64(0).f64(0).f64(0).f64(0).v,
     "\nUser-Entered Datum:\n   dx        =    0.0\n   dy        =    0.0\n   dz        =    "
     "0.0\n   a-axis    =      0.000\n   e-squared = 0.00000000000000"},
    {"0x8F-19", 0x8F, {0x19, 0, 'E'}, "\nUTM Position Output is Enabled"},
    {"0x8F-24", 0x8F, Bytes().u8(0x24).i16(30).i16(-1).v,
     "\nTime until shutdown : 30 seconds\nDuration of shutdown: 65535 seconds"},
    {"0x8F-25", 0x8F, Bytes().u8(0x25).i16(0x0D).v,
     "\nLP Modes: 0D\n    LPSTOP\n    Scheduled Track\n    Auto SV Data Collection"},
    {"0x8F-26 success", 0x8F, Bytes().u8(0x26).i32(0).v, "\nFlash write successful"},
    {"0x8F-26 failure", 0x8F, Bytes().u8(0x26).i32(5).v, "\nFlash write failed"},
    {"0x8F-27", 0x8F, Bytes().u8(0x27).i32(86400).i16(600).zeros(7).v,
     "\nST Period                  :  86400 s\nST Awake Time              :    600 s"},
    {"0x8F-40", 0x8F, Bytes().u8(0x40).u8(0x11).u8(11).i16(15).i16(2).raw({'A', 'B', 0x7F, 0x9B}).v,
     "\nFlags (17): ID  CR \n   Heartbeat Sentence: PV (11)\n   Top-of-hour offset 15, Frequency "
     "2 \n   VehicleID = AB?\x9B"},
    {"0x8F-4A with frequency", 0x8F,
     Bytes().raw({0x4A, 1, 0, 1}).f64(1.5e-7).f32(300).i32(1).v,
     "\n   PPS       : ENABLE \n   Timebase  : GPS\n   Polarity  : negative\n   Offset    : 150 "
     "nsecs\n   Uncer bias: 300\n   freq:1"},
    {"0x8F-4A short form", 0x8F, Bytes().raw({0x4A, 2, 2, 0}).f64(0).f32(0).v,
     "\n   PPS       : unknown driver switch\n   Timebase  : USER\n   Polarity  : positive\n   "
     "Offset    : 0 nsecs\n   Uncer bias: 0"},
    {"0x8F-4A of another length", 0x8F, cat({0x4A}, repeat(0, 17)),
     "\nKORB report packet ID 8Fh, length 18: Bad length\n 4A 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00"},

    // ---- system data ----
    {"0x40", 0x40,
     Bytes()
         .u8(6)
         .f32(61440)
         .i16(900)
         .f32(0.0125f)
         .f32(61440)
         .f32(0.95f)
         .f32(-8e-9f)
         .f32(5153.5f)
         .f32(1.5f)
         .f32(-2.25f)
         .f32(0.5f)
         .v,
     "\nAlmanac for SV 06\n       Captured:" + R(15, "61440") + "  Sun 17:04:00   " +
         "\n           week:" + R(15, "900") + "\n   Eccentricity:" + R(15, "0.0125") +
         "\n           T_oa:" + R(15, "61440") + "  Sun 17:04:00   " +
         "\n            i 0:" + R(15, "0.95") + "\n      OMEGA dot:" + R(15, "-8e-09") +
         "\n         sqrt A:" + R(15, "5153.5") + "\n        OMEGA 0:" + R(15, "1.5") +
         "\n          omega:" + R(15, "-2.25") + "\n            M 0:" + R(15, "0.5")},
    {"0x48 control bytes become letters", 0x48,
     cat({'H', 'i', 0x1B, '[', '2', 'J', 0x07, '\r', '\n', 0x7F, 0xF8, '!'}, repeat(0, 10)),
     "\nGPS message: Hi[[2JGMJ?\xF8!"},
    {"0x49", 0x49, health_bytes(), kHealth0},
    {"0x4F", 0x4F,
     Bytes().f64(0.5).f32(0.25f).i16(18).f32(147456).i16(2000).i16(2001).i16(7).i16(19).v,
     "\nUTC Correction Data\n   A_0         = 0.5  \n   A_1         = 0.25  \n   delta_t_LS  = 18 "
     " \n   t_ot        = 147456  \n   WN_t        = 2000  \n   WN_LSF      = 2001  \n   DN        "
     "  = 7  \n   delta_t_LSF = 19  "},
    {"0x58 almanac of PRN 0", 0x58, cat({2, 2, 0, 66}, repeat(0, 66)),
     "\nSystem data [2]:  Almanac  SV00  length = 66 bytes  Binary PRN invalid"},
    {"0x58 acknowledgment", 0x58, {1, 3, 0},
     "\nSystem data [3]:  Health Page, T_oa, WN_oa  SV00  Acknowledgment"},
    {"0x58 health page", 0x58,
     cat(cat({2, 3, 0, 37, 0x34}, health_bytes()), Bytes().u8(0x90).u8(0x93).i16(2100).v),
     "\nSystem data [3]:  Health Page, T_oa, WN_oa  SV00  length = 37 bytes\n   t_oa = 144, "
     "wn_oa&0xFF = 52  " +
         kHealth0 + "\n   current t_oa = 147, wn_oa = 2100  "},
    {"0x58 ionosphere", 0x58,
     cat(cat({2, 4, 0, 40}, repeat(0, 8)),
         Bytes().f32(1).f32(-2).f32(0.5f).f32(0).f32(4096).f32(0).f32(-65536).f32(1e-8f).v),
     "\nSystem data [4]:  Ionosphere  SV00  length = 40 bytes\n   alpha_0 = " + L(12, " 1") +
         "  alpha_1 = " + L(12, "-2") + " \n   alpha_2 = " + L(12, " 0.5") + "  alpha_3 = " +
         L(12, " 0") + " \n   beta_0  = " + L(12, " 4096") + "  beta_1  = " + L(12, " 0") +
         "  \n   beta_2  = " + L(12, "-65536") + "  beta_3  = " + L(12, " 1e-08") + "  "},
    {"0x58 UTC", 0x58,
     cat(cat({2, 5, 0, 39}, repeat(0, 13)),
         Bytes().f64(-0.5).f32(0).i16(18).f32(0).i16(1).i16(2).i16(3).i16(4).v),
     "\nSystem data [5]:  UTC   SV00  length = 39 bytes\n   A_0         = -0.5  \n   A_1         "
     "= 0  \n   delta_t_LS  = 18  \n   t_ot        = 0  \n   WN_t        = 1  \n   WN_LSF      = 2 "
     " \n   DN          = 3  \n   delta_t_LSF = 4  "},
    {"0x58 unknown type", 0x58, {2, 9, 0, 0}, "\nSystem data [9]:    SV00  length = 0 bytes"},
};

class ReportText : public testing::TestWithParam<Case> {
protected:
    // Runs before each case because the talk variables are global and keep what an earlier test
    // left. If dont_display were still set, the 0x55 and 0x8F-4A cases would be handed to a
    // dialogue and give an empty text.
    void SetUp() override {
        talk::dont_display = 0;
        // Puts the printer in the state the case asks for, as if a report with that code had just
        // been shown. Cases for 0x5A, 0x5B and 0x85 leave it at 0 and so expect their header.
        talk::last_rptcode = static_cast<std::uint8_t>(GetParam().last);
    }
};

TEST_P(ReportText, PrintsExactly) {
    const Case& c = GetParam();
    // Compares the whole text, so blanks at the end of a line and the leading line feed count too.
    // A change to one column width in a printer shows up here.
    EXPECT_EQ(print(c.code, c.data), c.text);
}

INSTANTIATE_TEST_SUITE_P(Printers, ReportText, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& p) {
                             std::string n;
                             // gtest accepts letters, digits and underscores in a test name, so
                             // other characters become an underscore: "0x8F-20 datum index" turns
                             // into 0x8F_20_datum_index. The cast is needed because isalnum is
                             // undefined for negative char values. Names that become equal here
                             // are rejected by gtest as duplicates.
                             for (const char ch : std::string(p.param.name))
                                 n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

TEST(ReportHeaders, ARunOfOneKindSharesItsHeader) {
    talk::dont_display = 0;
    // No report code in the run equals 0, so the first 0x5C below counts as the start of a new
    // table.
    talk::last_rptcode = 0;
    std::string all;
    for (int i = 0; i < 5; ++i)
        all += print(0x5C, kTrack);
    // Five reports, one header. This works because printing a report records its code in
    // last_rptcode, which the next call compares with its own.
    EXPECT_EQ(all, kTrackHeader + kTrackLine + kTrackLine + kTrackLine + kTrackLine + kTrackLine);
    // The text is dropped on purpose. The call is here for its effect on last_rptcode, which ends
    // the run so that the next 0x5C has to print its header again.
    print(0x41, Bytes().f32(0).i16(1).f32(0).v);
    EXPECT_EQ(print(0x5C, kTrack), kTrackHeader + kTrackLine);

    std::array<char, 256> out{};
    // The last report was a 0x5C, yet the header is expected, so the true argument forces it
    // regardless of the run. The return value is the length of the text without its terminator.
    EXPECT_EQ(talk::print_msg_table_header(0x5C, out, true), static_cast<int>(kTrackHeader.size()));
    EXPECT_EQ(std::string(out.data()), kTrackHeader);
}

// Sends an all-zero packet of the shortest allowed length for each row of the report table and
// looks at talk::parsed instead of the text. A new table row therefore needs either a printer or
// the monitor_only mark to get through.
TEST(ReportTable, EveryConsoleFormHasAPrinter) {
    talk::dont_display = 0;
    for (const korb::ReportRow& row : korb::report_table()) {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(row.length.min), 0);
        // Without the subcode the packet would be taken for another form under the same code. at()
        // throws if a row has a subcode but a minimum length of 0, so such a row fails here at
        // once.
        if (row.subcode != korb::kNoSubcode)
            data.at(0) = static_cast<std::uint8_t>(row.subcode);
        print(row.code, data);
        // A parsed value of 1 marks a report that was not translated. Rows marked monitor_only
        // must end that way, and the other rows may end with some other value.
        if (row.monitor_only)
            EXPECT_EQ(talk::parsed, 1) << row.name;
        else
            EXPECT_NE(talk::parsed, 1) << row.name;
    }
}

// With dont_display at 1, the answers a dialogue waits for go to s_WaitRpt and set got_rpt instead
// of being printed. The data covers 0x55 and both lengths of 0x8F-4A, 16 and 21 bytes.
TEST(ReportWait, AnAwaitedReportIsHandedToTheDialogueUnprinted) {
    talk::last_rptcode = 0;
    talk::dont_display = 1;
    for (const auto& [code, data] : std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>>{
             {0x55, {0x02, 0x02, 0x00, 0x00}},
             {0x8F, cat({0x4A}, repeat(0x11, 15))},
             {0x8F, cat({0x4A}, repeat(0x22, 20))}}) {
        // Cleared in each round, or the flag from the round before would satisfy the check below
        // even if this report were ignored.
        talk::got_rpt = 0;
        const korb::KORBPKT rpt = korb::test::packet(code, data);
        std::array<char, 64> out;
        // Filled so that the empty string expected below proves that a terminator was written at
        // the start of the buffer.
        out.fill('#');
        talk::rpt_packet(rpt, out);
        EXPECT_EQ(std::string(out.data()), "");
        EXPECT_EQ(talk::got_rpt, 1);
        EXPECT_EQ(talk::s_WaitRpt.code, code);
        // An assertion that ends the test, since comparing the contents makes sense only once the
        // lengths agree. The comparison then covers the bytes of data, not the rest of the buffer.
        ASSERT_EQ(talk::s_WaitRpt.len, rpt.len);
        EXPECT_EQ(std::memcmp(talk::s_WaitRpt.buf.data(), rpt.buf.data(), data.size()), 0);
    }
    // Other reports still print while a dialogue waits.
    talk::got_rpt = 0;
    EXPECT_EQ(print(0x4E, {'Y'}), "\nTime set accepted");
    EXPECT_EQ(talk::got_rpt, 0);
    // Ends the waiting state, after which the same 0x55 has to print again. Its first 21
    // characters, up to the fourth option byte, are enough to show that.
    talk::dont_display = 0;
    EXPECT_EQ(print(0x55, {0x02, 0x02, 0x00, 0x00}).substr(0, 21), "\nI/O Options: 2 2 0 0");
}

// Huge doubles print hundreds of digits each; the text is cut at the buffer's end, never past it.
TEST(ReportBounds, OversizeTextIsCutAtTheBufferEnd) {
    talk::dont_display = 0;
    Bytes msmt;
    // The length field 239 counts from the byte after the subcode to the end: 20 bytes up to and
    // including the satellite count, 8 times 27 for the satellites, and 3 at the end. The same sum
    // gives the 50 of the one-satellite case in kCases. If the number of satellites changes, this
    // field, the count 8 and the loop must change together.
    msmt.u8(1).u8(0).i16(239).f64(1e300).f64(-1e300).u8(8);
    for (int k = 0; k < 8; ++k)
        msmt.u8(k + 1).u8(0).u8(0).u8(0).i16(0).u8(255).f64(1e300).f64(-1e300).f32(3e38f);
    msmt.i16(0).u8(0);
    // In fixed notation 1e300 has 301 digits before the point, so the four values alone take more
    // than 1200 characters.
    const auto huge83 = Bytes().f64(1e300).f64(-1e300).f64(1e300).f64(-1e300).f32(0).v;

    for (const auto& [code, data] : std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>>{
             {0x6F, msmt.v}, {0x83, huge83}, {0x99, repeat(0xEE, 255)}}) {
        // The text from a buffer large enough to hold it whole is the reference for the cut
        // versions below.
        const std::string full = print(code, data, 65536);
        // Size 1 has room for the terminator and nothing else, so its text must be empty. Size
        // 2000 cuts the 0x6F text, while the dump of 255 bytes, at three characters a byte, still
        // fits.
        for (const std::size_t size : {std::size_t{2000}, std::size_t{100}, std::size_t{1}}) {
            // A guard area after the buffer shows any write past its end.
            std::vector<char> mem(size + 64, '#');
            talk::rpt_packet(korb::test::packet(code, data), std::span<char>(mem.data(), size));
            const std::string cut(mem.data());
            // One byte of the buffer goes to the terminator, so a buffer of 100 holds at most 99
            // characters. The minimum covers texts that fit uncut, and no size in the list is 0,
            // so size - 1 cannot wrap.
            EXPECT_EQ(cut.size(), std::min(size - 1, full.size())) << int(code) << " " << size;
            // The cut text must be the beginning of the full one, so a printer may not shorten or
            // rearrange fields to make them fit.
            EXPECT_EQ(full.compare(0, cut.size(), cut), 0);
            EXPECT_EQ(std::string(mem.begin() + static_cast<long>(size), mem.end()),
                      std::string(64, '#'));
        }
        // An empty span has no room even for a terminator, so rpt_packet has to return without
        // writing. There is no text to compare, and the check is that the call comes back.
        talk::rpt_packet(korb::test::packet(code, data), std::span<char>());
    }
    // Keeps the test meaningful: if the 0x6F text shrank to 2000 characters or fewer, the largest
    // buffer above might no longer cut it and the test would pass without trying that case.
    EXPECT_GT(print(0x6F, msmt.v, 65536).size(), 2000u);
}

// Random field values (NaN, infinities and huge values among them) through every printer: the
// text holds no control byte but the line feeds, so nothing from the line can steer the terminal.
TEST(ReportSafety, RandomFieldsNeverReachTheTerminalAsControlBytes) {
    talk::dont_display = 0;
    const unsigned seed = testing::UnitTest::GetInstance()->random_seed();
    // Adds the seed to each failure message. One generator feeds the rows in table order, so
    // repeating a failure needs the same seed and an unchanged table.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (const korb::ReportRow& row : korb::report_table()) {
        // Caps the length at the packet buffer, since a row's maximum may be larger than what a
        // packet can hold.
        const int hi = std::min<int>(row.length.max, static_cast<int>(korb::kPacketBufSize));
        for (int round = 0; round < 200; ++round) {
            // An Either row accepts two lengths and nothing between them, so the rounds alternate:
            // odd ones take the maximum, even ones the minimum. Other rows draw a length from min
            // to hi, both included, which needs min to be no larger than hi.
            const int len = row.length.kind == korb::LengthRule::Either
                                ? (round % 2 ? row.length.max : row.length.min)
                                : std::uniform_int_distribution<int>(row.length.min, hi)(rng);
            std::vector<std::uint8_t> data(static_cast<std::size_t>(len));
            for (auto& b : data)
                b = static_cast<std::uint8_t>(rng());
            // Written after the random fill, so the packet stays in this row's form and reaches
            // the printer under test instead of some other superpacket.
            if (row.subcode != korb::kNoSubcode)
                data.at(0) = static_cast<std::uint8_t>(row.subcode);
            const std::string text = print(row.code, data);
            for (const char ch : text) {
                // Where char is signed, a byte such as 0xF8 would be negative and fail the
                // comparison with 0x20. Bytes from 0x80 up are allowed, and the 0x4C text has an
                // 0xF8 after its elevation mask.
                const auto b = static_cast<unsigned char>(ch);
                // The printers meet this rule by flipping bit 0x40 of a control byte: in the 0x48
                // case 0x1B becomes [ and 0x07 becomes G, and 0x7F becomes a question mark. The
                // assertion ends the test at the first bad byte, and the message names the row and
                // the value.
                ASSERT_TRUE(b == '\n' || (b >= 0x20 && b != 0x7F))
                    << row.name << " byte " << int(b);
            }
        }
    }
}

TEST(ShowTime, KeepsItsTextInTimestring) {
    // The seconds are rounded after the split into hours and minutes, so 59.7 gives 60 while the
    // minute, hour and day stay as they are.
    EXPECT_STREQ(talk::show_time(86399.7f), " Sun 23:59:60   ");
    // Has to come before the next show_time call, which replaces the text kept here.
    EXPECT_STREQ(talk::timestring, " Sun 23:59:60   ");
    EXPECT_STREQ(talk::show_time(std::numeric_limits<float>::infinity()), "     <Bad time>     ");
}

} // namespace
