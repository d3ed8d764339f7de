// K7_TALK's report printers: each report is decoded by its parse operation (chosen through the
// report table) and formatted into the caller's text buffer, cut at the buffer's end.
#include "talk/korb_rpt.h"

#include "korb/k_gps_time.h"
#include "korb/k_report_table.h"
#include "korb/k_rpt_config.h"
#include "korb/k_rpt_io.h"
#include "korb/k_rpt_nav.h"
#include "korb/k_rpt_status.h"
#include "korb/k_rpt_sysdata.h"
#include "korb/k_tables.h"
#include "korb/k_tables_config.h"
#include "korb/k_tables_io.h"
#include "korb/k_tables_nav.h"
#include "korb/k_tables_status.h"
#include "korb/k_tables_sysdata.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

namespace talk {

namespace {

using korb::KORBPKT;
using korb::text_at;

// Degrees per radian. The single-precision position printer multiplies by a float literal of its
// own instead.
constexpr double kR2D = 57.295779513082195;
constexpr double kPi = 3.1415926535898; // the receiver's semicircle scale uses this literal
// One count is pi / 2^31 radians, so 2^30 counts make pi / 2, or 90 degrees. The 0x8F23 printer
// scales latitude and longitude with it.
constexpr double kSemicircle = kPi / 2147483648.0;
constexpr const char* kNoTimeYet = "   <No time yet>   ";
constexpr const char* kBadTime = "     <Bad time>     ";
constexpr char kDegree = '\xF8'; // the PC character set's degree sign

// The text being built: every append goes through add(), which cuts at the buffer's end and
// keeps the text zero-terminated.
class Out {
public:
    // The buffer stays the caller's and must outlive this object. Writing the zero at once leaves
    // a valid empty string even when a printer returns without adding text.
    explicit Out(std::span<char> buf) : buf_(buf) {
        if (!buf_.empty())
            buf_[0] = '\0';
    }

    // The attribute counts the hidden this pointer as argument 1, so the format is 2 and the first
    // value is 3. With it the compiler can check each format against its values.
    __attribute__((format(printf, 2, 3))) void add(const char* fmt, ...) {
        if (buf_.empty())
            return;
        va_list ap;
        va_start(ap, fmt);
        // pos_ never passes the last element, so room is at least 1 and vsnprintf has a place for
        // its zero.
        const std::size_t room = buf_.size() - pos_;
        const int n = std::vsnprintf(buf_.data() + pos_, room, fmt, ap);
        va_end(ap);
        if (n < 0) {
            // After a formatting error the zero goes back to where the text ended before the call,
            // which drops whatever was partly written.
            buf_[pos_] = '\0';
            return;
        }
        // vsnprintf returns the length the whole text needed, not what it wrote. With room 10 and
        // n 25, nine characters fit and pos_ moves by 9 onto the terminating zero. Room is then 1,
        // and later calls leave the text as it is.
        pos_ += static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room - 1;
    }
    // Text the caller wrote into rest() itself.
    void advance(std::size_t n) {
        if (buf_.empty())
            return;
        // The cap keeps pos_ on an element of the buffer, which add() relies on when it works out
        // its room. The count must leave out the terminating zero.
        pos_ = std::min(pos_ + n, buf_.size() - 1);
    }
    // Starts at the current terminating zero, so text written there continues the string. Writing
    // through the span does not move pos_; the caller has to follow with advance() before the next
    // add(), or that text is overwritten.
    std::span<char> rest() const { return buf_.empty() ? buf_ : buf_.subspan(pos_); }
    std::size_t used() const { return pos_; }

private:
    std::span<char> buf_;
    // The length of the text so far, and so the index of its terminating zero.
    std::size_t pos_ = 0;
};

// A byte from the receiver as one character the console can show: control bytes (ESC among
// them) become their letters, so no escape sequence from the line ever reaches the terminal.
char shown(std::uint8_t b) {
    // ESC, 0x1B, becomes 0x5B, which is '['; a zero byte becomes '@'.
    if (b < 0x20)
        return static_cast<char>((b & 0x3F) | 0x40);
    if (b == 0x7F)
        return '?';
    return static_cast<char>(b);
}

// Text from the receiver, each byte as one shown character; stop_at_nul ends it at a zero byte
// as a C string would.
template <std::size_t N> void add_shown(Out& o, const std::array<char, N>& text, bool stop_at_nul) {
    // The extra element holds the terminating zero when all N characters are used.
    std::array<char, N + 1> s{};
    std::size_t k = 0;
    for (const char c : text) {
        // Without stop_at_nul a zero byte goes on to shown() and comes out as '@', so a
        // fixed-width field keeps its full width and the copy has no zero inside it.
        if (stop_at_nul && c == '\0')
            break;
        s[k++] = shown(static_cast<std::uint8_t>(c));
    }
    s[k] = '\0';
    // The text goes in as a value and not as the format, so a percent sign sent by the receiver
    // prints as itself.
    o.add("%s", s.data());
}

// Float to int for printing: NaN gives 0 and values beyond int are held at its ends.
int whole_int(double v) {
    // NaN is the one value that is not equal to itself. All three tests have to come before the
    // cast, because converting NaN or a value outside the range of int is undefined.
    if (!(v == v))
        return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// A double narrowed to a float only where it fits; anything else is NaN (a bad time).
float narrow(double v) {
    // Converting a finite double beyond the range of float is undefined, so the size is tested
    // first. The NaN returned otherwise makes time_text() show the bad-time text.
    if (std::isfinite(v) && std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max()))
        return static_cast<float>(v);
    return std::numeric_limits<float>::quiet_NaN();
}

// Time of week split into day, hours, minutes and seconds; ok is false for a time that is not
// a time of week (NaN, negative, a week or more), so no day index ever leaves the table.
using korb::gps_time::tow_parts;

// The one path every time-of-week text takes.
const char* time_text(double t) {
    // The result lies in the shared timestring buffer and lasts until the next call; copy_time()
    // keeps one for longer. The value -1 is tested ahead of p.ok, because as a negative time it
    // would otherwise show as bad and not as "no time yet".
    const korb::gps_time::TowParts p = tow_parts(t);
    if (t == -1.0)
        std::snprintf(timestring, sizeof timestring, "%s", kNoTimeYet);
    else if (!p.ok)
        std::snprintf(timestring, sizeof timestring, "%s", kBadTime);
    else
        std::snprintf(timestring, sizeof timestring, " %s %02d:%02d:%02.0f   ",
                      korb::day_name(p.day), p.hour, p.minute, p.second);
    return timestring;
}

// Holds a time text by value, so it survives the next use of timestring.
struct Copy {
    char s[80];
};
// Needed when one line shows two times: two direct calls would return the same pointer, and both
// columns would show whichever time was formatted last.
Copy copy_time(double t) {
    Copy c;
    std::snprintf(c.s, sizeof c.s, "%s", time_text(t));
    return c;
}

// An angle in degrees as whole degrees, minutes and hemisphere letter.
struct DegMin {
    int deg;
    double min;
    char hemi;
};

// The sign goes only into the letter: -33.5 with 'N' and 'S' gives 33, 30.0 and 'S'. Zero takes
// the positive letter. NaN gives 0 degrees, NaN minutes and the positive letter.
DegMin deg_min(double degrees, char pos, char neg) {
    const double a = std::fabs(degrees);
    const double w = std::floor(a);
    return {whole_int(w), (a - w) * 60.0, degrees < 0 ? neg : pos};
}

// Marks the report as one that could not be decoded, on which rpt_packet() falls back to a raw
// dump. The unused parameter only lets printers write "return fail(o)".
void fail(Out&) {
    parsed = 2;
}

// ---- Time, position and velocity ------------------------------------------------------------

void rpt_GPS_time(const KORBPKT& r, Out& o) {
    float tow, utc;
    std::int16_t week;
    // A parse operation returns nonzero when it cannot decode the packet, and its outputs must
    // then not be used. Each printer in this file makes this test before its first add(), so the
    // raw dump never follows a half-printed report.
    if (korb::rpt_0x41(r, tow, utc, week))
        return fail(o);
    // The pointer from show_time() stays good here because nothing else formats a time before
    // add() has copied the text.
    o.add("\nGPS time:%s GPS week: %d   UTC offset %.1f", show_time(tow), week, utc);
}

void rpt_single_ECEF_position(const KORBPKT& r, Out& o) {
    std::array<float, 3> p;
    float t;
    if (korb::rpt_0x42(r, p, t))
        return fail(o);
    o.add("\nSXYZ:  %15.0f  %15.0f  %15.0f    %s", p[0], p[1], p[2], show_time(t));
}

void rpt_single_ECEF_velocity(const KORBPKT& r, Out& o) {
    std::array<float, 3> v;
    float f, t;
    if (korb::rpt_0x43(r, v, f, t))
        return fail(o);
    o.add("\nVelECEF: %11.3f  %11.3f  %11.3f  %12.3f%s", v[0], v[1], v[2], f, show_time(t));
}

void rpt_single_lla_position(const KORBPKT& r, Out& o) {
    float lat, lon, alt, bias, t;
    if (korb::rpt_0x4A(r, lat, lon, alt, bias, t))
        return fail(o);
    // The parsed angles are radians. A latitude of 0.5 becomes 28.648 degrees and prints as 28:
    // 38.873 N.
    const DegMin la = deg_min(lat * 57.29578f, 'N', 'S');
    const DegMin lo = deg_min(lon * 57.29578f, 'E', 'W');
    o.add("\nSLLA: %4d: %06.3f  %c%5d:%06.3f  %c%10.2f  %12.2f%s", la.deg, la.min, la.hemi, lo.deg,
          lo.min, lo.hemi, alt, bias, show_time(t));
}

// Shares code 0x4A with the position report above. Each form has its own row in the report table,
// so the lookup in rpt_packet() decides which printer runs.
void rpt_ref_alt(const KORBPKT& r, Out& o) {
    float alt, dummy;
    std::uint8_t flag;
    if (korb::rpt_0x4A_2(r, alt, dummy, flag))
        return fail(o);
    o.add("\nReference Alt:   %.1f m;    %s", alt, flag ? korb::kAltFlagOn : korb::kAltFlagOff);
}

void rpt_1SV_bias(const KORBPKT& r, Out& o) {
    float bias, rate, t;
    if (korb::rpt_0x54(r, bias, rate, t))
        return fail(o);
    o.add("\nTime Only Mode   Bias: %6.2f   Bias Rate: %6.2f%s", bias, rate, show_time(t));
}

void rpt_ENU_velocity(const KORBPKT& r, Out& o) {
    std::array<float, 3> v;
    float f, t;
    if (korb::rpt_0x56(r, v, f, t))
        return fail(o);
    o.add("\nVel ENU: %11.3f  %11.3f  %11.3f  %12.3f%s", v[0], v[1], v[2], f, show_time(t));
}

void rpt_last_fix_info(const KORBPKT& r, Out& o) {
    std::uint8_t source, diag;
    std::int16_t week;
    float t;
    if (korb::rpt_0x57(r, source, diag, week, t))
        return fail(o);
    // The raw source number follows its text, so the value received can be read whatever text was
    // chosen.
    o.add("\n%s (%d);   diag code: %2Xh", korb::fix_source_text(source), source, diag);
    o.add("\n    Time of last fix:%s", show_time(t));
    o.add("\n    Week of last fix: %d", week);
}

void rpt_double_ECEF_position(const KORBPKT& r, Out& o) {
    std::array<double, 3> p;
    double bias;
    float t;
    if (korb::rpt_0x83(r, p, bias, t))
        return fail(o);
    o.add("\nDXYZ:%12.2f  %13.2f  %13.2f %12.2f%s", p[0], p[1], p[2], bias, show_time(t));
}

void rpt_double_lla_position(const KORBPKT& r, Out& o) {
    double lat, lon, alt, bias;
    float t;
    if (korb::rpt_0x84(r, lat, lon, alt, bias, t))
        return fail(o);
    // Double precision matters here: five decimals of a minute are finer than the steps a float
    // can take at angles of this size.
    const DegMin la = deg_min(lat * kR2D, 'N', 'S');
    const DegMin lo = deg_min(lon * kR2D, 'E', 'W');
    o.add("\nDLLA: %2d:%08.5f %c; %3d:%08.5f %c; %10.2f %12.2f%s", la.deg, la.min, la.hemi, lo.deg,
          lo.min, lo.hemi, alt, bias, show_time(t));
}

void rpt_8F17(const KORBPKT& r, Out& o) {
    std::uint8_t letter;
    std::int16_t zone;
    float north, east, alt, bias, t;
    if (korb::rpt_0x8F17(r, letter, zone, north, east, alt, bias, t))
        return fail(o);
    // The zone letter comes straight off the line, so it passes through shown() before it may
    // reach the screen. The bias is decoded but not printed.
    o.add("\nSP UTM: %d%c Nrthg: %7.0f   Eastg:%7.0f   Alt:%6.0f  %s", zone, shown(letter), north,
          east, alt, show_time(t));
}

void rpt_8F18(const KORBPKT& r, Out& o) {
    std::uint8_t letter;
    std::int16_t zone;
    double north, east, alt, bias;
    float t;
    if (korb::rpt_0x8F18(r, letter, zone, north, east, alt, bias, t))
        return fail(o);
    // The same layout as the single-precision form, with one decimal where that one rounds to
    // whole units. The bias is left out here too.
    o.add("\nDP UTM: %d%c Nrthg: %8.1f Eastg: %8.1f Alt:%8.1f%s", zone, shown(letter), north, east,
          alt, show_time(t));
}

// Joins three parts: an optional differential prefix, the dimension and an optional filtered
// suffix. Bit 3 counts only when bit 2 marks a 2-D fix. Flags of 0x06, for instance, give the
// differential prefix and then the 2-D text for a held altitude.
void add_fix_type(Out& o, std::uint8_t flags) {
    const char* dim = korb::kFixType3D;
    if (flags & 0x04)
        dim = (flags & 0x08) ? korb::kFixType2DAltSet : korb::kFixType2DAltHld;
    o.add("%s%s%s", (flags & 0x02) ? korb::kFixTypeDiff : "", dim,
          (flags & 0x10) ? korb::kFixTypeFiltered : "");
}

// "ddd:hh:mm:ss.sss" of a fix time, or the bad-time text in its place.
void add_fix_time(Out& o, double t) {
    // The day name is looked up only for a valid time. Unlike time_text(), this has no separate
    // text for -1, which shows as a bad time.
    const korb::gps_time::TowParts p = tow_parts(t);
    if (p.ok)
        o.add("%3s:%02d:%02d:%06.3f", korb::day_name(p.day), p.hour, p.minute, p.second);
    else
        o.add("%s", kBadTime);
}

void rpt_8F20(const KORBPKT& r, Out& o) {
    std::uint8_t sub, info, nsvs;
    double lat, lon, alt, t;
    std::array<double, 3> vel;
    std::int16_t week, datum;
    std::array<std::uint8_t, 8> prn;
    std::array<std::uint16_t, 8> iodc;
    if (korb::rpt_0x8F20(r, sub, info, lat, lon, alt, vel, t, week, nsvs, prn, iodc, datum))
        return fail(o);
    // The UTC offset is not among the parsed values, so it is read from byte 29 of the packet once
    // the parse has succeeded. The cast makes it signed: 0xFF prints as -1.
    o.add("\nGPS time (UTC + %2d): %04d:", static_cast<std::int8_t>(r.buf[29]), week);
    add_fix_time(o, t);
    o.add("     FixType: ");
    add_fix_type(o, info);

    // The two fixed texts are eight characters wide, as is "Datum" with an index of up to three
    // digits, so the position columns stay aligned. The longest index, 32767, needs 11 characters
    // with its zero.
    char datum_text[16];
    if (datum == 0)
        std::snprintf(datum_text, sizeof datum_text, " WGS-84 ");
    else if (datum < 0)
        std::snprintf(datum_text, sizeof datum_text, "Unknown ");
    else
        std::snprintf(datum_text, sizeof datum_text, "Datum%3d", datum);
    const DegMin la = deg_min(lat * kR2D, 'N', 'S');
    const DegMin lo = deg_min(lon * kR2D, 'E', 'W');
    o.add("\n   Pos   (%s):  %4d:%09.6f %c %5d:%09.6f %c %10.2f m HAE", datum_text, la.deg, la.min,
          la.hemi, lo.deg, lo.min, lo.hemi, alt);
    o.add("\n   Vel   (m/sec)   :    %9.3f E       %9.3f N      %9.3f U", vel[0], vel[1], vel[2]);

    // Only eight satellite entries exist, whatever the count byte claims.
    const std::size_t n = std::min<std::size_t>(nsvs, prn.size());
    o.add("\n   SVs  &  IODEs   :");
    for (std::size_t k = 0; k < n; ++k)
        o.add(" %02d", prn[k]);
    // This loop runs over the same n as the one above, so the k-th code in the brackets belongs to
    // the k-th satellite listed.
    o.add("       ( ");
    for (std::size_t k = 0; k < n; ++k)
        o.add("%02X ", iodc[k]);
    o.add(")");
}

// Timing receivers send 0x8F-AB and 0x8F-AC every second: one line each.
void rpt_8FAB(const KORBPKT& r, Out& o) {
    // Entry 0 is a filler, so that months 1 to 12 index the table directly.
    static const char* const kMonths[] = {"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::uint32_t tow;
    std::uint16_t week, year;
    std::int16_t utc;
    std::uint8_t flag, sec, min, hour, day, month;
    if (korb::rpt_0x8FAB(r, tow, week, utc, flag, sec, min, hour, day, month, year))
        return fail(o);
    // Bit 0 of the flag chooses between the UTC and GPS labels. The cast makes the argument match
    // %lu whatever type uint32_t is on the platform.
    o.add("\nTiming: %02u:%02u:%02u %s  %s %u, %u  week %u  TOW %lu  UTC offset %d", hour, min, sec,
          (flag & 0x01) ? korb::kTimeScaleUtc : korb::kTimeScaleGps, text_at(kMonths, month, "???"),
          day, year, week, static_cast<unsigned long>(tow), utc);
}

void rpt_8FAC(const KORBPKT& r, Out& o) {
    std::uint8_t mode, survey, status, pps;
    std::uint16_t alarms;
    float bias, rate, quant;
    double lat, lon, alt;
    if (korb::rpt_0x8FAC(r, mode, survey, alarms, status, bias, rate, lat, lon, alt, quant, pps))
        return fail(o);
    o.add("\nTiming: %s, ", korb::receiver_mode_text(mode));
    const char* status_text =
        text_at(korb::kMonitorStatusTexts, status, korb::kMonitorStatusInvalid);
    // A table entry may be empty or a single blank. The number is printed then, so the status does
    // not vanish from the line.
    if (status_text[0] == '\0' || std::strcmp(status_text, " ") == 0)
        o.add("status %u", status);
    else
        o.add("%s", status_text);
    o.add("  bias %.2f ns  rate %.2f ppb  quant %.2f ns  alarms: ", static_cast<double>(bias),
          static_cast<double>(rate), static_cast<double>(quant));
    if (alarms == 0)
        o.add("none");
    // Empty before the first alarm and a comma after it, so alarms of 0x0005 give two entries with
    // one comma between them. When no bit is set the loop adds nothing after "none".
    const char* sep = "";
    for (int bit = 0; bit < 16; ++bit) {
        if ((alarms & (1u << bit)) == 0)
            continue;
        // A set bit without a caption is still reported, by its number.
        const char* name = text_at(korb::kMinorAlarmCaptions, bit, "");
        if (name[0] != '\0')
            o.add("%s%s", sep, name);
        else
            o.add("%sbit %d", sep, bit);
        sep = ", ";
    }
}

void rpt_8F23(const KORBPKT& r, Out& o) {
    std::uint8_t sub, utc, flags;
    std::uint32_t tow, ulon;
    std::uint16_t week;
    std::int32_t ilat, ialt;
    std::int16_t east, north, up;
    if (korb::rpt_0x8F23(r, sub, tow, week, utc, flags, ilat, ulon, ialt, east, north, up))
        return fail(o);
    o.add("\nGPS Time (UTC+%d): ", utc);
    // The time of week is an integer passed on unscaled as seconds, so its decimals always show as
    // .000.
    add_fix_time(o, static_cast<double>(tow));
    o.add("     Week: %d     FixType: ", week);
    add_fix_type(o, flags);

    const double lat = ilat * kSemicircle;
    // The longitude count is unsigned and covers 0 to 2 pi, while the display needs east and west.
    // The count 0xC0000000 is 1.5 pi; taking off 2 pi leaves -0.5 pi, which prints as 90 degrees
    // W. The latitude count is signed and needs no such step.
    double lon = ulon * kSemicircle;
    if (lon > kPi)
        lon -= 2 * kPi;
    const DegMin la = deg_min(lat * kR2D, 'N', 'S');
    const DegMin lo = deg_min(lon * kR2D, 'E', 'W');
    // The altitude count is in thousandths of a metre: 12340 prints as 12.34.
    o.add("\n   Pos (WGS-84)  : %4d:%09.6f %c %5d:%09.6f %c %10.2f m HAE ", la.deg, la.min, la.hemi,
          lo.deg, lo.min, lo.hemi, ialt * 0.001);
    // Bit 5 of the fix flags selects the coarse velocity counts.
    const double scale = (flags & 0x20) ? 0.02 : 0.005;
    // A count of 200 is 4 m/sec on the coarse scale and 1 m/sec on the fine one.
    o.add("\n   Vel (m/sec)   : %9.3f E       %9.3f N      %9.3f U", east * scale, north * scale,
          up * scale);
}

// ---- Receiver status and satellites ---------------------------------------------------------

void rpt_SW_version(const KORBPKT& r, Out& o) {
    std::array<std::uint8_t, 10> v;
    if (korb::rpt_0x45(r, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]))
        return fail(o);
    // The ten bytes form two groups of five, application first and navigation second. The last
    // byte of each group is a year counted from 2000, so 4 prints as 2004.
    o.add("\nApplication Layer Firmware %2d.%02d  %2d/%02d/%2d\nNavigation Firmware        "
          "%2d.%02d  %2d/%02d/%2d",
          v[0], v[1], v[2], v[3], v[4] + 2000, v[5], v[6], v[7], v[8], v[9] + 2000);
}

void rpt_rcvr_health(const KORBPKT& r, Out& o) {
    std::uint8_t status, error;
    if (korb::rpt_0x46(r, status, error))
        return fail(o);
    // The code is an index into the text table, so it is checked against the size of the table
    // first. A code past the end is shown as a number only.
    if (status < korb::kConsoleStatusTexts.size())
        o.add("\nRcvr status code = 0x%02X (%s)", status, korb::kConsoleStatusTexts[status]);
    else
        o.add("\nUnknown status code 0x%02X", status);
    o.add("\nReceiver health byte          (0x%02X)", error);
    // Only bits that have an entry in the table are looked at; the heading line above already
    // shows the whole byte.
    for (unsigned bit = 0; bit < korb::kHealthBitTexts.size(); ++bit) {
        const unsigned mask = 1u << bit;
        if (!(error & mask))
            continue;
        // The text of bit 4 is completed by bit 5: an error byte of 0x30 adds the shorted-antenna
        // text and 0x10 the open-antenna text.
        if (bit == 4)
            o.add("\n   %s%s (0x%02X)", korb::kHealthBitTexts[bit],
                  (error & 0x20) ? korb::kAntennaShortText : korb::kAntennaOpenText, mask);
        else
            o.add("\n   %s    (0x%02X)", korb::kHealthBitTexts[bit], mask);
    }
}

void rpt_SNR_all_SVs(const KORBPKT& r, Out& o) {
    std::uint8_t n;
    std::array<std::uint8_t, korb::kMaxSnrEntries> prn;
    std::array<float, korb::kMaxSnrEntries> snr;
    if (korb::rpt_0x47(r, n, prn, snr))
        return fail(o);
    o.add("\nSNR for satellites: %d", n);
    // The heading shows the count as received, while the loop also stops at the end of the arrays,
    // so too large a count cannot read past them.
    for (std::size_t k = 0; k < n && k < prn.size(); ++k)
        o.add("\n    SV %02d   %6.2f", prn[k], snr[k]);
}

void rpt_rcvr_id_and_status(const KORBPKT& r, Out& o) {
    std::uint8_t id, s1, s2;
    if (korb::rpt_0x4B(r, id, s1, s2))
        return fail(o);
    o.add("\nMachine/Code ID: %d   Status: (0x%02X) %s", id, s1,
          (s2 & 0x01) ? korb::kSuperpacketsSupported : "");
    // The listed conditions come from the first status byte alone; of the second, only bit 0 is
    // used, for the superpacket text in the heading.
    for (unsigned bit = 0; bit < korb::kStatus1BitTexts.size(); ++bit)
        if (s1 & (1u << bit))
            o.add("\n   %s (0x%02X)", korb::kStatus1BitTexts[bit], 1u << bit);
}

void rpt_oscillator_offset(const KORBPKT& r, Out& o) {
    float off;
    if (korb::rpt_0x4D(r, off))
        return fail(o);
    // The GPS L1 carrier is 1575.42 MHz, and hertz divided by megahertz is parts per million. An
    // offset of 157.542 Hz is therefore 0.100 PPM.
    o.add("\nOscillator offset: %.2f Hz = %.3f PPM", off, off / 1575.42);
}

void rpt_GPS_time_set_response(const KORBPKT& r, Out& o) {
    std::uint8_t resp;
    if (korb::rpt_0x4E(r, resp))
        return fail(o);
    o.add("\n%s", korb::time_set_response_text(resp));
}

void rpt_raw_msmt(const KORBPKT& r, Out& o) {
    std::uint8_t prn;
    float sample, level, phase, doppler;
    double t;
    if (korb::rpt_0x5A(r, prn, sample, level, phase, doppler, t))
        return fail(o);
    // The measurement time appears twice, as plain seconds and as a time of week. show_time()
    // takes a float, so the double goes through narrow() first. The widths follow the 0x5A
    // headings in print_msg_table_header() and have to change together with them.
    o.add("\n   %02d %5.0f %7.1f %10.2f %10.2f %12.3f %s", prn, sample, level, phase, doppler, t,
          show_time(narrow(t)));
}

void rpt_SV_ephemeris_status(const KORBPKT& r, Out& o) {
    std::uint8_t prn, health, iode, fit;
    float collected, toe, ura;
    if (korb::rpt_0x5B(r, prn, health, iode, fit, collected, toe, ura))
        return fail(o);
    // This time must be copied before show_time() runs for the second one in the same call, since
    // both use timestring.
    const Copy first = copy_time(collected);
    o.add("\n  SV%02d  %s   %2Xh     %2Xh %s   %1d   %4.1f", prn, first.s, health, iode,
          show_time(toe), fit, ura);
}

void rpt_SV_tracking_status(const KORBPKT& r, Out& o) {
    std::uint8_t prn, slot, chan, acq, eph, old, imsec, bad, collect;
    float level, t, elev, azim;
    if (korb::rpt_0x5C(r, prn, slot, chan, acq, eph, level, t, elev, azim, old, imsec, bad,
                       collect))
        return fail(o);
    // Channel is printed before slot, the reverse of the parse order, to match the "C S" heading
    // of print_msg_table_header(). Elevation and azimuth are converted from radians to degrees.
    o.add("\n SV%02d  %2d %1d  %1d   %1d   %4.1f  %s  %5.1f  %5.1f   %d    %d    %d    %d", prn,
          chan, slot, acq, eph, level, show_time(t), elev * kR2D, azim * kR2D, old, imsec, bad,
          collect);
}

void rpt_allSV_selection(const KORBPKT& r, Out& o) {
    std::uint8_t manual, n, ndim;
    std::array<std::int8_t, korb::kMaxSelectedSvs> prn;
    float pdop, hdop, vdop, tdop;
    if (korb::rpt_0x6D(r, manual, n, ndim, prn, pdop, hdop, vdop, tdop))
        return fail(o);
    // The dimension field is one more than the dimension shown, so 4 prints as 3-D.
    o.add("\nMode: %d SV (%d-D, %s):", n, ndim - 1,
          manual ? korb::kSelectionManual : korb::kSelectionAuto);
    // Entries of zero are skipped. The numbers are signed, so a negative entry prints with its
    // minus sign.
    for (std::size_t k = 0; k < n && k < prn.size(); ++k)
        if (prn[k] != 0)
            o.add(" %02d", prn[k]);
    o.add("\n      P, H, V, TDOP = %.2f, %.2f, %.2f, %.2f", pdop, hdop, vdop, tdop);
}

void rpt_full_msmt_packet(const KORBPKT& r, Out& o) {
    korb::cph1_msg_struct m;
    if (korb::rpt_0x6F01(r, m))
        return fail(o);
    // The receive time is in milliseconds and is scaled to seconds; the clock offset is printed as
    // it comes.
    o.add("\n(6E-%02X)  Time = %.3f secs, off = %.3f msec, numsvs = %d", m.subcode,
          m.receive_time * 0.001, m.clock_offset, m.numsvs);
    // The loop is limited by the block array as well as by the received count, which the heading
    // shows unchanged.
    for (std::size_t k = 0; k < m.numsvs && k < m.db.size(); ++k) {
        const korb::cph1_datablock_struct& d = m.db[k];
        // The signal strength is held in quarter units: 180 prints as 45.00.
        o.add("\n  *SV%02d (%02X) S %5.2f  PR %10.1f  Cph %12.2f  Dp %8.2f", d.prn, d.flagbyte,
              d.signal_strength * 0.25, d.pseudorange, d.carrier_phase, d.Doppler);
    }
}

void rpt_DGPS_position_mode(const KORBPKT& r, Out& o) {
    std::uint8_t mode;
    if (korb::rpt_0x82(r, mode))
        return fail(o);
    // The two bits are independent. Mode 2 prints as not corrected and automatic, mode 3 as
    // corrected and automatic.
    o.add("\nFix is%s DGPS-corrected (%s mode)  (%d)", (mode & 0x01) ? "" : korb::kDgpsNotCorrected,
          (mode & 0x02) ? korb::kDgpsAuto : korb::kDgpsManual, mode);
}

void rpt_dgps_info(const KORBPKT& r, Out& o) {
    std::uint8_t prn, status, sta_health, udre, iode1, iode2;
    float z, prc, rrc, drc;
    if (korb::rpt_0x85(r, prn, status, sta_health, udre, iode1, iode2, z, prc, rrc, drc))
        return fail(o);
    // A data row for the 0x85 headings in print_msg_table_header(), whose columns have to stay in
    // step with these widths. The Z-count goes through the same time-of-week text as every other
    // time.
    o.add("\n    %2d %2X=%s    %d    %d    %02X    %02X  %s %6.1f %6.1f %6.1f", prn, status,
          korb::correction_summary_text(status), sta_health, udre, iode1, iode2, show_time(z), prc,
          rrc, drc);
}

// ---- Configuration --------------------------------------------------------------------------

void old_show_port_config(Out& o, const char* channel, std::uint8_t tx_baud, std::uint8_t rx_baud,
                          std::uint8_t format, std::uint8_t stop, std::uint8_t tx_mode,
                          std::uint8_t rx_mode) {
    o.add("\nChannel %s Configuration", channel);
    o.add("\n   Transmit speed: %s at %s",
          text_at(korb::kOldOutputChannelText, tx_mode, korb::kUndefinedText),
          korb::old_speed_text(tx_baud));
    o.add("\n   Receive speed: %s at %s",
          text_at(korb::kOldInputChannelText, rx_mode, korb::kUndefinedText),
          korb::old_speed_text(rx_baud));
    // The low two bits of the format hold the data bits less 5, so 3 prints as 8. The whole byte
    // goes to old_parity_text(), which picks the parity from it.
    o.add("\n   Character format (bits/char, parity, stop bits): %d-%s-%d", (format & 3) + 5,
          korb::old_parity_text(format), stop);
}

void show_chan_A_config(const KORBPKT& r, Out& o) {
    std::uint8_t tx, rx, fmt, stop, txm, rxm;
    if (korb::rpt_0x3D(r, tx, rx, fmt, stop, txm, rxm))
        return fail(o);
    old_show_port_config(o, "A", tx, rx, fmt, stop, txm, rxm);
}

void rpt_8F03(const KORBPKT& r, Out& o) {
    std::uint8_t tx, rx, fmt, stop, txm, rxm;
    if (korb::rpt_0x8F03(r, tx, rx, fmt, stop, txm, rxm))
        return fail(o);
    // Channel B arrives with the same six fields as channel A in 0x3D, so both share one layout
    // and differ only in the letter.
    old_show_port_config(o, "B", tx, rx, fmt, stop, txm, rxm);
}

void rpt_operating_parameters(const KORBPKT& r, Out& o) {
    std::uint8_t dyn;
    float el, snr, dop, dsw;
    if (korb::rpt_0x4C(r, dyn, el, snr, dop, dsw))
        return fail(o);
    o.add("\nOperating Parameters:");
    o.add("\n     Dynamics code = %d %s", dyn,
          text_at(korb::kDynamicsText, dyn, korb::kDynamicsUnknown4C));
    // The mask arrives in radians: 0.1745 prints as 10.00 degrees.
    o.add("\n     Elevation mask = %.2f%c", el * kR2D, kDegree);
    o.add("\n     SNR mask = %.2f", snr);
    o.add("\n     DOP mask = %.2f", dop);
    o.add("\n     DOP switch = %.2f", dsw);
}

void rpt_io_opt(const KORBPKT& r, Out& o) {
    std::array<std::uint8_t, 4> b;
    if (korb::rpt_0x55(r, b[0], b[1], b[2], b[3]))
        return fail(o);
    o.add("\nI/O Options: %X %X %X %X", b[0], b[1], b[2], b[3]);
    // Lines appear in the order of the statement table, not in bit order. Each table row names the
    // byte and bit it reads and carries one text for a set bit and one for a clear bit.
    for (const korb::IoOptionStatement& s : korb::kIoOptionStatements) {
        const bool set = (b[s.byte] >> s.bit) & 1;
        // This option prints in both states with its own lead-in, so it must be handled ahead of
        // the general rule below, which may print nothing for a clear bit.
        if (s.byte == 3 && s.bit == 3) {
            o.add("\n    Signal Strength Output as %s", set ? s.set : s.clear);
            continue;
        }
        // An empty clear text means that the option is worth a line only when it is set.
        if (set)
            o.add("\n    %s", s.set);
        else if (*s.clear)
            o.add("\n    %s", s.clear);
        // The PPS statement follows the time-tag statement.
        if (s.byte == 2 && s.bit == 0) {
            // A negative mode means there is no PPS statement to print; testing it first also
            // keeps it from being used as an index.
            const int pps = korb::pps_mode(b[2]);
            if (pps >= 0)
                o.add("\n    %s", text_at(korb::kPpsModeText, pps));
        }
    }
}

void rpt_SVs_enabled(const KORBPKT& r, Out& o) {
    std::uint8_t type;
    std::array<std::uint8_t, 32> flags;
    if (korb::rpt_0x59(r, type, flags))
        return fail(o);
    // Other list types print nothing. Because parsed is left at 0, rpt_packet() does not add a raw
    // dump for them either.
    if (type != 3 && type != 6)
        return;
    o.add("\n%s\n", text_at(korb::kSvListTitle, type));
    bool any = false;
    for (std::size_t k = 0; k < flags.size(); ++k)
        if (flags[k]) {
            // Flag k belongs to satellite k + 1, since satellite numbers start at 1.
            o.add(" %02d", static_cast<int>(k + 1));
            any = true;
        }
    if (!any)
        o.add("%s", korb::kSvListNone);
}

void rpt_full_msmt_packet_controls(const KORBPKT& r, Out& o) {
    std::uint8_t sub, enable, interval;
    if (korb::rpt_0x6E(r, sub, enable, interval))
        return fail(o);
    // The subcode and interval are printed only while the packet is enabled.
    if (enable)
        o.add("\nFull msmt packet (6F-%02X) enabled with %d sec interval", sub, interval);
    else
        o.add("\nFull msmt packet disabled");
}

void show_pv_operation(const KORBPKT& r, Out& o) {
    std::uint8_t dyn, stat, alt, extra;
    if (korb::rpt_0x70(r, dyn, stat, alt, extra))
        return fail(o);
    o.add("\nFilter status:");
    // The static filter is reported only when the dynamic filter is on; otherwise one line stands
    // for both.
    if (dyn) {
        o.add("\n   PV dynamic filter %s", korb::kFilterStateText[1]);
        // Comparing with zero turns any nonzero byte into index 1, so an unexpected value cannot
        // run past the state texts.
        o.add("\n   PV static filter %s", korb::kFilterStateText[stat != 0]);
    } else {
        o.add("\n   PV filter disabled");
    }
    o.add("\n   Altitude filter %s", korb::kFilterStateText[alt != 0]);
}

void show_pos_filter(const KORBPKT& r, Out& o) {
    std::int16_t pf;
    korb::KORB_POS_FILT_PARMS p;
    if (korb::rpt_0x72(r, pf, p))
        return fail(o);
    // Only the lowest bit selects the text, which keeps the index at 0 or 1; the full value
    // follows in brackets.
    o.add("\nPosition filter %s (%d)", korb::kFilterStateText[pf & 1], pf);
    o.add("\n   float 1: %.5f", p.flt1);
    o.add("\n   byte 1 : %d", p.chr1);
    o.add("\n   byte 2 : %d", p.chr2);
    o.add("\n   byte 3 : %d", p.chr3);
    o.add("\n   byte 4 : %d", p.chr4);
    o.add("\n   float 2: %.3f", p.flt2);
    o.add("\n   float 3: %.0f", p.flt3);
    o.add("\n   float 4: %.3f", p.flt4);
    o.add("\n   float 5: %.0f", p.flt5);
    o.add("\n   byte 5 : %d %s", p.chr5, p.chr5 == 255 ? "static filter disabled" : "");
}

void show_altitude_filter(const KORBPKT& r, Out& o) {
    float n;
    if (korb::rpt_0x74(r, n))
        return fail(o);
    // An exact comparison works here because -1 has an exact float representation. It marks the
    // filter as off and is not a count of fixes.
    if (n == -1.0f)
        o.add("\nAltitude filter disabled");
    else
        o.add("\nAlt filter max N = %4.0f fixes", n);
}

void rpt_DGPS_maxage(const KORBPKT& r, Out& o) {
    std::int16_t age;
    if (korb::rpt_0x78(r, age))
        return fail(o);
    o.add("\nDifferential Correction Max Age: %3d sec", age);
}

void rpt_nmea_parameters(const KORBPKT& r, Out& o) {
    std::uint8_t sub, interval;
    std::uint32_t mask;
    if (korb::rpt_0x7B(r, sub, interval, mask))
        return fail(o);
    o.add("\nNMEA output interval: %d", interval);
    o.add("\n   NMEA output mask:  0x%08lX", static_cast<unsigned long>(mask));
    // The unsigned long constant keeps the shift to bit 31 well defined, which a plain int would
    // not guarantee in every language version.
    for (unsigned bit = 0; bit < 32; ++bit)
        if (mask & (1ul << bit))
            o.add(" %s", text_at(korb::kNmeaMessageBit, bit));
}

// Used by both reports that carry these flags, 0x7F and 0x8F40, so the two list them alike.
void add_lexo_flags(Out& o, std::uint8_t flags) {
    for (unsigned bit = 0; bit < 8; ++bit)
        if (flags & (1u << bit))
            o.add(" %s ", text_at(korb::kLexoFlagBit, bit));
}

void rpt_LEXO_parameters(const KORBPKT& r, Out& o) {
    std::uint8_t sub, flags;
    std::array<std::uint16_t, 9> v; // top-of-hour offset, then the AL..VR periods
    std::array<char, 4> id;
    if (korb::rpt_0x7F(r, sub, flags, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], id))
        return fail(o);
    o.add("\n   Flags (%02X): ", flags);
    add_lexo_flags(o, flags);
    o.add("\n   Top-of-hour offset:   %d", v[0]);
    static constexpr std::array<const char*, 8> kPeriod{"AL", "CP", "ID", "LN",
                                                        "PV", "ST", "TM", "VR"};
    // v[0] holds the offset printed above, so the period for name k is in v[k + 1]: "AL" goes with
    // v[1] and "VR" with v[8]. The names have to stay in the order in which the parse fills v.
    for (std::size_t k = 0; k < kPeriod.size(); ++k)
        o.add("\n   Output period for %s: %d", kPeriod[k], v[k + 1]);
    o.add("\n   VehicleID = ");
    // With false all four characters are printed, so a zero byte shows as '@' and does not cut the
    // identifier short.
    add_shown(o, id, false);
}

void rpt_enhanced_sensitivity_mode(const KORBPKT& r, Out& o) {
    std::uint8_t cur, after;
    if (korb::rpt_0x89(r, cur, after))
        return fail(o);
    // Starts on a line of its own like every other report.
    o.add("\nEnhanced Sensitivity Mode");
    o.add("\n   Current Mode:     %s\n   Mode After Reset: %s", text_at(korb::kOnOffText, cur),
          text_at(korb::kOnOffText, after));
}

void rpt_quarn_rcvr_config(const KORBPKT& r, Out& o) {
    korb::KORB_RCVR_CFG c;
    if (korb::rpt_0xBB(r, c))
        return fail(o);
    o.add("\nQuarn receiver configuration parameters (subcode %d):", c.bSubcode);
    o.add("\n   operating mode:      %s",
          text_at(korb::kOperatingModeText, c.operating_mode, korb::kRcvrCfgUnknown));
    o.add("\n   DGPS mode:           %s",
          text_at(korb::kDgpsModeText, c.dgps_mode, korb::kRcvrCfgUnknown));
    o.add("\n   dynamics:            %s",
          text_at(korb::kDynamicsText, c.dyn_code, korb::kDynamicsUnknown));
    // Only the elevation mask needs a conversion, from radians to degrees; the other masks print
    // as they come.
    o.add("\n   elev angle mask:     %g deg", c.elev_mask * kR2D);
    o.add("\n   SNR mask:            %g AMU", c.cno_mask);
    o.add("\n   DOP mask:            %g", c.dop_mask);
    o.add("\n   DOP switch:          %g", c.dop_switch);
    o.add("\n   DGPS age limit:      %u sec", c.dgps_age_limit);
}

void rpt_rcvr_serial_port_config(const KORBPKT& r, Out& o) {
    std::uint8_t port, in, out, bits, parity, stop, flow, pin, pout, reserved;
    if (korb::rpt_0xBC(r, port, in, out, bits, parity, stop, flow, pin, pout, reserved))
        return fail(o);
    o.add("\n   RECEIVER serial port %s config:",
          text_at(korb::kRcvrPortText, port, korb::kRcvrPortUnknown));
    // Both speeds index one table but have separate texts for an unlisted code, so it is clear
    // which of the two was not recognised.
    o.add("\n             Input baud %s, Output baud %s, %s - %s - %s",
          text_at(korb::kBaudText, in, korb::kInBaudUnknown),
          text_at(korb::kBaudText, out, korb::kOutBaudUnknown),
          text_at(korb::kDataBitsText, bits, korb::kDataBitsUnknown),
          text_at(korb::kParityText, parity, korb::kParityUnknown),
          text_at(korb::kStopBitsText, stop, korb::kStopBitsUnknown));
    // Only the first nbits bits are examined. A mask whose set bits all lie above them prints the
    // none-known text, just as an empty mask does.
    const auto protocols = [&o](std::uint8_t mask, unsigned nbits) {
        bool any = false;
        for (unsigned bit = 0; bit < nbits; ++bit)
            if (mask & (1u << bit)) {
                o.add("%s", korb::kProtocolBit[bit]);
                any = true;
            }
        if (!any)
            o.add("%s", korb::kProtocolNoneKnown);
    };
    o.add("\n             Input protocols:  ");
    // Input masks are read for four protocols and output masks for three; bits beyond these counts
    // are ignored.
    protocols(pin, 4);
    o.add("\n             Output protocols: ");
    protocols(pout, 3);
}

void rpt_8F15(const KORBPKT& r, Out& o) {
    std::int16_t idx;
    std::array<double, 5> c;
    if (korb::rpt_0x8F15(r, idx, c))
        return fail(o);
    // The index -1 marks a datum entered by the user and 0 marks WGS-84. Other values print as the
    // number of a standard datum.
    if (idx == -1)
        o.add("\nUser-Entered Datum:");
    else if (idx == 0)
        o.add("\nWGS-84 datum, Index 0 ");
    else
        o.add("\nStandard Datum, Index %3d ", idx);
    o.add("\n   dx        = %6.1f", c[0]);
    o.add("\n   dy        = %6.1f", c[1]);
    o.add("\n   dz        = %6.1f", c[2]);
    o.add("\n   a-axis    = %10.3f", c[3]);
    // Fourteen decimals are needed to tell ellipsoids apart; the value for WGS-84 is
    // 0.00669437999014.
    o.add("\n   e-squared = %16.14f", c[4]);
}

void rpt_8F19(const KORBPKT& r, Out& o) {
    std::uint8_t on;
    if (korb::rpt_0x8F19(r, on))
        return fail(o);
    o.add("\nUTM Position Output is %s", korb::kUtmOutputText[on != 0]);
}

// The shutdown times and awake time are unsigned 16-bit counts on the console.
void rpt_8F24(const KORBPKT& r, Out& o) {
    std::int16_t in, len;
    if (korb::rpt_0x8F24(r, in, len))
        return fail(o);
    // The parse returns signed values. The cast brings the unsigned count back, so 0xFFFF prints
    // as 65535 and not as -1.
    o.add("\nTime until shutdown : %2u seconds", static_cast<std::uint16_t>(in));
    o.add("\nDuration of shutdown: %2u seconds", static_cast<std::uint16_t>(len));
}

void rpt_8F25(const KORBPKT& r, Out& o) {
    std::int16_t mask;
    if (korb::rpt_0x8F25(r, mask))
        return fail(o);
    // Without the cast a mask with its top bit set would be sign-extended when passed on, and
    // 0x8001 would print as FFFF8001.
    o.add("\nLP Modes: %02X", static_cast<std::uint16_t>(mask));
    // A set bit whose table text is empty gets no line, though it still shows in the hexadecimal
    // value above.
    for (unsigned bit = 0; bit < korb::kLowPowerModeBit.size(); ++bit)
        if ((mask & (1 << bit)) && *korb::kLowPowerModeBit[bit])
            o.add("\n    %s", korb::kLowPowerModeBit[bit]);
}

void rpt_8F26(const KORBPKT& r, Out& o) {
    std::int32_t result;
    if (korb::rpt_0x8F26(r, result))
        return fail(o);
    // Any nonzero result selects the second text, so the result code itself never serves as an
    // index.
    o.add("\nFlash write %s", korb::kFlashWriteText[result != 0]);
}

void rpt_8F27(const KORBPKT& r, Out& o) {
    std::uint32_t period;
    std::int16_t awake;
    if (korb::rpt_0x8F27(r, period, awake))
        return fail(o);
    o.add("\nST Period                  : %6lu s", static_cast<unsigned long>(period));
    // The awake time is parsed as signed and shown as an unsigned count, while the period is
    // already unsigned.
    o.add("\nST Awake Time              : %6u s", static_cast<std::uint16_t>(awake));
}

void rpt_8F40(const KORBPKT& r, Out& o) {
    std::uint8_t flags, beat;
    std::int16_t toh, freq;
    std::array<char, 4> id;
    if (korb::rpt_0x8F40(r, flags, beat, toh, freq, id))
        return fail(o);
    o.add("\nFlags (%d):", flags);
    add_lexo_flags(o, flags);
    // The raw number follows the text, so an unlisted heartbeat code can still be read.
    o.add("\n   Heartbeat Sentence: %s (%d)",
          text_at(korb::kHeartbeatText, beat, korb::kHeartbeatUnknown), beat);
    o.add("\n   Top-of-hour offset %d, Frequency %d ", toh, freq);
    o.add("\n   VehicleID = ");
    add_shown(o, id, false);
}

// Shared by both lengths of the 0x8F4A report. The offset is held in seconds and shown in
// nanoseconds: 1e-7 prints as 100.
void add_pps(Out& o, std::uint8_t en, std::uint8_t base, std::uint8_t pol, double off, float unc) {
    o.add("\n   PPS       : %s", text_at(korb::kPpsSwitchText, en, korb::kPpsSwitchUnknown));
    o.add("\n   Timebase  : %s", text_at(korb::kPpsTimeBaseText, base));
    o.add("\n   Polarity  : %s", text_at(korb::kPpsPolarityText, pol));
    o.add("\n   Offset    : %g nsecs", off * 1e9);
    o.add("\n   Uncer bias: %g", unc);
}

void rpt_8F4A_20(const KORBPKT& r, Out& o) {
    std::uint8_t en, base, pol;
    double off;
    float unc;
    std::int32_t freq;
    if (korb::rpt_0x8F4A_20(r, en, base, pol, off, unc, freq))
        return fail(o);
    add_pps(o, en, base, pol, off, unc);
    // Only this form carries a frequency; the shorter one below ends after the shared block.
    o.add("\n   freq:%d", freq);
}

void rpt_8F4A_16(const KORBPKT& r, Out& o) {
    std::uint8_t en, base, pol;
    double off;
    float unc;
    if (korb::rpt_0x8F4A_16(r, en, base, pol, off, unc))
        return fail(o);
    add_pps(o, en, base, pol, off, unc);
}

// ---- System data ----------------------------------------------------------------------------

void rpt_almanac_data_page(const KORBPKT& r, Out& o) {
    std::uint8_t prn;
    std::int16_t week;
    float t_zc, ecc, t_oa, i0, odot, sqrta, omega0, omega, m0;
    if (korb::rpt_0x40(r, prn, week, t_zc, ecc, t_oa, i0, odot, sqrta, omega0, omega, m0))
        return fail(o);
    o.add("\nAlmanac for SV %02d", prn);
    // The raw seconds stand beside the formatted time, so the value can still be read when the
    // text says the time is bad. T_oa below is shown the same way.
    o.add("\n       Captured:%15.0f %s", t_zc, show_time(t_zc));
    o.add("\n           week:%15d", week);
    o.add("\n   Eccentricity:%15g", ecc);
    o.add("\n           T_oa:%15.0f %s", t_oa, show_time(t_oa));
    o.add("\n            i 0:%15g", i0);
    o.add("\n      OMEGA dot:%15g", odot);
    o.add("\n         sqrt A:%15g", sqrta);
    o.add("\n        OMEGA 0:%15g", omega0);
    o.add("\n          omega:%15g", omega);
    o.add("\n            M 0:%15g", m0);
}

void rpt_GPS_system_message(const KORBPKT& r, Out& o) {
    std::array<char, 23> msg;
    if (korb::rpt_0x48(r, msg))
        return fail(o);
    o.add("\nGPS message: ");
    // The message is a fixed field of 23 characters; true ends it at the first zero byte, so no
    // padding is shown.
    add_shown(o, msg, true);
}

void add_health_page(Out& o, const std::array<std::uint8_t, 32>& health) {
    o.add("\nAlmanac health page:");
    for (std::size_t k = 0; k < health.size(); ++k) {
        // Starts a new line before every fifth satellite. The 32 entries take seven lines, the
        // last with two.
        if (k % 5 == 0)
            o.add("\n");
        o.add("    SV%02d  %2X", static_cast<int>(k + 1), health[k]);
    }
}

void rpt_almanac_health_page(const KORBPKT& r, Out& o) {
    std::array<std::uint8_t, 32> health;
    if (korb::rpt_0x49(r, health))
        return fail(o);
    add_health_page(o, health);
}

void add_utc(Out& o, double a0, float a1, std::int16_t dt_ls, float t_ot, std::int16_t wn_t,
             std::int16_t wn_lsf, std::int16_t dn, std::int16_t dt_lsf) {
    // Callers must keep to this parameter order, which differs from the order rpt_0x4F returns:
    // the leap-second count comes before t_ot. Several neighbours share one type, so the compiler
    // would not notice two of them swapped.
    o.add("\n   A_0         = %g  ", a0);
    o.add("\n   A_1         = %g  ", a1);
    o.add("\n   delta_t_LS  = %d  ", dt_ls);
    o.add("\n   t_ot        = %.0f  ", t_ot);
    o.add("\n   WN_t        = %d  ", wn_t);
    o.add("\n   WN_LSF      = %d  ", wn_lsf);
    o.add("\n   DN          = %d  ", dn);
    o.add("\n   delta_t_LSF = %d  ", dt_lsf);
}

void rpt_UTC_offset(const KORBPKT& r, Out& o) {
    double a0;
    float a1, t_ot;
    std::int16_t dt_ls, wn_t, wn_lsf, dn, dt_lsf;
    if (korb::rpt_0x4F(r, a0, a1, t_ot, dt_ls, wn_t, wn_lsf, dn, dt_lsf))
        return fail(o);
    o.add("\nUTC Correction Data");
    add_utc(o, a0, a1, dt_ls, t_ot, wn_t, wn_lsf, dn, dt_lsf);
}

void add_almanac(Out& o, const korb::ALM_INFO& a) {
    // The "% -12" formats align to the left and put a blank where a minus sign would stand, so
    // positive and negative values line up.
    o.add("\n   t_oa_raw = % -12d    SV_hlth  = % -12d  ", a.t_oa_raw, a.SV_health);
    o.add("\n   e        = % -12g    t_oa     = % -12g  ", a.e, a.t_oa);
    o.add("\n   i_0      = % -12g    OMEGADOT = % -12g  ", a.i_0, a.OMEGADOT);
    o.add("\n   sqrt_A   = % -12g    OMEGA_0  = % -12g  ", a.sqrt_A, a.OMEGA_0);
    o.add("\n   omega    = % -12g    M_0      = % -12g  ", a.omega, a.M_0);
    o.add("\n   a_f0     = % -12g    a_f1     = % -12g  ", a.a_f0, a.a_f1);
    o.add("\n   Axis     = % -12g    n        = % -12g  ", a.Axis, a.n);
    o.add("\n   OMEGA_n  = % -12g    ODOT_n   = % -12g  ", a.OMEGA_n, a.ODOT_n);
    o.add("\n   t_zc     = % -12g    weeknum  = % -12d  ", a.t_zc, a.weeknum);
    o.add("\n   wn_oa    = % -12d", a.wn_oa);
}

void add_ephemeris(Out& o, const korb::NAV_INFO& e) {
    const korb::EPHEM_CLOCK& c = e.ephclk;
    const korb::EPHEM_ORBIT& b = e.ephorb;
    // Takes the satellite number and capture time from the outer record, and the rest from its
    // clock and orbit parts. The columns follow the layout of the printed table, three to most
    // lines, and not a grouping by part.
    o.add("\n     SV_PRN = % -12d .  t_ephem = % -12g . ", e.sv_number, e.t_ephem);
    o.add("\n    weeknum = % -12d .   codeL2 = % -12d .  L2Pdata = % -12d", c.weeknum, c.codeL2,
          c.L2Pdata);
    o.add("\n  SVacc_raw = % -12d .SV_health = % -12d .     IODC = % -12d", c.SVacc_raw,
          c.SV_health, c.IODC);
    o.add("\n       T_GD = % -12g .     t_oc = % -12g .     a_f2 = % -12g", c.T_GD, c.t_oc, c.a_f2);
    o.add("\n       a_f1 = % -12g .     a_f0 = % -12g .    SVacc = % -12g", c.a_f1, c.a_f0,
          c.SVacc);
    o.add("\n       IODE = % -12d .fit_intvl = % -12d .     C_rs = % -12g", b.IODE, b.fit_interval,
          b.C_rs);
    o.add("\n    delta_n = % -12g .      M_0 = % -12g .     C_uc = % -12g", b.delta_n, b.M_0,
          b.C_uc);
    o.add("\n        ecc = % -12g .     C_us = % -12g .   sqrt_A = % -12g", b.e, b.C_us, b.sqrt_A);
    o.add("\n       t_oe = % -12g .     C_ic = % -12g .  OMEGA_0 = % -12g", b.t_oe, b.C_ic,
          b.OMEGA_0);
    o.add("\n       C_is = % -12g .      i_0 = % -12g .     C_rc = % -12g", b.C_is, b.i_0, b.C_rc);
    o.add("\n      omega = % -12g . OMEGADOT = % -12g .     IDOT = % -12g", b.omega, b.OMEGADOT,
          b.IDOT);
    o.add("\n       Axis = % -12g .        n = % -12g .    r1me2 = % -12g", b.Axis, b.n, b.r1me2);
    o.add("\n    OMEGA_n = % -12g .   ODOT_n = % -12g", b.OMEGA_n, b.ODOT_n);
}

void rpt_GPS_system_data(const KORBPKT& r, Out& o) {
    std::uint8_t op, type, prn, length = 0;
    korb::SYS_DATA d;
    if (korb::rpt_0x58(r, op, type, prn, length, d))
        return fail(o);
    o.add("\nSystem data [%d]:  %s  SV%02d", type, text_at(korb::kSysDataTypeText, type), prn);
    // Operation 1 is an acknowledgement that carries no data, so nothing of d is read.
    if (op == 1) {
        o.add("  %s", korb::kSysDataAckText);
        return;
    }
    // Any operation other than 2 stops after the heading, as there is no data block to show.
    if (op != 2)
        return;
    o.add("  length = %d bytes", length);
    // Checked only for types 2 and 6, whose data belongs to a single satellite. The other types
    // describe the whole system, so their satellite number does not matter.
    const bool prn_ok = prn >= 1 && prn <= 32;
    // The type decides which member of d is read; the cases must match the member that the parse
    // filled for that type.
    switch (type) {
    case 2:
        if (prn_ok)
            add_almanac(o, d.alm);
        else
            o.add("  Binary PRN invalid");
        break;
    case 3: {
        const korb::ALH_PAGE& h = d.health;
        o.add("\n   t_oa = %d, wn_oa&0xFF = %d  ", h.alh.t_oa, h.alh.WN_a);
        add_health_page(o, h.alh.SV_health);
        // The current week is held as two bytes, high byte first: 0x01 and 0x2C give 300.
        o.add("\n   current t_oa = %d, wn_oa = %d  ", h.cur_t_oa,
              (h.cur_wn_oa[0] << 8) | h.cur_wn_oa[1]);
        break;
    }
    case 4: {
        const korb::ION_INFO& i = d.ion;
        o.add("\n   alpha_0 = % -12g  alpha_1 = % -12g ", i.alpha_0, i.alpha_1);
        o.add("\n   alpha_2 = % -12g  alpha_3 = % -12g ", i.alpha_2, i.alpha_3);
        o.add("\n   beta_0  = % -12g  beta_1  = % -12g  ", i.beta_0, i.beta_1);
        o.add("\n   beta_2  = % -12g  beta_3  = % -12g  ", i.beta_2, i.beta_3);
        break;
    }
    case 5: {
        const korb::UTC_INFO& u = d.utc;
        add_utc(o, u.A_0, u.A_1, u.delta_t_LS, u.t_ot, u.WN_t, u.WN_LSF, u.DN, u.delta_t_LSF);
        break;
    }
    case 6:
        if (prn_ok)
            add_ephemeris(o, d.nav);
        else
            o.add("  Binary PRN invalid");
        break;
    // An unlisted type ends with the heading and length. parsed stays 0, so no raw dump follows.
    default: break;
    }
}

// ---- Dispatch -------------------------------------------------------------------------------

using Printer = void (*)(const KORBPKT&, Out&);

// Ties one row of the report table to the function that prints it.
struct PrinterRow {
    korb::ReportId row;
    Printer print;
};

// The order of the rows does not matter, since kPrinterOf is indexed by row id. To add a report,
// add its row here and raise the array size; the static_assert below then checks the result
// against the report table.
constexpr std::array<PrinterRow, 58> kPrinters{{
    {korb::row_id("rpt_0x3D"), show_chan_A_config},
    {korb::row_id("rpt_0x40"), rpt_almanac_data_page},
    {korb::row_id("rpt_0x41"), rpt_GPS_time},
    {korb::row_id("rpt_0x42"), rpt_single_ECEF_position},
    {korb::row_id("rpt_0x43"), rpt_single_ECEF_velocity},
    {korb::row_id("rpt_0x45"), rpt_SW_version},
    {korb::row_id("rpt_0x46"), rpt_rcvr_health},
    {korb::row_id("rpt_0x47"), rpt_SNR_all_SVs},
    {korb::row_id("rpt_0x48"), rpt_GPS_system_message},
    {korb::row_id("rpt_0x49"), rpt_almanac_health_page},
    {korb::row_id("rpt_0x4A"), rpt_single_lla_position},
    {korb::row_id("rpt_0x4A_2"), rpt_ref_alt},
    {korb::row_id("rpt_0x4B"), rpt_rcvr_id_and_status},
    {korb::row_id("rpt_0x4C"), rpt_operating_parameters},
    {korb::row_id("rpt_0x4D"), rpt_oscillator_offset},
    {korb::row_id("rpt_0x4E"), rpt_GPS_time_set_response},
    {korb::row_id("rpt_0x4F"), rpt_UTC_offset},
    {korb::row_id("rpt_0x54"), rpt_1SV_bias},
    {korb::row_id("rpt_0x55"), rpt_io_opt},
    {korb::row_id("rpt_0x56"), rpt_ENU_velocity},
    {korb::row_id("rpt_0x57"), rpt_last_fix_info},
    {korb::row_id("rpt_0x58"), rpt_GPS_system_data},
    {korb::row_id("rpt_0x59"), rpt_SVs_enabled},
    {korb::row_id("rpt_0x5A"), rpt_raw_msmt},
    {korb::row_id("rpt_0x5B"), rpt_SV_ephemeris_status},
    {korb::row_id("rpt_0x5C"), rpt_SV_tracking_status},
    {korb::row_id("rpt_0x6D"), rpt_allSV_selection},
    {korb::row_id("rpt_0x6E"), rpt_full_msmt_packet_controls},
    {korb::row_id("rpt_0x6F01"), rpt_full_msmt_packet},
    {korb::row_id("rpt_0x70"), show_pv_operation},
    {korb::row_id("rpt_0x72"), show_pos_filter},
    {korb::row_id("rpt_0x74"), show_altitude_filter},
    {korb::row_id("rpt_0x78"), rpt_DGPS_maxage},
    {korb::row_id("rpt_0x7B"), rpt_nmea_parameters},
    {korb::row_id("rpt_0x7F"), rpt_LEXO_parameters},
    {korb::row_id("rpt_0x82"), rpt_DGPS_position_mode},
    {korb::row_id("rpt_0x83"), rpt_double_ECEF_position},
    {korb::row_id("rpt_0x84"), rpt_double_lla_position},
    {korb::row_id("rpt_0x85"), rpt_dgps_info},
    {korb::row_id("rpt_0x89"), rpt_enhanced_sensitivity_mode},
    {korb::row_id("rpt_0xBB"), rpt_quarn_rcvr_config},
    {korb::row_id("rpt_0xBC"), rpt_rcvr_serial_port_config},
    {korb::row_id("rpt_0x8F03"), rpt_8F03},
    {korb::row_id("rpt_0x8F15"), rpt_8F15},
    {korb::row_id("rpt_0x8F17"), rpt_8F17},
    {korb::row_id("rpt_0x8F18"), rpt_8F18},
    {korb::row_id("rpt_0x8F19"), rpt_8F19},
    {korb::row_id("rpt_0x8F20"), rpt_8F20},
    {korb::row_id("rpt_0x8F23"), rpt_8F23},
    {korb::row_id("rpt_0x8FAB"), rpt_8FAB},
    {korb::row_id("rpt_0x8FAC"), rpt_8FAC},
    {korb::row_id("rpt_0x8F24"), rpt_8F24},
    {korb::row_id("rpt_0x8F25"), rpt_8F25},
    {korb::row_id("rpt_0x8F26"), rpt_8F26},
    {korb::row_id("rpt_0x8F27"), rpt_8F27},
    {korb::row_id("rpt_0x8F40"), rpt_8F40},
    {korb::row_id("rpt_0x8F4A_20"), rpt_8F4A_20},
    {korb::row_id("rpt_0x8F4A_16"), rpt_8F4A_16},
}};

// Indexed by row id.
constexpr auto kPrinterOf = [] {
    // The braces start every entry as null, and a row without a printer stays that way.
    std::array<Printer, korb::kReportCount> a{};
    for (const PrinterRow& p : kPrinters)
        a[korb::index_of(p.row)] = p.print;
    return a;
}();

// Every row the console shows has one printer; the monitor's own rows have none.
constexpr bool printers_cover_table() {
    // Looks for a row listed twice. kPrinterOf would hide that, because the later printer simply
    // replaces the earlier one.
    for (std::size_t i = 0; i < kPrinters.size(); ++i)
        for (std::size_t j = i + 1; j < kPrinters.size(); ++j)
            if (kPrinters[i].row == kPrinters[j].row)
                return false;
    // The two sides must agree for every row: a missing printer is right only for a monitor-only
    // row, and a printer for such a row is an error too.
    for (const korb::ReportRow& row : korb::kReportTable)
        if ((kPrinterOf[korb::index_of(row.id)] == nullptr) != row.monitor_only)
            return false;
    return true;
}
// Evaluated while compiling, so a report table row added without its printer stops the build and
// does not show up at run time as an untranslated packet.
static_assert(printers_cover_table());

// Returns null for a monitor-only row, so the caller has to test the result before calling it.
Printer printer_for(const korb::ReportRow& row) {
    return kPrinterOf[korb::index_of(row.id)];
}

// The reports a keystroke dialogue waits for while dont_display is set.
bool awaited_by_dialogue(const KORBPKT& rpt) {
    // The length is tested before the first byte is read, so a byte left in the buffer of an empty
    // 0x8F packet is not taken for a subcode.
    return rpt.code == 0x55 || (rpt.code == 0x8F && rpt.len >= 1 && rpt.buf[0] == 0x4A);
}

} // namespace

// A float widens to double without change, so the -1 marker still compares equal in time_text().
// The returned text is overwritten by the next time that is formatted.
const char* show_time(float t) {
    return time_text(t);
}

// Writes column headings for the four tabular reports when the code differs from the previous one
// or force is set, so consecutive rows of one kind share a heading. Returns the number of
// characters written, which the caller needs to continue after them.
int print_msg_table_header(int code, std::span<char> out, bool force) {
    Out o(out);
    // last_rptcode is stored as a byte, so the code is cut to a byte before the two are compared.
    code &= 0xFF;
    if (force || code != last_rptcode) {
        switch (code) {
        case 0x5A:
            o.add("\nRaw Measurement Data");
            o.add("\n   SV  Sample   SNR  Code Phase   Doppler    Seconds     Time of Meas");
            break;
        case 0x5B:
            o.add("\nEphemeris Status");
            o.add("\n    SV     Time collected     Health  IODE        t oe         Fit   URA");
            break;
        case 0x5C:
            o.add("\nTracking Info");
            o.add("\n   SV  C S Acq Eph   SNR     Time of Meas       Elev  Azim   Old Msec BadD "
                  "DCol");
            break;
        case 0x85:
            o.add("\nDifferential Correction Status");
            o.add("\n    SV  Status  StaH  SV H  IODE1  IODE2  Z-count time        PRC    RRC   "
                  " DRC");
            break;
        default: break;
        }
    }
    // Recorded for every code, including those without headings. If a 0x46 report comes between
    // two 0x5A rows, the headings are printed again before the second row.
    last_rptcode = static_cast<std::uint8_t>(code);
    return static_cast<int>(o.used());
}

void unknown_rpt(const korb::KORBPKT& report, std::span<char> out) {
    Out o(out);
    // The dump is limited to the bytes the buffer really has, while the heading shows the length
    // as received.
    const int len = std::clamp<int>(report.len, 0, static_cast<int>(report.buf.size()));
    // The wording depends on the shared parsed flag, so it must be set before this is called: 2
    // means a printer could not decode the packet, and any other value means there is no
    // translation.
    o.add(parsed == 2 ? "\nKORB report packet ID %2Xh, length %d: Bad length"
                      : "\nKORB report packet ID %2Xh, length %d: translation not supported",
          report.code, report.len);
    for (int i = 0; i < len; ++i) {
        // Breaks the dump into lines of 20 bytes, the first break coming before byte 0.
        if (i % 20 == 0)
            o.add("\n");
        o.add(" %02X", report.buf[static_cast<std::size_t>(i)]);
    }
}

void rpt_packet(const korb::KORBPKT& report, std::span<char> out) {
    Out o(out);
    // Must be cleared for each packet, because fail() only ever sets it; a value left from an
    // earlier failure would add a raw dump to a good report.
    parsed = 0;
    // The headings are written by a separate Out over the rest of the same buffer, so this one has
    // to be moved past them or the report would overwrite them.
    o.advance(static_cast<std::size_t>(print_msg_table_header(report.code, o.rest(), false)));

    if (dont_display && awaited_by_dialogue(report)) {
        // The packet is copied before the flag is raised, so whoever sees got_rpt finds the
        // complete report. Nothing is printed, and since neither awaited code has table headings,
        // the text stays empty.
        s_WaitRpt = report;
        got_rpt = 1;
        return;
    }

    const korb::ReportRow* row = korb::find_report(report);
    // 0x4A of neither form's length prints nothing at all.
    if (row && report.code == 0x4A && !row->length.matches(report.len))
        return;
    // Stays null both for a packet the table does not know and for a monitor-only row; either way
    // it is treated as having no translation.
    const Printer print = row ? printer_for(*row) : nullptr;
    if (print)
        print(report, o);
    else
        parsed = 1;
    // Reached with 1 when there was no printer and with 2 when the printer called fail(). In both
    // cases only table headings can be in the buffer so far, and the dump goes after them.
    if (parsed != 0) {
        const std::span<char> rest = o.rest();
        unknown_rpt(report, rest);
    }
}

} // namespace talk
