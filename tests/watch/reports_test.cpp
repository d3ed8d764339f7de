// The report dispatcher and its effects on the main window and the status windows, driven by
// packets handed to it as the tick would.
#include "watch/Bias.h"
#include "watch/ProdVers.h"
#include "watch/TimingPackets.h"
#include "watch/Track.h"
#include "watch/Track_reports.h"
#include "watch/Track_time.h"
#include "watch/config_dialogs.h"
#include "watch/main.h"
#include "watch/transfers.h"

#include "packet_builder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace watch;
using Bytes = std::vector<std::uint8_t>;

using watch_test::P;

// Angles are in radians and bias in metres. The default time 93784.75 is one day (86400) plus
// 7384.75 s, so it reads as Monday 02:03:04.75.
Bytes lla_4A(float lat, float lon, float alt = 430.0f, float bias = 0, float t = 93784.75f) {
    return P({0x4A}).sgl(lat).sgl(lon).sgl(alt).sgl(bias).sgl(t).b;
}
Bytes enu_56(float e, float n, float u, float rate) {
    return P({0x56}).sgl(e).sgl(n).sgl(u).sgl(rate).sgl(0).b;
}
// The mode byte is sent as given, not worked out from the list, so the caller keeps the two in
// step: 0x73 goes with seven satellites, 0x34 with three, 0xC3 with twelve. The four floats are
// fixed; the tests read the first back as PDOP and the last as TDOP.
Bytes sel_6D(std::uint8_t mode, Bytes list) {
    P p({0x6D});
    p.u8(mode).sgl(1.25f).sgl(2.0f).sgl(3.0f).sgl(4.0f);
    for (auto v : list)
        p.u8(v);
    return p.b;
}
Bytes track_5C(std::uint8_t prn, std::uint8_t chan_byte, float level, std::uint8_t acq = 1,
               std::uint8_t eph = 1) {
    return P({0x5C})
        .u8(prn)
        .u8(chan_byte)
        .u8(acq)
        .u8(eph)
        .sgl(level)
        .sgl(12.5f)
        .sgl(0.5f)
        .sgl(1.0f)
        .zeros(4)
        .b;
}
// Arguments run hour, minute, second for easy reading, while the packet carries second, minute,
// hour. Time of week, week number and UTC offset are constants that do not follow the clock
// arguments, so a test can tell which field a panel took its text from.
Bytes ab_8F(std::uint8_t h, std::uint8_t m, std::uint8_t s, std::uint8_t day, std::uint8_t month,
            std::uint16_t year, std::uint8_t flags = 0) {
    return P({0x8F, 0xAB})
        .u32(302400)
        .u16(2345)
        .u16(18)
        .u8(flags)
        .u8(s)
        .u8(m)
        .u8(h)
        .u8(day)
        .u8(month)
        .u16(year)
        .b;
}
// The constants are the values the timing window is checked against: 45 is the self-survey
// percentage, 12.345 the PPS offset, 430.25 the altitude and 3.0 the quantization. The zero runs
// keep the later fields at their offsets, so a changed run shifts everything behind it.
Bytes ac_8F(std::uint8_t mode, std::uint8_t status, std::uint16_t alarms, double lat,
            double lon = 0.15, std::uint8_t pps = 1) {
    return P({0x8F, 0xAC})
        .u8(mode)
        .u8(0)
        .u8(45)
        .zeros(6)
        .u16(alarms)
        .u8(status)
        .zeros(3)
        .sgl(12.345f)
        .sgl(-1.5f)
        .zeros(12)
        .dbl(lat)
        .dbl(lon)
        .dbl(430.25)
        .sgl(3.0f)
        .u8(pps)
        .zeros(3)
        .b;
}

// Member order matters: the main window is built on the port table, enabled set, application and
// message box, and bias and timing are built on the main window, so each must be declared after
// what it uses. SetUp gives three kinds of port: 0 is displayed, 1 is only monitored, and 2 is
// open but neither.
struct Reports : testing::Test {
    std::unique_ptr<PortTable> ports = std::make_unique<PortTable>();
    EnabledPorts enabled;
    Application app;
    ui::ScriptedMessageBox box;
    std::unique_ptr<TForm_Main> f = std::make_unique<TForm_Main>(*ports, enabled, 1, app, box);
    TForm_Track track;
    TForm_Bias bias{*f};
    TForm_Product product;
    TForm_TimingPackets timing{f->sender};
    // What the bus carried: identifier, taken by a row, from the displayed port.
    struct Heard {
        std::uint8_t code;
        bool taken, displayed;
        bool operator==(const Heard&) const = default;
    };
    // Notes every event in heard, but copies the bytes only for the displayed port. The copy is
    // needed because the next deliver to the same port overwrites the collector's buffer.
    struct Recorder : ReportListener {
        std::vector<Heard> heard;
        std::vector<Bytes> displayed_packets; // identifier first, as a capture takes them
        void on_report(const ReportEvent& ev) override {
            heard.push_back({ev.pkt.code, ev.row != nullptr, ev.displayed});
            if (!ev.displayed)
                return;
            // The collector keeps the identifier apart from the data, so it is put back in front
            // here; the result compares equal to the Bytes given to deliver.
            Bytes b{ev.pkt.code};
            const auto data = ev.rec.collector.packet();
            b.insert(b.end(), data.begin(), data.end());
            displayed_packets.push_back(b);
        }
    } bus;

    void SetUp() override {
        // Listeners are registered for every test, with the recorder last. A test that needs
        // further windows, such as the configuration dialogs, adds them itself.
        for (ReportListener* l :
             std::initializer_list<ReportListener*>{&track, &bias, &product, &timing, &bus})
            f->add_report_listener(*l);
        for (int i = 0; i < 3; ++i)
            rec(i).open = 1; // no device: the dispatcher only reads the record
        rec(1).monitored = 1;
    }
    // Index 0 is the first port; deliver uses it unless told otherwise.
    PortRecord& rec(int i) { return ports->port[static_cast<std::size_t>(i)]; }
    // Hands one packet of port i to the dispatcher as the drain does.
    void deliver(const Bytes& packet, int i = 0) {
        // The packet must hold at least its identifier. Only the bytes it brings are overwritten,
        // so after a shorter packet the buffer still ends in the previous one's data, and
        // last_length alone tells where the valid bytes stop.
        PortRecord& r = rec(i);
        r.collector.code = packet[0];
        std::copy(packet.begin() + 1, packet.end(), r.collector.buf.begin());
        r.collector.last_length = static_cast<std::int32_t>(packet.size() - 1);
        dispatch_report(*f, r);
    }
};

TEST_F(Reports, PortsAreDecodedOnlyWhenMonitoredOrDisplayed) {
    // Open, neither monitored nor displayed: activity only.
    deliver(P({0x46}).u8(0).u8(0x11).b, 2);
    // The activity mark is set before the decision to decode, which is why it counts here while
    // the stored health stays 0.
    EXPECT_EQ(rec(2).activity_current, 1);
    EXPECT_EQ(f->data.status[2].health, 0);
    // Monitored, not displayed: stored, not shown, no receive lamp.
    deliver(P({0x46}).u8(3).u8(0x11).b, 1);
    // The first data byte is the status code and the second the health bits, and both are stored
    // under the port's own index.
    EXPECT_EQ(f->data.status[1].health, 0x11);
    EXPECT_EQ(f->data.status[1].status_code, 3);
    EXPECT_EQ(f->Panel_Health.caption(), "?");
    EXPECT_EQ(f->Shape_RxLED.color(), ui::kGrey);
    // Group B from a monitored port does nothing; group A reaches the listeners, a rejected
    // one does not.
    deliver(P({0x41}).sgl(1000).u16(1234).sgl(18).b, 1);
    EXPECT_EQ(f->Panel_Week.caption(), "?");
    deliver(P({0x7F}).zeros(24).b, 1);
    deliver(P({0x7F}).zeros(23).b, 1);
    deliver(P({0x70}).zeros(4).b, 1);
    // Four packets are missing from this list: the one from port 2, the 0x41 and 0x70 that a
    // merely monitored port does not get decoded, and the 0x7F with 23 data bytes instead of 24.
    EXPECT_EQ(bus.heard, (std::vector<Heard>{{0x46, true, false}, {0x7F, true, false}}));
    // The displayed port's packets all reach them; only those a row took carry it.
    bus.heard.clear();
    deliver(P({0x70}).zeros(4).b);
    deliver(P({0x70}).zeros(3).b);
    deliver(P({0x13}).u8(0x99).b);
    // For the displayed port a refused length (0x70 with three bytes) and an unknown identifier
    // (0x13) are still announced, with no row attached. A listener must therefore not assume that
    // ev.row is set.
    EXPECT_EQ(bus.heard,
              (std::vector<Heard>{{0x70, true, true}, {0x70, false, true}, {0x13, false, true}}));
    // Displayed: shown, lamp lit.
    deliver(P({0x46}).u8(0).u8(0x31).b);
    // Health 0x31 has bits 0, 4 and 5 set. Bit 0 gives the yellow BBRAM lamp, bit 4 the antenna
    // fault, and bit 5 makes that fault a short; 0x10 further down has bit 4 alone and reads as an
    // open feed line.
    EXPECT_EQ(f->Panel_Health.caption(), "Doing fixes");
    EXPECT_EQ(f->Shape_RxLED.color(), ui::kLime);
    EXPECT_EQ(f->Shape_Err1.color(), ui::kYellow);
    EXPECT_EQ(f->Label_BBRAMLed.caption(), "not available at start");
    EXPECT_EQ(f->Shape_Err2.color(), ui::kRed);
    EXPECT_EQ(f->Label_AntennaLed.caption(), "feed line short");
    // A wrong length is ignored; a status beyond the table shows blank.
    deliver(P({0x46}).u8(0).b);
    // The buffer still holds 0x31 from the packet before, so only the length check keeps this
    // one-byte report from being taken as a full one.
    EXPECT_EQ(f->Panel_Health.caption(), "Doing fixes");
    deliver(P({0x46}).u8(17).u8(0x10).b);
    EXPECT_EQ(f->Panel_Health.caption(), "");
    EXPECT_EQ(f->Label_AntennaLed.caption(), "feed line open");
    // A closed record is not even marked active.
    rec(3).open = 0;
    deliver(P({0x46}).u8(0).u8(0).b, 3);
    EXPECT_EQ(rec(3).activity_current, 0);
}

TEST_F(Reports, MainWindowTexts) {
    // A text that starts with "hint:" is compared with the control's hint, any other with its
    // caption.
    struct Case {
        Bytes packet;
        ui::Control* control;
        std::string text;
    };
    // The cases run in order on one window that is not reset. Two expectations of an empty text
    // rely on this: DGPS mode 4 and datum 500 each follow a case that filled the same panel. As an
    // example of the angles, 0.5 rad is about 28.648 degrees, shown as 28 degrees and 0.648 * 60,
    // about 38.87 minutes, with the sign moved to N/S. ENU velocities likewise move the sign to
    // the label (-1.234 is "1.23" West), while ECEF ones keep it (-2.00).
    const Case cases[] = {
        {lla_4A(-0.5f, 0.15f), &f->Panel_LatDeg, "28\u00B0"},
        {lla_4A(-0.5f, 0.15f), &f->Panel_LatMin, "38.87341'"},
        {lla_4A(-0.5f, 0.15f), &f->Panel_NorthSouth, "S"},
        {lla_4A(-0.5f, -0.15f), &f->Panel_EastWest, "W"},
        {lla_4A(-0.5f, 0.15f, 430.26f), &f->Panel_Alt_Z, "430.3"},
        {lla_4A(0.5f, 0.15f), &f->Panel_Time, " Mon 02:03:04.75"},
        {lla_4A(0.5f, 0.15f), &f->Panel_TOW, "93784.75"},
        {P({0x84}).dbl(0.8).dbl(-2.0).dbl(10.04).dbl(0).sgl(5).b, &f->Panel_LonDeg, "114\u00B0"},
        {P({0x84}).dbl(0.8).dbl(-2.0).dbl(10.04).dbl(0).sgl(5).b, &f->Panel_Position,
         "hint:Double Precision Position: Packet 84"},
        {P({0x42}).sgl(1.005f).sgl(-2.5f).sgl(3.25f).sgl(7).b, &f->Panel_Y, "-2.50"},
        {P({0x42}).sgl(1.005f).sgl(-2.5f).sgl(3.25f).sgl(7).b, &f->Label_Lat_X, "X"},
        {P({0x83}).dbl(4.5).dbl(5.5).dbl(6.5).dbl(0).sgl(7).b, &f->Panel_Alt_Z, "6.50"},
        {enu_56(-1.234f, 2.0f, -0.5f, 0), &f->Panel_Vel1, "1.23"},
        {enu_56(-1.234f, 2.0f, -0.5f, 0), &f->Label_Vel1, "West"},
        {enu_56(-1.234f, 2.0f, -0.5f, 0), &f->Label_Vel2, "North"},
        {enu_56(-1.234f, 2.0f, -0.5f, 0), &f->Label_Vel3, "Down"},
        {enu_56(-1.234f, 2.0f, -0.5f, 0), &f->Label_PanelVel, "ENU Velocity"},
        {P({0x43}).sgl(1).sgl(-2).sgl(3).sgl(0).sgl(0).b, &f->Label_Vel3, "Z"},
        {P({0x43}).sgl(1).sgl(-2).sgl(3).sgl(0).sgl(0).b, &f->Panel_Vel2, "-2.00"},
        {sel_6D(0x73, {1, 2, 3, 4, 5, 6, 7}), &f->Panel_RecMode, "2-D  (7 SV)"},
        {sel_6D(0x73, {1, 2, 3, 4, 5, 6, 7}), &f->Panel_PDOP, "1.2"},
        {P({0x82}).u8(3).b, &f->Panel_DGPS, "Auto (Diff. currently on)"},
        {P({0x82}).u8(4).b, &f->Panel_DGPS, ""},
        {P({0x41}).sgl(100).u16(1234).sgl(13).b, &f->Panel_Week, "1234"},
        {P({0x41}).sgl(0).u16(1234).sgl(13).b, &f->Panel_Date, " Aug 31, 2003"},
        {P({0x4B}).u8(0x5A).u8(0x02).u8(0).b, &f->Label_RTCLed, "not available at start"},
        {P({0x4B}).u8(0x5A).u8(0x02).u8(0).b, &f->Label_AlmanacLed, "complete && current"},
        {P({0x55}).u8(0x06).u8(0).u8(1).u8(0).b, &f->Label_Datum, "MSL"},
        {P({0x55}).u8(0x06).u8(0).u8(1).u8(0).b, &f->Label_TimeMode, "UTC"},
        {P({0x55}).u8(0x02).u8(0).u8(0).u8(0).b, &f->Label_Datum,
         "hint:Height Above Ellipsoid (datum)"},
        {P({0x55}).u8(0x04).u8(0).u8(0).u8(0).b, &f->Label_Datum, ""},
        {P({0x8F, 0x15}).u16(7).zeros(40).b, &f->Panel_Datum, "NAD-83"},
        {P({0x8F, 0x15}).u16(500).zeros(40).b, &f->Panel_Datum, ""},
        {ab_8F(13, 5, 9, 12, 8, 2004, 1), &f->Panel_SuperTime, "13:05:09"},
        {ab_8F(13, 5, 9, 12, 8, 2004, 1), &f->Label_SuperTimeMode, "UTC"},
        {ac_8F(4, 0, 0, -0.6), &f->Panel_SuperLat, "-34\u00B0 22' 38.882"},
        {ac_8F(9, 0, 0, -0.6), &f->Panel_SuperReceiverMode, "Invalid Mode"},
        // Angles no position has: shown as they came, without minutes.
        {lla_4A(std::numeric_limits<float>::infinity(), 0.15f), &f->Panel_LatDeg, "inf\u00B0"},
        {lla_4A(std::numeric_limits<float>::quiet_NaN(), 0.15f), &f->Panel_LatMin, "0.00000'"},
        {lla_4A(0.15f, -5e9f), &f->Panel_LonDeg, "2.86479e+11\u00B0"},
        {ac_8F(4, 0, 0, 1e10), &f->Panel_SuperLat, "5.72958e+11\u00B0 0' 0.000"},
        {ac_8F(4, 0, 0, -1e300), &f->Panel_SuperLat, "-5.72958e+301\u00B0 0' 0.000"},
        {P({0x45}).u8(1).u8(5).u8(12).u8(8).u8(4).u8(2).u8(3).u8(20).u8(9).u8(4).b,
         &f->Panel_Version, "1.05"},
    };
    for (const Case& c : cases) {
        deliver(c.packet);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; substr(5) then drops the prefix.
        if (c.text.rfind("hint:", 0) == 0)
            EXPECT_EQ(c.control->hint(), c.text.substr(5)) << c.control->name();
        else
            EXPECT_EQ(c.control->caption(), c.text) << c.control->name();
    }
}

// Each packet is delivered on top of the layout the last one left, so the checks cover the panels
// that must be hidden again as well as those that must appear.
TEST_F(Reports, PositionLayouts) {
    deliver(P({0x42}).sgl(1).sgl(2).sgl(3).sgl(7).b);
    EXPECT_FALSE(f->Panel_LatDeg.visible());
    EXPECT_TRUE(f->Panel_X.visible());
    EXPECT_TRUE(f->Panel_Disable.visible());
    EXPECT_EQ(f->Label_Pmode1.caption(), "m");
    EXPECT_EQ(f->Panel_Position.hint(), "Position: Packet 42");
    deliver(lla_4A(0.5f, 0.1f));
    EXPECT_TRUE(f->Panel_LatDeg.visible());
    EXPECT_FALSE(f->Panel_X.visible());
    EXPECT_TRUE(f->Panel_DeltaLat.visible());
    EXPECT_FALSE(f->Panel_Disable2.visible());
    EXPECT_EQ(f->Label_Pmode2.caption(), "");

    // 0x8F-AC switches to the timing layout only for mode 7 or a non-zero status.
    deliver(ac_8F(4, 0, 0, 0.5));
    // The ordinary layout stays, yet the hint already names the new packet: the source of the
    // position and the choice of layout are separate.
    EXPECT_TRUE(f->Panel_LatDeg.visible());
    EXPECT_EQ(f->Panel_Position.hint(), "Position: Packet 0x8F-AC");
    deliver(ac_8F(4, 8, 0, 0.5));
    EXPECT_FALSE(f->Panel_LatDeg.visible());
    EXPECT_TRUE(f->Panel_SuperLat.visible());
    EXPECT_TRUE(f->Panel_SuperReceiverMode.visible());
    EXPECT_FALSE(f->Panel_RecMode.visible());
    EXPECT_FALSE(f->Panel_Alt_Z.visible());
    EXPECT_TRUE(f->Panel_SuperTOW.visible());
    // The timing layout has no velocity to show, so the panel is greyed and emptied and no old
    // figure is left standing.
    EXPECT_EQ(f->Panel_Vel1.color(), ui::kButtonFace);
    EXPECT_EQ(f->Panel_Vel1.caption(), "");
    EXPECT_EQ(f->Label_Pmode2.caption(), "m");
    deliver(ac_8F(7, 0, 0, 0.5));
    EXPECT_TRUE(f->Panel_SuperAlt.visible());
}

TEST_F(Reports, ChangeOfPositionFromTheReference) {
    // The reset stores no position itself. It makes the next reported one the reference, so that
    // report shows a change of 0.00.
    f->Button_ResetLLA.user_click();
    deliver(lla_4A(0.8f, 0.15f));
    EXPECT_EQ(f->Panel_DeltaLat.caption(), "0.00");
    EXPECT_EQ(f->Panel_DeltaLon.caption(), "0.00");
    // 1e-6 rad north is about 6.37 m; east at latitude 0.8 about 4.45 m.
    deliver(lla_4A(0.800001f, 0.150001f));
    const double north = std::stod(f->Panel_DeltaLat.caption());
    const double east = std::stod(f->Panel_DeltaLon.caption());
    // The step is taken from the floats actually sent. Near 0.8 they lie 2^-24 apart, so the two
    // latitudes differ by 17 steps, or 1.0133e-6 rad. That is 6.44 m, whereas the nominal 1e-6
    // would give 6.36 m and miss the 0.05 m tolerance.
    const double dlat = static_cast<double>(0.800001f) - static_cast<double>(0.8f);
    const double dlon = static_cast<double>(0.150001f) - static_cast<double>(0.15f);
    EXPECT_NEAR(north, dlat * 6.36e6, 0.05);
    // The factor is metres per radian; the cosine is needed because a radian of longitude gets
    // shorter away from the equator.
    EXPECT_NEAR(east, dlon * 6.388e6 * std::cos(0.8), 0.05);
    // An ECEF report leaves the reference; a reset makes the next position the new one.
    f->Button_ResetLLA.user_click();
    // The same position gave several metres a moment ago, so 0.00 can only come from the new
    // reference.
    deliver(lla_4A(0.800001f, 0.150001f));
    EXPECT_EQ(f->Panel_DeltaLat.caption(), "0.00");
}

TEST_F(Reports, TimingOutputsWindow) {
    // The bias arrives in metres and is shown in nanoseconds: 299.792458 m divided by the speed of
    // light is 1 microsecond, or 1000.00.
    deliver(lla_4A(0.5f, 0.1f, 1.0f, 299.792458f));
    EXPECT_EQ(bias.Panel_Bias.caption(), "1000.00");
    EXPECT_EQ(bias.Panel_Bias.color(), ui::kWindow);
    EXPECT_NEAR(f->data.fix[0].clock_bias, 1000.0, 1e-3);
    // The rate is converted the same way: -0.299792458 m/s over the speed of light is -1e-9, shown
    // as -1.00 nanosecond per second.
    deliver(enu_56(0, 0, 0, -0.299792458f));
    EXPECT_EQ(bias.Panel_BiasRate.caption(), "-1.00");
    // This report carries a position and a time but no clock bias. The last value stays readable,
    // and the grey background marks it as not coming from the current report.
    deliver(P({0x42}).sgl(1).sgl(2).sgl(3).sgl(7).b);
    EXPECT_EQ(bias.Panel_Bias.caption(), "1000.00");
    EXPECT_EQ(bias.Panel_Bias.color(), ui::kButtonFace);
    deliver(P({0x83}).dbl(1).dbl(2).dbl(3).dbl(-29.9792458).sgl(7).b);
    EXPECT_EQ(bias.Panel_Bias.caption(), "-100.00");
    EXPECT_EQ(bias.Panel_Bias.color(), ui::kWindow);
    // Another port's values are stored but never shown.
    deliver(lla_4A(0.5f, 0.1f, 1.0f, 2.99792458f), 1);
    EXPECT_EQ(bias.Panel_Bias.caption(), "-100.00");
    EXPECT_NEAR(f->data.fix[1].clock_bias, 10.0, 1e-4);
    // The stored latitude is already in degrees, although the packet brings radians.
    EXPECT_NEAR(f->data.fix[1].lat, 0.5 * kRadToDeg, 1e-5);
}

TEST_F(Reports, ProductWindowAndDatumEnabling) {
    ConfigDialogs dialogs(*f);
    f->add_report_listener(dialogs);
    // This box is in a dialog, not in the main window, so its state shows that the version report
    // also reached the dialogs through the listener list.
    const ui::ComboBox& datums = dialogs.io_options.ComboBox_Datum;
    EXPECT_EQ(product.Panel_NavVersion.caption(), "?");
    // The ten bytes are two groups of five: major, minor, then three for the date. Minor 5 is
    // padded to give 1.05, and year byte 4 reads as 2004.
    deliver(P({0x45}).u8(1).u8(5).u8(12).u8(8).u8(4).u8(2).u8(3).u8(20).u8(9).u8(4).b, 1);
    EXPECT_EQ(product.Panel_NavVersion.caption(), "?"); // not the displayed port
    deliver(P({0x45}).u8(1).u8(5).u8(12).u8(8).u8(4).u8(2).u8(3).u8(20).u8(9).u8(4).b);
    EXPECT_EQ(product.Panel_NavVersion.caption(), "1.05");
    EXPECT_EQ(product.Panel_NavDate.caption(), "12/8/2004");
    EXPECT_EQ(product.Panel_SigVersion.caption(), "2.03");
    EXPECT_EQ(product.Panel_SigDate.caption(), "20/9/2004");
    EXPECT_FALSE(f->Label_DatumMain.enabled());
    EXPECT_FALSE(datums.enabled());
    // The application-layer version decides: 1.11 no, 1.12 and 2.00 yes.
    deliver(P({0x45}).u8(1).u8(11).zeros(3).u8(9).u8(9).zeros(3).b);
    EXPECT_FALSE(f->Label_DatumMain.enabled());
    EXPECT_FALSE(datums.enabled());
    deliver(P({0x45}).u8(1).u8(12).zeros(3).u8(0).u8(0).zeros(3).b);
    EXPECT_TRUE(f->Label_DatumMain.enabled());
    EXPECT_EQ(f->Panel_Datum.color(), ui::kWindow);
    EXPECT_TRUE(datums.enabled());
    EXPECT_EQ(datums.color(), ui::kWindow);
}

TEST_F(Reports, TimingPacketsWindow) {
    deliver(ab_8F(13, 5, 9, 12, 8, 2004));
    EXPECT_EQ(timing.Panel_Time.caption(), "13:05:09");
    EXPECT_EQ(timing.Panel_Date.caption(), "Aug 12, 2004");
    EXPECT_EQ(timing.Panel_TOW.caption(), "302400");
    EXPECT_EQ(timing.Panel_WeekNum.caption(), "2345");
    EXPECT_EQ(timing.Panel_UTCOffset.caption(), "18");
    EXPECT_EQ(timing.Label_TimeType.caption(), "GPS");
    EXPECT_EQ(f->Panel_SuperTOW.caption(), "302400");
    deliver(ab_8F(1, 2, 3, 4, 13, 2004));
    EXPECT_EQ(timing.Panel_Date.caption(), "??? 4, 2004");
    deliver(ab_8F(1, 2, 3, 4, 0, 2004));
    EXPECT_EQ(timing.Panel_Date.caption(), "??? 4, 2004");

    // Mode 9 and status 17 lie beyond their text tables, alarms 0x0808 sets bits 3 and 11, and the
    // last argument reports no PPS.
    deliver(ac_8F(9, 17, 0x0808, -0.6, 0.1, 0));
    EXPECT_EQ(timing.Panel_Latitude.caption(), "-34\u00B0 22' 38.882");
    EXPECT_EQ(timing.Panel_Mode.caption(), "Invalid Mode");
    EXPECT_EQ(timing.Panel_Status.caption(), "Invalid Status");
    EXPECT_EQ(timing.Panel_SelfSurvey.caption(), "45%");
    EXPECT_EQ(timing.Panel_PPSOffset.caption(), "12.35");
    EXPECT_EQ(timing.Panel_Quantization.caption(), "3.00");
    // 430.25 is exact in binary, so one decimal is a tie and the even digit wins. The PPS offset
    // is no tie: 12.345f lies slightly above 12.345 and becomes 12.35.
    EXPECT_EQ(timing.Panel_Altitude.caption(), "430.2");
    EXPECT_EQ(timing.Shape_PPS.color(), ui::kYellow);
    // Going through all the lamps also proves that no unset bit lights one.
    for (ui::Shape* s : timing.alarm_lamps()) {
        const bool set = s == &timing.Shape_Bit3 || s == &timing.Shape_Bit11;
        EXPECT_EQ(s->color(), set ? ui::kYellow : ui::kLime) << s->name();
    }
    timing.Button_Clear.user_click();
    EXPECT_EQ(timing.Panel_Latitude.caption(), "");
    EXPECT_EQ(timing.Panel_Status.caption(), "");
    EXPECT_EQ(timing.Shape_PPS.color(), ui::kGrey);
    EXPECT_EQ(timing.Shape_Bit3.color(), ui::kGrey);
    EXPECT_EQ(f->Panel_SuperLat.caption(), "-34\u00B0 22' 38.882"); // the main window keeps it
    // Another port's timing packets do not reach the window.
    deliver(ab_8F(13, 5, 9, 12, 8, 2004), 1);
    EXPECT_EQ(timing.Panel_Time.caption(), "");
}

TEST_F(Reports, SatelliteRowsAndTheirAgeing) {
    // Row 12 (channel byte 0x58) lights rows 9 to 12.
    EXPECT_EQ(f->Panel_AMU[10].color(), ui::kButtonFace);
    // The minus sign marks a listed satellite in a different state: as a signed byte it is -9, as
    // sent it is 247. The main window matches it to satellite 9 and colours the row yellow, while
    // the tracking window prints the raw 247.
    deliver(sel_6D(0x34, {7, static_cast<std::uint8_t>(-9), 3}));
    deliver(track_5C(7, 0x58, 42.5f));
    EXPECT_EQ(f->Panel_SV[11].caption(), "7");
    EXPECT_EQ(f->Panel_AMU[11].caption(), "42.5");
    EXPECT_EQ(f->Panel_EL[11].caption(), "28.6");
    EXPECT_EQ(f->Panel_AZ[11].caption(), "57.3");
    EXPECT_EQ(f->Panel_SV[11].color(), ui::kLime);
    // Row 11 has had no report of its own; it is lit because rows 9 to 12 change background as a
    // group.
    EXPECT_EQ(f->Panel_AMU[10].color(), ui::kWindow);
    EXPECT_EQ(track.Panel_SV[11].caption(), "7");
    EXPECT_EQ(track.Panel_Time[11].caption(), "12.5");
    EXPECT_EQ(track.Shape_Acq[11].color(), ui::kLime);
    EXPECT_EQ(track.Shape_Eph[11].color(), ui::kLime);
    EXPECT_EQ(track.Panel_SVSel.caption(), "   7 247   3");
    EXPECT_EQ(track.Panel_PDOP.caption(), "1.2");
    deliver(track_5C(9, 0x00, 40.0f, 0, 0));
    EXPECT_EQ(f->Panel_SV[0].color(), ui::kYellow); // listed as -9
    EXPECT_EQ(track.Shape_Acq[0].color(), ui::kYellow);
    EXPECT_EQ(track.Shape_Eph[0].color(), ui::kYellow);
    deliver(track_5C(5, 0x08, 40.0f, 2));
    EXPECT_EQ(f->Panel_SV[1].color(), ui::kWindow); // not listed
    EXPECT_EQ(track.Shape_Acq[1].color(), ui::kAqua);

    // Five ageing steps empty a row; rows 9..12 grey again once all four are quiet.
    for (int i = 0; i < 4; ++i)
        age_satellite_rows(*f);
    EXPECT_EQ(f->Panel_SV[11].caption(), "7");
    // A monitored port's report keeps the shared counter alive without touching texts.
    deliver(track_5C(30, 0x08, 33.0f), 1);
    age_satellite_rows(*f);
    EXPECT_EQ(f->Panel_SV[11].caption(), "");
    EXPECT_EQ(f->Panel_SV[11].color(), ui::kButtonFace);
    EXPECT_EQ(track.Panel_SV[11].caption(), "");
    EXPECT_EQ(track.Shape_Acq[11].color(), ui::kGrey);
    EXPECT_EQ(f->Panel_SV[0].caption(), "");
    // Row 2 was put back to 5 before the last step and is now at 4. Its text is still satellite 5
    // from the displayed port, while satellite 30 is stored only under the monitored one.
    EXPECT_EQ(f->Panel_SV[1].caption(), "5"); // refreshed by port 2's report
    EXPECT_EQ(f->data.levels[1][1].prn, 30);

    // An out-of-range channel is ignored.
    deliver(track_5C(4, 0x60, 1.0f));
    EXPECT_EQ(f->channel_age[0], 0);
}

TEST_F(Reports, HeldLevelsAndDetection) {
    f->data.levels[0][2].fresh = 1;
    // The lowest level comes second, so the result separates the two fields: held_level keeps the
    // minimum 9.5 and level the latest value 10.
    for (float level : {12.0f, 9.5f, 10.0f})
        deliver(track_5C(11, 0x10, level));
    EXPECT_EQ(f->data.levels[0][2].held_level, 9.5f);
    EXPECT_EQ(f->data.levels[0][2].level, 10.0f);
    // During the detection countdown the rows stay as they are.
    rec(0).detection_countdown = 3;
    deliver(track_5C(12, 0x18, 20.0f));
    EXPECT_EQ(f->Panel_SV[3].caption(), "");
    // The counter and the stored level are still updated during the countdown; only the texts are
    // held back.
    EXPECT_EQ(f->channel_age[3], 5);
    EXPECT_EQ(f->data.levels[0][3].level, 20.0f);
}

TEST_F(Reports, SvListAndClearStatusDisplay) {
    deliver(sel_6D(0xC3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), 1);
    EXPECT_EQ(f->data.sv_list[1][11], 12);
    EXPECT_EQ(f->data.dops[1].tdop, 4.0f);
    // 200 does not fit a signed byte and is kept as 200 - 256 = -56. The entries after it are
    // zeroed, so nothing of the twelve-satellite list before it remains.
    deliver(sel_6D(0x23, {200}), 1);
    EXPECT_EQ(f->data.sv_list[1][0], -56);
    EXPECT_EQ(f->data.sv_list[1][1], 0);
    deliver(sel_6D(0xC3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), 1);
    // Port 1 is not displayed, so its packets have put nothing on the window; the caption and
    // colour are set by hand to give the clear something to remove.
    f->Panel_Health.set_caption("Doing fixes");
    f->Shape_Err1.set_color(ui::kLime);
    f->clear_status_display();
    EXPECT_EQ(f->Panel_Health.caption(), "?");
    EXPECT_EQ(f->Shape_Err1.color(), ui::kGrey);
    // Entry 7 held 8 and is cleared, while entry 8 keeps its 9: the clear stops after the first
    // eight entries.
    EXPECT_EQ(f->data.sv_list[1][7], 0);
    EXPECT_EQ(f->data.sv_list[1][8], 9);
    EXPECT_EQ(f->Panel_MonCom[0].caption(), "1"); // untagged panels keep their text
}

TEST_F(Reports, RequestsServedByTheNextReport) {
    platform::clock::FixedClock clock;
    ui::ScriptedFileDialog files;
    TransferWindows transfers(*f, box, &files, &clock);
    f->add_report_listener(transfers);
    // The click only sets the request; the file dialog opens when the next position from the
    // displayed port arrives.
    f->InitializeDownloadPosClick();
    deliver(lla_4A(0.5f, 0.1f), 1); // another port does not serve it
    EXPECT_TRUE(files.asked.empty());
    // The process id keeps test runs side by side from writing the same file.
    const std::string pos_file = testing::TempDir() + "reports_pos_" + std::to_string(::getpid());
    files.answers.push_back(pos_file);
    deliver(P({0x83}).dbl(1).dbl(2).dbl(3).dbl(0).sgl(7).b);
    // The request was used up by the packet before, so this position must open neither a dialog
    // nor a message.
    deliver(lla_4A(0.5f, 0.1f));
    EXPECT_EQ(files.asked.size(), 1u);
    ASSERT_EQ(box.asked.size(), 1u); // the 0x83 position, once
    EXPECT_EQ(box.asked[0].text,
              "Position successfully downloaded.\n\nX: 1.00000\nY: 2.00000\nZ: 3.00000");
    EXPECT_FALSE(f->download_request);
    std::remove(pos_file.c_str());
    f->pc_time_request = true;
    deliver(P({0x41}).sgl(100).u16(1234).sgl(13).b);
    // The offset is 14 instead of 13, so had the request still been active the clock would now be
    // a second earlier.
    deliver(P({0x41}).sgl(100).u16(1234).sgl(14).b);
    // GPS time becomes Unix time by taking off the 13 leap seconds and adding 315964800, the Unix
    // time of 6 January 1980: 746323300 - 13 + 315964800 = 1062288087 s. gps_seconds below keeps
    // the GPS value without the offset.
    EXPECT_EQ(clock.now_ms(), (1234 * 604800LL + 100 - 13 + 315964800LL) * 1000);
    EXPECT_DOUBLE_EQ(f->gps_seconds, 1234 * 604800.0 + 100);
}

TEST_F(Reports, FlashResultFromAnyDecodedPort) {
    deliver(P({0x8F, 0x26}).u32(0).b, 1);
    deliver(P({0x8F, 0x26}).u32(1).b);
    deliver(P({0x8F, 0x26}).u32(1).b, 2); // neither monitored nor displayed
    deliver(P({0x8F, 0x26}).u8(0).b);     // wrong length
    // Two boxes, from the monitored and the displayed port. Only the first, for result 0, has its
    // text checked.
    ASSERT_EQ(box.asked.size(), 2u);
    EXPECT_EQ(box.asked[0], (ui::MessageRequest{"Settings successfully saved to Flash.", "Success",
                                                ui::MsgButtons::OK, ui::MsgIcon::None, 1}));
}

TEST_F(Reports, EveryPacketOfTheDisplayedPortReachesTheListenersAsItCame) {
    deliver(P({0x82}).u8(1).b, 1);
    deliver(P({0x13}).u8(0x99).b); // an identifier without a handler
    Bytes longest{0x8F};
    longest.resize(korb::kPacketBufSize + 2, 0x10); // longer than any report
    deliver(longest);
    // The 0x82 is absent because port 1 is not displayed. The other two must come through byte for
    // byte although no row took them.
    EXPECT_EQ(bus.displayed_packets, (std::vector<Bytes>{{0x13, 0x99}, longest}));
    EXPECT_EQ(bus.heard.back(), (Heard{0x8F, false, true}));
}

TEST(TimeTexts, TimeOfWeekAndDates) {
    struct Tow {
        double t;
        bool names;
        const char* text;
    };
    // -1 alone means that no time is known; other negative values count back from the end of the
    // week, so -2 is Saturday 23:59:58. The valid range ends just before 604800, a full week.
    // Without names the day is a number and the seconds are rounded, 4.75 to 05.
    const Tow tows[] = {
        {-1.0, true, "<No time yet>"},        {-2.0, true, " Sat 23:59:58.00"},
        {604800.0, true, "<Bad time>"},       {-604801.0, true, "<Bad time>"},
        {93784.75, true, " Mon 02:03:04.75"}, {93784.75, false, " 1 02:03:05"},
        {0.0, true, " Sun 00:00:00.00"},
    };
    for (const Tow& c : tows)
        EXPECT_EQ(time_of_week_text(c.t, c.names), c.text) << c.t;

    struct Date {
        double week, tow;
        const char* text;
    };
    // Week and time of week are separate to keep the rows readable and are joined into seconds
    // below. The second row, for instance, is the last second of the sixth day, so it must still
    // be January 11.
    const Date dates[] = {
        {0, 0, " Jan 6, 1980"},
        {0, 5 * 86400.0 + 86399, " Jan 11, 1980"},
        {1234, 0, " Aug 31, 2003"},
        {1023, 604799, " Aug 21, 1999"}, // last second before the first 10-bit wrap
        {1024, 0, " Aug 22, 1999"},
        {2048, 0, " Apr 7, 2019"},
        {3072, 0, " Nov 21, 2038"},
        {1051, 2 * 86400.0, " Feb 29, 2000"}, // 2000 is a leap year
        {1043, 0, " Jan 2, 2000"},
        {6269, 0, " Feb 28, 2100"},
        {6269, 86400.0, " Mar 1, 2100"},      // 2100 is no leap year
        {1668, 86400.0 * 6, " Dec 31, 2011"}, // the original table's last day
        {1669, 0, " Jan 1, 2012"},            // and the first beyond it
    };
    for (const Date& d : dates)
        EXPECT_EQ(gps_date_text(d.week * 604800.0 + d.tow), d.text) << d.week << " " << d.tow;
    // Times before the epoch and absurdly large ones, here over 300,000 years, give a text instead
    // of a date.
    EXPECT_EQ(gps_date_text(-1.0), "<Bad time>");
    EXPECT_EQ(gps_date_text(1e13), "<Bad time>");
    // Valid months are 1 to 12, so 0 and 13 test both edges. EXPECT_STREQ is needed because
    // month_name gives a C string, and EXPECT_EQ would compare pointers.
    EXPECT_STREQ(month_name(0), "???");
    EXPECT_STREQ(month_name(13), "???");
    EXPECT_STREQ(month_name(12), "Dec");
}

} // namespace
