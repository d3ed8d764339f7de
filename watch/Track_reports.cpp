// The report dispatcher and its handlers: per-port values and the main window's panels; then
// every listener in its order.
#include "watch/Track_reports.h"

#include "watch/ProdVers.h"
#include "watch/TimingPackets.h"
#include "watch/Track_time.h"
#include "watch/datums.h"
#include "watch/main.h"

#include "korb/k_codec.h"
#include "korb/k_gps_time.h"
#include "korb/k_report_table.h"
#include "korb/k_rpt_config.h"
#include "korb/k_rpt_io.h"
#include "korb/k_rpt_nav.h"
#include "korb/k_rpt_status.h"
#include "korb/k_tables.h"
#include "korb/k_tables_nav.h"
#include "korb/k_tables_status.h"
#include "ui/text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace watch {

namespace {

// Turns a port's received packet into stored values and main-window panels. dispatch_report drops
// packets of closed ports and of those neither monitored nor displayed, finds the report table's
// row and runs the handler listed for it. A handler parses first and returns false before storing
// anything if that fails; per-port values then go into the form's data under the port's index, and
// panels change for the displayed port. The listeners run last, so they find the new values in
// place. Tracking packets also restart a channel's age, which age_satellite_rows counts down until
// the row is emptied.
constexpr double kNanosPerMetre = 1e9 * (1.0 / 299792458.0);

// What one dispatch hands to its handler. The handlers that also run for monitored ports must test
// displayed before they touch a panel; those limited to the displayed port need no test.
struct Report {
    TForm_Main& f;
    PortRecord& rec;
    const korb::KORBPKT& pkt;
    std::size_t port; // index 0..15
    // True when port + 1 equals the form's displayed_port, which counts from 1.
    bool displayed;
};

// A value with a fixed number of decimals, as printf's "%.Nf" writes it (to_chars is exact
// the same way, at a fraction of the cost: a tick writes a few dozen of these).
std::string fixed(double v, int decimals) {
    char text[64];
    const auto [end, ec] =
        std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
    // Fails only when the digits do not fit in 64 characters, for example 1e100 with two decimals.
    // snprintf then keeps the first 63 and the terminator.
    if (ec == std::errc())
        return std::string(text, end);
    std::snprintf(text, sizeof text, "%.*f", decimals, v); // too long: cut as before
    return text;
}

void show_fix_time(Report& r, float t) {
    show_time_of_week(t, r.f.Panel_Time, true);
    r.f.Panel_TOW.set_caption(fixed(t, 2));
}

// ---- Positions ------------------------------------------------------------------------------

void show_ecef(Report& r, const char* hint, double x, double y, double z, float t) {
    r.f.Panel_Position.set_hint(hint);
    r.f.Panel_X.set_caption(fixed(x, 2));
    r.f.Panel_Y.set_caption(fixed(y, 2));
    r.f.Panel_Alt_Z.set_caption(fixed(z, 2));
    show_fix_time(r, t);
    r.f.show_position_layout(PositionLayout::ECEF);
}

// The packet brings no clock bias, so fix.clock_bias keeps what an earlier position packet of this
// port stored.
bool on_0x42(Report& r) {
    std::array<float, 3> pos{};
    float t = 0;
    if (korb::rpt_0x42(r.pkt, pos, t) != 0)
        return false;
    PortFix& fix = r.f.data.fix[r.port];
    fix.x = pos[0];
    fix.y = pos[1];
    fix.z = pos[2];
    fix.time_of_fix = t;
    if (r.displayed)
        show_ecef(r, "Position: Packet 42", pos[0], pos[1], pos[2], t);
    return true;
}

bool on_0x83(Report& r) {
    std::array<double, 3> pos{};
    double bias = 0;
    float t = 0;
    if (korb::rpt_0x83(r.pkt, pos, bias, t) != 0)
        return false;
    PortFix& fix = r.f.data.fix[r.port];
    fix.x = pos[0];
    fix.y = pos[1];
    fix.z = pos[2];
    // The bias arrives as a distance in metres and is stored as the time light needs for it, about
    // 3.336 ns per metre: 300 m become roughly 1000.7 ns.
    fix.clock_bias = bias * kNanosPerMetre;
    fix.time_of_fix = t;
    if (r.displayed)
        show_ecef(r, "Double Precision Position: Packet 83", pos[0], pos[1], pos[2], t);
    return true;
}

// Degrees and minutes of one angle; the hemisphere letter turns for negative values.
template <typename Real>
void show_angle(Real d, char positive, char negative, ui::Panel& deg, ui::Panel& min,
                ui::Panel& hemi) {
    char letter = positive;
    // The sign moves into the letter before the angle is split, so degrees and minutes both come
    // out positive: -33.5 with 'N' and 'S' shows 33 degrees, 30.00000' and S.
    if (d < 0) {
        letter = negative;
        d = -d;
    }
    char text[48];
    Real m = 0;
    // Converting a value outside int's range would be undefined behaviour, so the test comes
    // before the cast. A NaN fails the comparison too and takes the else branch, where the minutes
    // stay 0.
    if (d < static_cast<Real>(2147483648.0)) {
        const int g = static_cast<int>(d); // toward zero
        m = (d - static_cast<Real>(g)) * static_cast<Real>(60);
        std::snprintf(text, sizeof text, "%d%s", g, ui::kDegree);
    } else {
        // No int holds it (or it is no number): no position, shown as it came.
        std::snprintf(text, sizeof text, "%g%s", static_cast<double>(d), ui::kDegree);
    }
    deg.set_caption(text);
    std::snprintf(text, sizeof text, "%.5f'", static_cast<double>(m));
    min.set_caption(text);
    std::snprintf(text, sizeof text, "%c", letter);
    hemi.set_caption(text);
}

// Shows how far the position lies from a reference, north and east. The first position after
// ref.set was cleared becomes the reference itself and shows 0.00 in both panels. Latitude and
// longitude must be in radians, because the factors are lengths per radian.
void change_of_position(Report& r, double lat, double lon) {
    auto& ref = r.f.reference_position;
    if (!ref.set) {
        ref.set = true;
        ref.lat = lat;
        ref.lon = lon;
        // The factors are computed once, at the reference latitude, and reused for every later
        // position, so they hold for small distances around it. At the equator c is 1, d is
        // 40680631590769 and east_factor becomes 6378137, its square root; toward the poles c, and
        // with it east_factor, shrinks to 0.
        const double c = std::cos(lat);
        const double d = 40408299984087.055 + 272331606681.9453 * c * c;
        ref.east_factor = c * 40680631590769.0 / std::sqrt(d);
        ref.north_factor = 1.6438351648619222e27 / (std::sqrt(d) * d);
    }
    r.f.Panel_DeltaLat.set_caption(fixed((lat - ref.lat) * ref.north_factor, 2));
    r.f.Panel_DeltaLon.set_caption(fixed((lon - ref.lon) * ref.east_factor, 2));
}

// Real is the precision the packet carried: with float the degrees are rounded to float before
// show_angle splits them, with double they keep their full digits.
template <typename Real>
void show_lla(Report& r, const char* hint, Real lat, Real lon, double alt, float t) {
    r.f.Panel_Position.set_hint(hint);
    show_angle(static_cast<Real>(lat * kRadToDeg), 'N', 'S', r.f.Panel_LatDeg, r.f.Panel_LatMin,
               r.f.Panel_NorthSouth);
    show_angle(static_cast<Real>(lon * kRadToDeg), 'E', 'W', r.f.Panel_LonDeg, r.f.Panel_LonMin,
               r.f.Panel_EastWest);
    r.f.Panel_Alt_Z.set_caption(fixed(alt, 1));
    show_fix_time(r, t);
    r.f.show_position_layout(PositionLayout::LLA);
    // Takes the radians as received, not the degrees shown above.
    change_of_position(r, lat, lon);
}

// Takes radians and metres and stores degrees and nanoseconds, so whoever reads PortFix must not
// convert again. Position packets 4A and 84 share it; the floats of 4A are widened on the way in.
void store_lla(Report& r, double lat, double lon, double alt, double bias, float t) {
    PortFix& fix = r.f.data.fix[r.port];
    fix.lat = lat * kRadToDeg;
    fix.lon = lon * kRadToDeg;
    fix.alt = alt;
    fix.clock_bias = bias * kNanosPerMetre;
    fix.time_of_fix = t;
}

bool on_0x4A(Report& r) {
    float lat = 0, lon = 0, alt = 0, bias = 0, t = 0;
    if (korb::rpt_0x4A(r.pkt, lat, lon, alt, bias, t) != 0)
        return false;
    store_lla(r, lat, lon, alt, bias, t);
    if (r.displayed)
        show_lla<float>(r, "Position: Packet 4A", lat, lon, alt, t);
    return true;
}

bool on_0x84(Report& r) {
    double lat = 0, lon = 0, alt = 0, bias = 0;
    float t = 0;
    if (korb::rpt_0x84(r.pkt, lat, lon, alt, bias, t) != 0)
        return false;
    store_lla(r, lat, lon, alt, bias, t);
    if (r.displayed)
        show_lla<double>(r, "Double Precision Position: Packet 84", lat, lon, alt, t);
    return true;
}

// ---- Velocities -----------------------------------------------------------------------------

// The velocity panel: its caption and hint, and the three components with their names.
void show_velocity(Report& r, const char* caption, const char* hint,
                   const std::array<const char*, 3>& names, const std::array<double, 3>& values) {
    r.f.Label_PanelVel.set_caption(caption);
    r.f.Panel_Velocity.set_hint(hint);
    // Panels, labels, names and values are matched by position alone, so the callers' arrays must
    // keep the same component order.
    ui::Panel* panels[3] = {&r.f.Panel_Vel1, &r.f.Panel_Vel2, &r.f.Panel_Vel3};
    ui::Label* labels[3] = {&r.f.Label_Vel1, &r.f.Label_Vel2, &r.f.Label_Vel3};
    for (std::size_t i = 0; i < 3; ++i) {
        panels[i]->set_caption(fixed(values[i], 2));
        labels[i]->set_caption(names[i]);
    }
}

bool on_0x43(Report& r) {
    std::array<float, 3> v{};
    float rate = 0, t = 0;
    if (korb::rpt_0x43(r.pkt, v, rate, t) != 0)
        return false;
    PortVelocity& pv = r.f.data.velocity[r.port];
    // The rate is converted like the clock bias, from metres per second to nanoseconds per second.
    // Packets 43 and 56 write the same field, so it holds the rate of whichever came last.
    pv.bias_rate = static_cast<float>(rate * kNanosPerMetre);
    pv.x = v[0];
    pv.y = v[1];
    pv.z = v[2];
    if (r.displayed)
        show_velocity(r, "ECEF Velocity", "Velocity: Packet 43", {"X", "Y", "Z"},
                      {v[0], v[1], v[2]});
    return true;
}

bool on_0x56(Report& r) {
    std::array<float, 3> v{};
    float rate = 0, t = 0;
    if (korb::rpt_0x56(r.pkt, v, rate, t) != 0)
        return false;
    PortVelocity& pv = r.f.data.velocity[r.port];
    pv.bias_rate = static_cast<float>(rate * kNanosPerMetre);
    // The stored components keep their sign; only the display drops it and says it with the name
    // instead. An east component of -1.5 is stored as -1.5 and shown as 1.50 under "West".
    pv.east = v[0];
    pv.north = v[1];
    pv.up = v[2];
    if (r.displayed)
        show_velocity(
            r, "ENU Velocity", "Velocity: Packet 56",
            {v[0] < 0 ? "West" : "East", v[1] < 0 ? "South" : "North", v[2] < 0 ? "Down" : "Up"},
            {std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
    return true;
}

// ---- Status ---------------------------------------------------------------------------------

bool on_0x46(Report& r) {
    std::uint8_t status = 0, health = 0;
    if (korb::rpt_0x46(r.pkt, status, health) != 0)
        return false;
    r.f.data.status[r.port].status_code = status;
    r.f.data.status[r.port].health = health;
    if (!r.displayed)
        return true;
    // From here on only the main window is concerned; a monitored port that is not displayed has
    // its two bytes stored and is done.
    r.f.Panel_Health.set_caption(korb::text_at(korb::kMonitorStatusTexts, status, ""));
    const bool battery = health & 0x01;
    r.f.Shape_Err1.set_color(battery ? ui::kYellow : ui::kLime);
    r.f.Label_BBRAMLed.set_caption(battery ? "not available at start" : "available at start");
    const bool antenna = health & 0x10;
    r.f.Shape_Err2.set_color(antenna ? ui::kRed : ui::kLime);
    // Bit 0x20 tells short from open and counts only while 0x10 reports a fault. A health byte of
    // 0x30 gives the short text, 0x10 the open text, and 0x20 alone still reads "feed line OK".
    r.f.Label_AntennaLed.set_caption(!antenna        ? "feed line OK"
                                     : health & 0x20 ? korb::kMonitorFeedLineShort
                                                     : korb::kMonitorFeedLineOpen);
    return true;
}

bool on_0x4B(Report& r) {
    std::uint8_t id = 0, s1 = 0, s2 = 0;
    if (korb::rpt_0x4B(r.pkt, id, s1, s2) != 0)
        return false;
    r.f.data.status[r.port].status_1 = s1;
    if (!r.displayed)
        return true;
    // Only these two bits are shown, but the whole byte is stored. The id and the second status
    // byte are parsed and not kept.
    const bool rtc = s1 & 0x02, almanac = s1 & 0x08;
    r.f.Shape_Err3.set_color(rtc ? ui::kYellow : ui::kLime);
    r.f.Label_RTCLed.set_caption(rtc ? "not available at start" : "available at start");
    r.f.Shape_Err4.set_color(almanac ? ui::kYellow : ui::kLime);
    r.f.Label_AlmanacLed.set_caption(almanac ? "not complete && current" : "complete && current");
    return true;
}

bool on_0x6D(Report& r) {
    // The monitor takes every byte from 17 to the end as the list (at most 12), whatever the
    // count in the mode byte says.
    if (r.pkt.len < 17)
        return false;
    const std::uint8_t* b = r.pkt.buf.data();
    PortStatus& st = r.f.data.status[r.port];
    PortDops& dops = r.f.data.dops[r.port];
    st.mode = b[0];
    dops.pdop = korb::monitor::bGetSingle(b + 1);
    dops.hdop = korb::monitor::bGetSingle(b + 5);
    dops.vdop = korb::monitor::bGetSingle(b + 9);
    dops.tdop = korb::monitor::bGetSingle(b + 13);
    PortSvList& list = r.f.data.sv_list[r.port];
    // Cleared first, because a shorter list would otherwise leave satellites of the previous one
    // behind it.
    list.fill(0);
    const int n = std::min<int>(r.pkt.len - 17, kChannels);
    for (int k = 0; k < n; ++k)
        list[static_cast<std::size_t>(k)] = static_cast<std::int8_t>(b[17 + k]);
    if (!r.displayed)
        return true;
    char text[48];
    // The low three bits less one are the dimension, the high four bits the satellite count: 0x54
    // reads "3-D  (5 SV)".
    std::snprintf(text, sizeof text, "%d-D  (%d SV)", (b[0] & 7) - 1, b[0] >> 4);
    r.f.Panel_RecMode.set_caption(text);
    r.f.Panel_PDOP.set_caption(fixed(dops.pdop, 1));
    r.f.Panel_HDOP.set_caption(fixed(dops.hdop, 1));
    r.f.Panel_VDOP.set_caption(fixed(dops.vdop, 1));
    r.f.Panel_TDOP.set_caption(fixed(dops.tdop, 1));
    return true;
}

bool on_0x82(Report& r) {
    std::uint8_t mode = 0;
    if (korb::rpt_0x82(r.pkt, mode) != 0)
        return false;
    r.f.data.status[r.port].dgps_mode = mode;
    if (r.displayed)
        r.f.Panel_DGPS.set_caption(korb::text_at(korb::kMonitorDgpsModeTexts, mode, ""));
    return true;
}

bool on_0x5C(Report& r) {
    return show_tracking_status(r.f, r.rec, r.pkt);
}

// ---- Displayed port only --------------------------------------------------------------------

bool on_0x41(Report& r) {
    float tow = 0, utc = 0;
    std::int16_t week = 0;
    if (korb::rpt_0x41(r.pkt, tow, utc, week) != 0)
        return false;
    // Before it has time a receiver answers -1; a date built from that (or from any value
    // outside the week) lies days off.
    if (korb::gps_time::tow_valid(tow)) {
        r.f.Panel_Week.set_caption(std::to_string(week));
        // The product is formed in double, since a float near a billion seconds steps by 64 or
        // more and would swallow the time of week.
        r.f.gps_seconds = week * static_cast<double>(korb::gps_time::kWeekSeconds) + tow;
        show_gps_date(r.f.gps_seconds, r.f.Panel_Date);
    } else {
        // No time yet: the tick asks again until it comes.
        r.f.gps_seconds = 0;
        for (ui::Panel* p : {&r.f.Panel_Week, &r.f.Panel_Date})
            show_time_of_week(-1.0, *p, true);
    }
    // A well-formed packet without a valid time still counts as taken, so the listeners get it
    // with its row.
    return true;
}

bool on_0x45(Report& r) {
    // Exactly ten bytes are required, because the copy below reads all ten whatever the packet's
    // length says.
    if (r.pkt.len != 10)
        return false;
    std::uint8_t b[10];
    std::memcpy(b, r.pkt.buf.data(), sizeof b);
    r.f.firmware[r.port] = version_text(b[0], b[1]);
    r.f.Panel_Version.set_caption(r.f.firmware[r.port]);
    // This only switches the datum controls on; nothing here switches them off again when another
    // receiver reports an older version.
    if (datums_reported(r.pkt)) {
        r.f.Label_DatumMain.set_enabled(true);
        r.f.Panel_Datum.set_color(ui::kWindow);
    }
    return true;
}

bool on_0x55(Report& r) {
    std::uint8_t pos = 0, vel = 0, time = 0, aux = 0;
    if (korb::rpt_0x55(r.pkt, pos, vel, time, aux) != 0)
        return false;
    // Bit 0x02 decides whether an altitude reference is shown at all, and 0x04 then which: 0x06
    // gives MSL, 0x02 gives HAE, 0x04 alone leaves the label blank.
    if (pos & 0x02) {
        const bool msl = pos & 0x04;
        r.f.Label_Datum.set_caption(msl ? "MSL" : "HAE");
        r.f.Label_Datum.set_hint(msl ? "Mean Sea Level (geoid)" : "Height Above Ellipsoid (datum)");
    } else {
        r.f.Label_Datum.set_caption("");
        r.f.Label_Datum.set_hint("");
    }
    r.f.Label_TimeMode.set_caption(time & 0x01 ? "UTC" : "GPS");
    return true;
}

bool on_0x8F15(Report& r) {
    std::int16_t index = 0;
    std::array<double, 5> coeffs{};
    if (korb::rpt_0x8F15(r.pkt, index, coeffs) != 0)
        return false;
    r.f.Panel_Datum.set_caption(datum_name(index));
    return true;
}

bool on_0x8F26(Report& r) {
    std::int32_t result = 0;
    if (korb::rpt_0x8F26(r.pkt, result) != 0)
        return false;
    r.f.message({"Settings successfully saved to Flash.", "Success", ui::MsgButtons::OK,
                 ui::MsgIcon::None, 1});
    return true;
}

bool on_0x8FAB(Report& r) {
    TimingPacket p;
    if (!read_timing_packet(r.pkt, p))
        return false;
    r.f.Panel_SuperTOW.set_caption(std::to_string(p.time_of_week));
    r.f.Panel_SuperTime.set_caption(clock_text(p.hours, p.minutes, p.seconds));
    r.f.Label_SuperTimeMode.set_caption(p.timing_flag & 1 ? "UTC" : "GPS");
    return true;
}

bool on_0x8FAC(Report& r) {
    SupplementalTiming p;
    if (!read_supplemental_timing(r.pkt, p))
        return false;
    r.f.Panel_SuperReceiverMode.set_caption(korb::receiver_mode_text(p.receiver_mode));
    r.f.Panel_Position.set_hint("Position: Packet 0x8F-AC");
    r.f.Panel_SuperLat.set_caption(timing_angle_text(p.lat));
    r.f.Panel_SuperLon.set_caption(timing_angle_text(p.lon));
    r.f.Panel_SuperAlt.set_caption(fixed(p.alt, 1));
    // The panels above are filled from every packet, but the layout switches only under this
    // condition; otherwise the layout last chosen by another position packet stays in view.
    if (p.receiver_mode == 7 || p.decoding_status != 0)
        r.f.show_position_layout(PositionLayout::Timing);
    return true;
}

// True when the monitor took the packet (its values are stored and shown).
using Handler = bool (*)(Report&);

// Ties a report table row to its treatment. An entry with a null handler still matters: it lets
// the packet reach the listeners with its row once the length fits, and group_a lets that happen
// for monitored ports as well.
struct Entry {
    korb::ReportId row;
    bool group_a;    // monitored ports too, not only the displayed one
    Handler handler; // null: nothing for the main window, the listeners take it
};

// Chosen by the report table's row for the packet; rows not listed here reach only the
// displayed port's listeners, with no row.
constexpr Entry kHandlers[] = {
    {korb::row_id("rpt_0x41"), false, on_0x41},     {korb::row_id("rpt_0x42"), true, on_0x42},
    {korb::row_id("rpt_0x43"), true, on_0x43},      {korb::row_id("rpt_0x45"), false, on_0x45},
    {korb::row_id("rpt_0x46"), true, on_0x46},      {korb::row_id("rpt_0x4A"), true, on_0x4A},
    {korb::row_id("rpt_0x4B"), true, on_0x4B},      {korb::row_id("rpt_0x4E"), false, nullptr},
    {korb::row_id("rpt_0x55"), false, on_0x55},     {korb::row_id("rpt_0x56"), true, on_0x56},
    {korb::row_id("rpt_0x5C"), true, on_0x5C},      {korb::row_id("rpt_0x6D"), true, on_0x6D},
    {korb::row_id("rpt_0x70"), false, nullptr},     {korb::row_id("rpt_0x7F"), true, nullptr},
    {korb::row_id("rpt_0x82"), true, on_0x82},      {korb::row_id("rpt_0x83"), true, on_0x83},
    {korb::row_id("rpt_0x84"), true, on_0x84},      {korb::row_id("rpt_0x89"), false, nullptr},
    {korb::row_id("rpt_0xBB"), false, nullptr},     {korb::row_id("rpt_0xBC"), false, nullptr},
    {korb::row_id("rpt_0x8F15"), false, on_0x8F15}, {korb::row_id("rpt_0x8F26"), true, on_0x8F26},
    {korb::row_id("rpt_0x8F4A_16"), true, nullptr}, {korb::row_id("rpt_0x8F4E"), false, nullptr},
    {korb::row_id("rpt_0x8FA5"), false, nullptr},   {korb::row_id("rpt_0x8FA9"), false, nullptr},
    {korb::row_id("rpt_0x8FAB"), false, on_0x8FAB}, {korb::row_id("rpt_0x8FAC"), false, on_0x8FAC},
};

// Each table row's entry, or none; a row listed twice does not compile.
constexpr auto kEntryOfRow = [] {
    std::array<const Entry*, korb::kReportCount> of{};
    for (const Entry& e : kHandlers) {
        // A throw reached during constant evaluation is a compile error, which is how a duplicate
        // row is caught.
        if (of[korb::index_of(e.row)] != nullptr)
            throw "report row listed twice";
        of[korb::index_of(e.row)] = &e;
    }
    return of;
}();

// Returns null both for a packet the report table does not know and for a known row without an
// entry; dispatch_report treats the two alike.
const Entry* entry_for(const korb::ReportRow* row) {
    return row != nullptr ? kEntryOfRow[korb::index_of(row->id)] : nullptr;
}

// A row without a handler is taken when its length is the row's; its listeners parse it.
bool take(const Entry& e, Report& r, const korb::ReportRow& row) {
    return e.handler != nullptr ? e.handler(r) : row.length.matches(r.pkt.len);
}

void notify(TForm_Main& f, const ReportEvent& ev) {
    for (ReportListener* l : f.report_listeners())
        l->on_report(ev);
}

} // namespace

void dispatch_report(TForm_Main& f, PortRecord& rec) {
    if (!rec.open)
        return;
    // Set before the monitored test, so a port shows activity even when its packets are not
    // processed any further.
    rec.activity_current = 1;
    const bool displayed = rec.port_index + 1 == f.displayed_port;
    if (!rec.monitored && !displayed)
        return;
    const auto data = rec.collector.packet();
    korb::KORBPKT pkt;
    pkt.code = static_cast<std::uint8_t>(rec.collector.code);
    // Checked before the copy below, which would otherwise run past the packet buffer. The
    // listeners get the code with a null row and must take the bytes from the port record's
    // collector, since pkt holds none of them.
    if (data.size() > korb::kPacketBufSize) {
        // No report is that long, but the packet came whole and belongs in a capture.
        if (displayed)
            notify(f, {rec, pkt, nullptr, true, f.data});
        return;
    }
    pkt.len = static_cast<std::int16_t>(data.size());
    pkt.status = korb::ParseComplete;
    std::copy(data.begin(), data.end(), pkt.buf.begin());
    const korb::ReportRow* row = korb::find_report(pkt);
    const Entry* e = entry_for(row);
    Report r{f, rec, pkt, static_cast<std::size_t>(rec.port_index), displayed};
    bool taken = false;
    // An entry exists only for a row that was found, so row is not null wherever e is not.
    if (e != nullptr && e->group_a)
        taken = take(*e, r, *row);
    if (!displayed) {
        // A port in the background reaches the listeners only with packets that were taken; the
        // displayed port's reach them in any case.
        if (taken)
            notify(f, {rec, pkt, row, false, f.data});
        return;
    }
    f.Shape_RxLED.set_color(ui::kLime);
    // The two group_a tests exclude each other, so a packet is handled at most once.
    if (e != nullptr && !e->group_a)
        taken = take(*e, r, *row);
    // A null row tells the listeners that the packet was not recognised or did not parse; they can
    // still use it raw.
    notify(f, {rec, pkt, taken ? row : nullptr, true, f.data});
}

// ---- Satellite rows -----------------------------------------------------------------------------

void colour_sv_panel(const TForm_Main& f, int prn, int port_index, ui::Panel& panel) {
    ui::Color c = ui::kWindow;
    // PRN 0 is excluded because unused list entries are 0 too and an empty row would match them.
    if (prn != 0 && port_index >= 0 && port_index < kPortCount) {
        // With a list of 5, -7 and zeros, PRN 5 turns lime, PRN 7 yellow and PRN 9 keeps the
        // window colour.
        for (std::int32_t v : f.data.sv_list[static_cast<std::size_t>(port_index)]) {
            if (v == prn) {
                c = ui::kLime;
                break;
            }
            if (v == -prn) {
                c = ui::kYellow;
                break;
            }
        }
    }
    panel.set_color(c);
}

// Stores the level for any processed port, then fills the channel's row if the port is displayed.
// Returns false for a packet that does not parse or names a channel outside the arrays, and true
// when only the storing was done.
bool show_tracking_status(TForm_Main& f, PortRecord& rec, const korb::KORBPKT& pkt) {
    korb::Rpt5C r;
    if (korb::rpt_0x5C(pkt, r) != 0)
        return false;
    const std::uint8_t prn = r.sv_prn;
    const float level = r.signal_level;
    const std::size_t ch = tracking_channel(pkt);
    if (ch >= kChannels)
        return false;
    // Five calls of age_satellite_rows without another packet for this channel empty its row.
    f.channel_age[ch] = 5;
    ChannelLevel& cl = f.data.levels[static_cast<std::size_t>(rec.port_index)][ch];
    cl.prn = prn;
    cl.level = level;
    // A set fresh flag starts a new hold with this packet; after that the level of smallest
    // magnitude wins, together with its PRN. Levels 40, 35, 38 after a fresh start leave 35 held,
    // while cl.level follows to 38.
    if (cl.fresh) {
        cl.fresh = 0;
        cl.held_prn = prn;
        cl.held_level = level;
    } else if (std::fabs(cl.held_level) > std::fabs(level)) {
        cl.held_prn = prn;
        cl.held_level = level;
    }
    // While the detection countdown runs the values are stored but not shown, and the packet still
    // counts as taken.
    if (rec.port_index + 1 != f.displayed_port || rec.detection_countdown != 0)
        return true;
    const std::string sv = std::to_string(prn);
    const std::string amu = fixed(level, 1);
    const std::string el = fixed(r.elev * kRadToDeg, 1);
    const std::string az = fixed(r.azim * kRadToDeg, 1);
    f.Panel_SV[ch].set_caption(sv);
    f.Panel_AMU[ch].set_caption(amu);
    f.Panel_EL[ch].set_caption(el);
    f.Panel_AZ[ch].set_caption(az);
    // One packet for an upper channel lights the whole upper block, undoing the grey of
    // age_satellite_rows. The SV panels change only if they are grey, so a lime or yellow one
    // keeps its colour.
    if (ch > 7) {
        for (std::size_t i = 8; i < kChannels; ++i) {
            if (f.Panel_SV[i].color() == ui::kButtonFace)
                f.Panel_SV[i].set_color(ui::kWindow);
            f.Panel_AMU[i].set_color(ui::kWindow);
            f.Panel_EL[i].set_color(ui::kWindow);
            f.Panel_AZ[i].set_color(ui::kWindow);
        }
    }
    colour_sv_panel(f, prn, rec.port_index, f.Panel_SV[ch]);
    return true;
}

void age_satellite_rows(TForm_Main& f) {
    for (std::size_t i = 0; i < kChannels; ++i) {
        // Channels already at 0 are skipped, so listeners hear of an expiry once and not on each
        // call.
        if (f.channel_age[i] <= 0)
            continue;
        if (--f.channel_age[i] == 0) {
            for (ReportListener* l : f.report_listeners())
                l->on_channel_aged(i);
            for (ui::Panel* p : {&f.Panel_SV[i], &f.Panel_AMU[i], &f.Panel_EL[i], &f.Panel_AZ[i]})
                p->set_caption("");
            // Must come before the grey below: when the last upper channel expires, its SV panel
            // is set to the window colour here and then turns grey with the block.
            f.Panel_SV[i].set_color(ui::kWindow);
        }
        // Looked at after the countdown, so the block turns grey in the same call in which its
        // last channel runs out.
        bool upper_quiet = true;
        for (std::size_t k = 8; k < kChannels; ++k)
            upper_quiet = upper_quiet && f.channel_age[k] == 0;
        if (upper_quiet)
            for (std::size_t k = 8; k < kChannels; ++k)
                for (ui::Panel* p :
                     {&f.Panel_SV[k], &f.Panel_AMU[k], &f.Panel_AZ[k], &f.Panel_EL[k]})
                    p->set_color(ui::kButtonFace);
    }
}

} // namespace watch
