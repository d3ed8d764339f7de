// The monitor's sending path.
#include "watch/Track.h"

#include <cmath>
#include <cstdio>

namespace watch {

namespace km = korb::monitor;

namespace {

// Builds with a monitor form and sends the result.
template <typename Build, typename... A> void send_form(Sender& s, int sel, Build b, A... a) {
    km::PacketBytes p;
    b(p, a...);
    send_packet(s, sel, p.span());
}

} // namespace

bool tx_all_on(const Sender& s) {
    return s.tx_all.color() == ui::kLime;
}

void send_packet(Sender& s, int selector, std::span<const std::uint8_t> bytes) {
    if (selector == PortSelectDisplay && tx_all_on(s)) {
        for (PortRecord& rec : s.ports.port)
            if (rec.open)
                write_packet(rec, bytes);
        s.tx_led.set_color(ui::kLime);
        ++s.pauses;
        return;
    }
    if (selector == PortSelectDisplay)
        selector = s.displayed_port - 1;
    if (selector < 0 || selector >= kPortCount)
        return;
    PortRecord& rec = s.ports.port[static_cast<std::size_t>(selector)];
    if (!rec.open)
        return;
    s.tx_led.set_color(ui::kLime);
    write_packet(rec, bytes);
    ++s.pauses;
}

void send_0x1E(Sender& s, int sel, std::uint8_t t) {
    send_form(s, sel, km::cmd_0x1E, t);
}
void send_0x1F(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x1F);
}
void send_0x21(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x21);
}
void send_0x23(Sender& s, int sel, float x, float y, float z) {
    send_form(s, sel, km::cmd_0x23, x, y, z);
}
void send_0x24(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x24);
}
void send_0x25(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x25);
}
void send_0x26(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x26);
}
void send_0x2B(Sender& s, int sel, float lat, float lon, float alt) {
    send_form(s, sel, km::cmd_0x2B, lat, lon, alt);
}
void send_0x2E(Sender& s, int sel, float tow, std::int16_t week) {
    send_form(s, sel, km::cmd_0x2E, tow, week);
}
void send_0x31(Sender& s, int sel, float x, float y, float z) {
    send_form(s, sel, km::cmd_0x31, x, y, z);
}
void send_0x32(Sender& s, int sel, float lat, float lon, float alt) {
    send_form(s, sel, km::cmd_0x32, lat, lon, alt);
}
void send_0x35q(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x35q);
}
void send_0x35s(Sender& s, int sel, std::uint8_t pos, std::uint8_t vel, std::uint8_t time,
                std::uint8_t opts) {
    send_form(s, sel, km::cmd_0x35s, pos, vel, time, opts);
    if (!s.io_options_sent)
        return;
    if (sel == PortSelectDisplay && tx_all_on(s)) {
        for (const PortRecord& rec : s.ports.port)
            if (rec.open)
                s.io_options_sent(rec.port_index);
        return;
    }
    const int index = sel == PortSelectDisplay ? s.displayed_port - 1 : sel;
    if (index >= 0 && index < kPortCount && s.ports.port[static_cast<std::size_t>(index)].open)
        s.io_options_sent(index);
}
void send_0x38q(Sender& s, int sel, std::uint8_t type, std::uint8_t prn) {
    send_form(s, sel, km::cmd_0x38q, type, prn);
}
int send_0x38s(Sender& s, int sel, std::uint8_t type, std::uint8_t prn,
               std::span<const std::uint8_t> block) {
    km::PacketBytes p;
    if (km::cmd_0x38s(p, type, prn, block) != 0)
        return -1;
    send_packet(s, sel, p.span());
    return 0;
}
void send_0x3C(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x3C);
}
void send_0x62q(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x62q);
}
void send_0x69q(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x69q);
}
void send_0x69s(Sender& s, int sel, std::uint8_t mode) {
    send_form(s, sel, km::cmd_0x69s, mode);
}
void send_0x70q(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x70q);
}
void send_0x70s(Sender& s, int sel, std::uint8_t dyn, std::uint8_t stat, std::uint8_t alt) {
    send_form(s, sel, km::cmd_0x70s, dyn, stat, alt);
}
void send_0x7Eq(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x7Eq);
}
void send_0x7Es(Sender& s, int sel, std::uint8_t flags, std::uint16_t toh_offset, std::uint16_t AL,
                std::uint16_t CP, std::uint16_t ID, std::uint16_t LN, std::uint16_t PV,
                std::uint16_t ST, std::uint16_t TM, std::uint16_t VR,
                std::span<const char, 4> vehicle_id) {
    km::PacketBytes p;
    km::cmd_0x7Es(p, flags, toh_offset, AL, CP, ID, LN, PV, ST, TM, VR, vehicle_id);
    send_packet(s, sel, p.span());
}
void send_0xBBq(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0xBBq);
}
void send_0xBBs(Sender& s, int sel, const korb::KORB_RCVR_CFG& cfg) {
    km::PacketBytes p;
    km::cmd_0xBBs(p, cfg);
    send_packet(s, sel, p.span());
}
void send_0xBCq(Sender& s, int sel, std::uint8_t port) {
    send_form(s, sel, km::cmd_0xBCq, port);
}
void send_0xBCs(Sender& s, int sel, std::uint8_t port, std::uint8_t baud, std::uint8_t data_bits,
                std::uint8_t parity, std::uint8_t stop_bits, std::uint8_t in, std::uint8_t out) {
    send_form(s, sel, km::cmd_0xBCs, port, baud, data_bits, parity, stop_bits, in, out);
}
void send_0x8E15q(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x8E15q);
}
void send_0x8E15s(Sender& s, int sel, std::uint16_t datum) {
    send_form(s, sel, km::cmd_0x8E15s, datum);
}
void send_0x8E26s(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x8E26s);
}
void send_0x8E4Aq(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x8E4Aq);
}
void send_0x8E4As(Sender& s, int sel, std::uint8_t on_off, std::uint8_t time_base,
                  std::uint8_t polarity, double offset, float uncertainty) {
    send_form(s, sel, km::cmd_0x8E4As, on_off, time_base, polarity, offset, uncertainty);
}
void send_0x8E4Eq(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x8E4Eq);
}
void send_0x8EA5q(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x8EA5q);
}
void send_0x8EA5s(Sender& s, int sel, std::uint8_t m1, std::uint8_t m2) {
    send_form(s, sel, km::cmd_0x8EA5s, m1, m2);
}
void send_0x8EA6(Sender& s, int sel, std::uint8_t c) {
    send_form(s, sel, km::cmd_0x8EA6, c);
}
void send_0x8EA9q(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x8EA9q);
}
void send_0x8EA9s(Sender& s, int sel, std::uint8_t enable, std::uint8_t auto_save,
                  std::uint32_t length) {
    send_form(s, sel, km::cmd_0x8EA9s, enable, auto_save, length);
}
void send_0x8EAB(Sender& s, int sel, std::uint8_t t) {
    send_form(s, sel, km::cmd_0x8EAB, t);
}
void send_0x8EAC(Sender& s, int sel, std::uint8_t t) {
    send_form(s, sel, km::cmd_0x8EAC, t);
}

int send_generic(Sender& s, int sel, std::span<const std::uint8_t> bytes) {
    km::PacketBytes p;
    if (km::cmd_0xxx(p, bytes) != 0)
        return -1;
    send_packet(s, sel, p.span());
    return 0;
}

} // namespace watch

// ---- GPS time texts -----------------------------------------------------------------------------

namespace watch {

namespace {

constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 13> kMonthNames = {
    "???", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr bool leap_year(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Days of each year from the epoch on (1980 from 6 January), by the Gregorian rule, far past
// any week a 16-bit week number can name.
constexpr int kFirstYear = 1980;
constexpr std::size_t kYears = 1300;
constexpr auto kYearDays = [] {
    std::array<std::uint16_t, kYears> t{};
    for (std::size_t i = 0; i < kYears; ++i)
        t[i] = leap_year(kFirstYear + static_cast<int>(i)) ? 366 : 365;
    t[0] = 361;
    return t;
}();

} // namespace

const char* month_name(long month) {
    return month >= 1 && month <= 12 ? kMonthNames[static_cast<std::size_t>(month)] : "???";
}

std::string time_of_week_text(double t, bool day_names) {
    if (t == -1.0)
        return "<No time yet>";
    if (t < 0)
        t += 604800.0;
    if (!(t >= 0 && t < 604800.0))
        return "<Bad time>";
    const int day = static_cast<int>(t / 86400.0);
    const int hour = static_cast<int>(t / 3600.0) % 24;
    const int minute = static_cast<int>(t / 60.0) % 60;
    const double second = std::fmod(t, 60.0);
    char text[48];
    if (day_names)
        std::snprintf(text, sizeof text, " %s %02d:%02d:%05.2f", kDayNames[day], hour, minute,
                      second);
    else
        std::snprintf(text, sizeof text, " %d %02d:%02d:%02.0f", day, hour, minute, second);
    return text;
}

void show_time_of_week(double t, ui::Control& c, bool day_names) {
    c.set_caption(time_of_week_text(t, day_names));
}

std::string gps_date_text(double gps_seconds) {
    if (!(gps_seconds >= 0))
        return "<Bad time>";
    double whole_days = std::floor(gps_seconds / 86400.0);
    std::size_t y = 0;
    while (y < kYears && whole_days >= kYearDays[y])
        whole_days -= kYearDays[y++];
    if (y == kYears)
        return "<Bad time>";
    const int year = kFirstYear + static_cast<int>(y);
    int days = static_cast<int>(whole_days) + (y == 0 ? 5 : 0); // 1980 counts from 6 January
    int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (leap_year(year))
        month_days[1] = 29;
    int month = 0;
    while (month < 11 && days >= month_days[month])
        days -= month_days[month++];
    char text[48];
    std::snprintf(text, sizeof text, " %s %d, %d", month_name(month + 1), days + 1, year);
    return text;
}

void show_gps_date(double gps_seconds, ui::Control& c) {
    c.set_caption(gps_date_text(gps_seconds));
}

// ---- The Track window -------------------------------------------------------------------------

TForm_Track::TForm_Track() : ui::Form("Form_Track") {
    set_caption("Tracking Status");
    set_client_size(330, 370);
    const char* heads[7] = {"SV", "Acq", "Eph", "AMU", "Time", "Elev", "Azim"};
    ui::Label* labels[7] = {&Label_SV,   &Label_Acq,  &Label_Eph, &Label_AMU,
                            &Label_Time, &Label_Elev, &Label_Azim};
    const int x[7] = {8, 50, 80, 110, 160, 220, 270};
    const int width[7] = {40, 28, 28, 48, 58, 48, 50};
    for (int i = 0; i < 7; ++i) {
        labels[i]->set_bounds(x[i], 6, width[i], 13);
        labels[i]->set_caption(heads[i]);
    }
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
        const int y = 22 + static_cast<int>(ch) * 22;
        Panel_SV[ch].set_bounds(x[0], y, 36, 20);
        Shape_Acq[ch].set_bounds(x[1] + 4, y + 4, 12, 12);
        Shape_Eph[ch].set_bounds(x[2] + 4, y + 4, 12, 12);
        Panel_Amu[ch].set_bounds(x[3], y, 44, 20);
        Panel_Time[ch].set_bounds(x[4], y, 54, 20);
        Panel_Elev[ch].set_bounds(x[5], y, 44, 20);
        Panel_Azim[ch].set_bounds(x[6], y, 50, 20);
        for (ui::Shape* s : {&Shape_Acq[ch], &Shape_Eph[ch]}) {
            s->set_shape(ui::Shape::Type::Circle);
            s->set_color(ui::kGrey);
        }
        for (ui::Panel* p :
             {&Panel_SV[ch], &Panel_Amu[ch], &Panel_Time[ch], &Panel_Elev[ch], &Panel_Azim[ch]}) {
            p->set_bevel_outer(ui::Bevel::Lowered);
            p->set_color(ui::kWindow);
        }
    }
    ui::Label* dop_labels[4] = {&Label_PDOP, &Label_HDOP, &Label_VDOP, &Label_TDOP};
    ui::Panel* dops[4] = {&Panel_PDOP, &Panel_HDOP, &Panel_VDOP, &Panel_TDOP};
    const char* dop_names[4] = {"PDOP", "HDOP", "VDOP", "TDOP"};
    for (int i = 0; i < 4; ++i) {
        dop_labels[i]->set_bounds(8 + i * 80, 292, 36, 13);
        dop_labels[i]->set_caption(dop_names[i]);
        dops[i]->set_bounds(44 + i * 80, 288, 36, 20);
        dops[i]->set_bevel_outer(ui::Bevel::Lowered);
        dops[i]->set_color(ui::kWindow);
    }
    Panel_SVSel.set_bounds(8, 320, 314, 20);
    Panel_SVSel.set_caption("SV Selection List");
    Panel_SVSel.set_hint("List of SVs used in the current fix");
    Panel_SVSel.set_bevel_outer(ui::Bevel::Lowered);
    Panel_SVSel.set_color(ui::kWindow);
    Panel_SVSel.set_alignment(ui::Align::Left);
}

} // namespace watch
