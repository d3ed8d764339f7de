// The metrics text from receiver states: which lines a fresh state gives, with their values in
// base units; which go when the state ages; and a format that the locale does not touch.
#include "korbd/metrics.h"
#include "korbd/receiver_port.h"
#include "korbd/web_page.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <locale>
#include <map>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// The parts filled in here carry the same time t, so one choice of now makes them all fresh or all
// stale. Position and DOP values are exact in binary, such as 47.5 and 8.25.
rx::ReceiverState timing_receiver(rx::MonoTime t) {
    rx::ReceiverState s;
    const rx::Stamp fresh{true, true, t, 1000};
    s.fix.stamp = fresh;
    s.fix.mode = rx::FixMode::Fix3D;
    s.position.stamp = fresh;
    s.position.lat_deg = 47.5;
    s.position.lon_deg = 8.25;
    s.position.alt_m = 410.5;
    s.position.altitude = rx::AltitudeReference::MeanSeaLevel;
    s.satellites.stamp = fresh;
    // PRN 7 differs from the others in its last flag, which is why the test expects 3 satellites
    // tracked but 2 used.
    s.satellites.list = {{3, 120, 45, true, 12.5f, true, true, t},
                         {7, 250, 10, true, 4.0f, true, false, t},
                         {9, 10, 80, true, 15.0f, true, true, t}};
    s.dops.stamp = fresh;
    s.dops.pdop = 1.5f;
    s.dops.hdop = 1.0f;
    s.dops.vdop = 1.25f;
    s.dops.tdop = 0.75f;
    s.timing.stamp = fresh;
    // Given in ns, ppb and percent but expected in seconds and plain ratios: 1500 ns becomes
    // 1.5e-6, 2.5 ppb becomes 2.5e-9, and a survey at 50 becomes 0.5.
    s.timing.bias_ns = 1500;
    s.timing.bias_rate_ppb = 2.5;
    s.timing.has_supplemental = true;
    s.timing.pps_quantization_ns = -2;
    s.timing.survey_progress = 50;
    // Two alarms are set: the rows below expect 1 for antenna_open and survey_in_progress, while
    // test_mode is still present with 0.
    s.timing.minor_alarms = (1u << 1) | rx::AlarmSelfSurvey;
    s.versions.stamp = fresh;
    s.versions.nav_major = 1;
    // Expected as 1.05 in the firmware label: the minor number is padded to two digits.
    s.versions.nav_minor = 5;
    return s;
}

// state may be null, for a port without one. The snapshot stores the pointer, so the state must
// outlive the rendering.
korbd::MetricsSnapshot snapshot(const rx::ReceiverState* state, bool open, rx::MonoTime now) {
    korbd::MetricsSnapshot snap;
    snap.now = now;
    korbd::PortSnapshot p;
    p.name = "COM2";
    p.open = open;
    p.state = state;
    p.link.bytes_in = 12345;
    p.link.packets = 67;
    p.link.garbage_bytes = 3;
    p.link.frames_dropped = 1;
    p.link.reopens = 2;
    // Link times are set back from now rather than from the state's t, so the packet age is 1.5 s
    // however old the state is.
    p.link.opened_ms = korbd::mono_ms(now) - 10000;
    p.link.last_packet_ms = korbd::mono_ms(now) - 1500;
    snap.ports.push_back(p);
    snap.clients = {{"gpsd", 3}, {"http", 1}};
    snap.client_lines_dropped = 9;
    snap.version = "1.2.3";
    return snap;
}

// Sample lines by "name{labels}".
std::map<std::string, double> samples(const std::string& text) {
    std::map<std::string, double> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        // The value follows the last space, so a space inside a label value would stay in the key.
        const auto sp = line.rfind(' ');
        double v = 0;
        // from_chars ignores the locale and has to use the whole rest of the line: a value written
        // 0,5 would stop at the comma and fail the next check.
        const auto r = std::from_chars(line.data() + sp + 1, line.data() + line.size(), v);
        EXPECT_EQ(r.ptr, line.data() + line.size()) << "value of: " << line;
        out[line.substr(0, sp)] = v;
    }
    return out;
}

} // namespace

TEST(Metrics, StateGivesItsLinesInBaseUnitsAndStaleValuesGo) {
    const rx::MonoTime t = rx::MonoClock::now();
    const rx::ReceiverState s = timing_receiver(t);
    // The other two texts each differ from this one in a single input: the second in age, 60 s
    // instead of 1 s, the third in the closed port.
    const auto fresh = samples(korbd::render_metrics(snapshot(&s, true, t + 1s)));
    const auto aged = samples(korbd::render_metrics(snapshot(&s, true, t + 60s)));
    const auto closed = samples(korbd::render_metrics(snapshot(&s, false, t + 1s)));
    struct Row {
        const char* sample;
        double value;
        bool when_stale; // still there after a minute without news
        bool when_closed;
    } rows[] = {
        {"korb_bytes_received_total{port=\"COM2\"}", 12345, true, true},
        {"korb_packets_received_total{port=\"COM2\"}", 67, true, true},
        {"korb_garbage_bytes_total{port=\"COM2\"}", 3, true, true},
        {"korb_frames_dropped_total{port=\"COM2\"}", 1, true, true},
        {"korb_reopens_total{port=\"COM2\"}", 2, true, true},
        {"korb_last_packet_age_seconds{port=\"COM2\"}", 1.5, true, true},
        {"korb_port_open{port=\"COM2\"}", 1, true, true},
        {"korb_fix_mode{port=\"COM2\"}", 3, false, false},
        {"korb_satellites_tracked{port=\"COM2\"}", 3, false, false},
        {"korb_satellites_used{port=\"COM2\"}", 2, false, false},
        {"korb_satellite_signal{port=\"COM2\",prn=\"7\",unit=\"AMU\"}", 4, false, false},
        {"korb_dop{kind=\"tdop\",port=\"COM2\"}", 0.75, false, false},
        {"korb_position_latitude_degrees{port=\"COM2\"}", 47.5, false, false},
        {"korb_position_longitude_degrees{port=\"COM2\"}", 8.25, false, false},
        {"korb_position_altitude_meters{port=\"COM2\",reference=\"msl\"}", 410.5, false, false},
        {"korb_clock_bias_seconds{port=\"COM2\"}", 1.5e-6, false, false},
        {"korb_clock_bias_rate{port=\"COM2\"}", 2.5e-9, false, false},
        {"korb_pps_quantization_error_seconds{port=\"COM2\"}", -2e-9, false, false},
        {"korb_survey_progress_ratio{port=\"COM2\"}", 0.5, false, false},
        {"korb_minor_alarm{alarm=\"antenna_open\",port=\"COM2\"}", 1, false, false},
        {"korb_minor_alarm{alarm=\"survey_in_progress\",port=\"COM2\"}", 1, false, false},
        {"korb_minor_alarm{alarm=\"test_mode\",port=\"COM2\"}", 0, false, false},
        {"korb_receiver_info{firmware=\"1.05\",port=\"COM2\"}", 1, true, false},
        {"korb_clients{kind=\"gpsd\"}", 3, true, true},
        {"korb_clients{kind=\"http\"}", 1, true, true},
        {"korb_client_lines_dropped_total", 9, true, true},
        {"korb_build_info{version=\"1.2.3\"}", 1, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.sample);
        ASSERT_TRUE(fresh.count(r.sample));
        // The absolute part is needed where 0 is expected; at -2e-9 it still allows only about
        // 0.05 % of error.
        EXPECT_NEAR(fresh.at(r.sample), r.value, std::abs(r.value) * 1e-6 + 1e-12);
        EXPECT_EQ(aged.count(r.sample) == 1,
                  r.when_stale || std::string_view(r.sample).starts_with("korb_last_packet_age"));
        // Link counters outlast the close, while lines drawn from the receiver state go. The
        // firmware line goes too, although it survives ageing.
        EXPECT_EQ(closed.count(r.sample) == 1, r.when_closed);
    }
    EXPECT_EQ(closed.at("korb_port_open{port=\"COM2\"}"), 0);
    // 27 rows plus what they leave out: the signals of PRN 3 and 9, three more DOPs and seven more
    // alarms, 39 in all. The exact count catches a sample that no row names, so a new metric has
    // to be added here.
    EXPECT_EQ(fresh.size(), std::size(rows) + 2 + 3 + 7) // other signals, dops, alarms
        << korbd::render_metrics(snapshot(&s, true, t + 1s));
}

TEST(Metrics, EveryFamilyHasOneHelpAndTypeAndEmptyFamiliesAreLeftOut) {
    const rx::MonoTime t = rx::MonoClock::now();
    korbd::MetricsSnapshot snap = snapshot(nullptr, true, t);
    snap.ports[0].link.last_packet_ms = rx::kNever; // never a packet: no age
    const std::string text = korbd::render_metrics(snap);
    std::map<std::string, int> help, type;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // The name starts after the seven characters of "# HELP " and ends at the next space.
        if (line.starts_with("# HELP "))
            ++help[line.substr(7, line.find(' ', 7) - 7)];
        else if (line.starts_with("# TYPE ")) {
            const std::string name = line.substr(7, line.find(' ', 7) - 7);
            ++type[name];
            if (line.ends_with(" counter")) {
                EXPECT_TRUE(name.ends_with("_total")) << name;
            }
        }
    }
    // Equal maps mean the same names with the same counts on both sides; the loop then requires
    // each count to be 1.
    EXPECT_EQ(help, type);
    for (const auto& [name, n] : help)
        EXPECT_EQ(n, 1) << name;
    // With no sample to show, a family must not leave its HELP line behind.
    EXPECT_FALSE(help.count("korb_last_packet_age_seconds"));
    EXPECT_FALSE(help.count("korb_fix_mode"));
    EXPECT_TRUE(text.ends_with("\n"));
}

TEST(Metrics, TheLocaleDoesNotReachTheNumbers) {
    const rx::MonoTime t = rx::MonoClock::now();
    const rx::ReceiverState s = timing_receiver(t);
    const std::string plain = korbd::render_metrics(snapshot(&s, true, t + 1s));
    std::locale de;
    // A locale that is not installed makes the constructor throw; the test is then skipped before
    // a global setting has been changed.
    try {
        de = std::locale("de_DE.UTF-8");
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "no de_DE.UTF-8 locale here";
    }
    const std::locale before = std::locale::global(de);
    // The C++ and the C locale are both switched, so streams and printf-style output would write a
    // decimal comma if the code relied on them.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const std::string german = korbd::render_metrics(snapshot(&s, true, t + 1s));
    const nlohmann::json page = korbd::receiver_json(
        {"COM2", "/dev/x", "9600 8-O-1", true, &s, nullptr, {}, ""}, {t + 1s, 0}, false);
    // Restored before the checks, so a failure leaves no German locale for the tests that follow.
    std::locale::global(before);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(german, plain);
    // Equality alone would also hold if both texts had a comma, so the dot is checked in the plain
    // one.
    EXPECT_NE(plain.find("korb_survey_progress_ratio{port=\"COM2\"} 0.5\n"), std::string::npos);
    EXPECT_EQ(page["fix"]["lat"], 47.5);
}
