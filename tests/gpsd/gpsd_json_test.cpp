// Receiver state to gpsd JSON reports, compared member by member with the expected objects.
#include "gpsd/gpsd_json.h"

#include "gpsd_state.h"
#include "json_match.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using gpsd_test::kNow;
using gpsd_test::navigating;
using gpsd_test::one_line;
using gpsd_test::same_json;
using nlohmann::json;
using namespace std::chrono_literals;

// Sets nothing but the path, so the expected objects show what a report says about a device whose
// other settings are defaults; "/dev/ttyS0" in them comes from here.
gpsd::DeviceInfo dev() {
    gpsd::DeviceInfo d;
    d.path = "/dev/ttyS0";
    return d;
}

// One TPV line for s as seen at now. The stamps navigating() sets are kNow, so passing a later now
// ages the whole state at once, while a case that wants one stale item moves that item's stamp
// back instead.
std::string tpv(const rx::ReceiverState& s, rx::MonoTime now = kNow) {
    std::string out;
    gpsd::write_tpv(out, s, dev(), now);
    return out;
}

// The 3D TPV of navigating(); cases below change what they test.
json full_tpv() {
    // Both vectors come from the same rx helpers that navigating() fills the state with, so the
    // ecef members check that the report carries the state's vectors, not that the conversion
    // itself is right.
    const auto ecef = rx::lla_to_ecef(47.5, 8.25, 430.0);
    const auto vecef = rx::enu_to_ecef_velocity({3.0, 4.0, -0.5}, 47.5, 8.25);
    // Worked members: eph is hdop 1.5 * 15 = 22.5, epx and epy are that over sqrt(2), about 15.9,
    // and epv is vdop 1.25 * 23 = 28.75. ENU velocity (3, 4, -0.5) gives speed sqrt(9 + 16) = 5
    // and, with east as the first atan2 argument, a track of about 36.87 degrees clockwise from
    // north. velD is climb with the sign turned.
    return {{"class", "TPV"},
            {"device", "/dev/ttyS0"},
            {"mode", 3},
            {"time", "2024-12-18T11:59:42.250Z"},
            {"ept", 0.005},
            {"leapseconds", 18},
            {"lat", 47.5},
            {"lon", 8.25},
            {"alt", 430.0},
            {"altHAE", 430.0},
            {"epx", 1.5 * 15 / std::sqrt(2.0)},
            {"epy", 1.5 * 15 / std::sqrt(2.0)},
            {"eph", 22.5},
            {"epv", 1.25 * 23},
            {"speed", 5.0},
            {"track", std::atan2(3.0, 4.0) * 180 / M_PI},
            {"climb", -0.5},
            {"velN", 4.0},
            {"velE", 3.0},
            {"velD", 0.5},
            {"ecefx", ecef[0]},
            {"ecefy", ecef[1]},
            {"ecefz", ecef[2]},
            {"ecefvx", vecef[0]},
            {"ecefvy", vecef[1]},
            {"ecefvz", vecef[2]}};
}

// Works on its own copy of j, so the caller's object stays whole. Erasing a key that is not there
// does nothing, so a misspelt key leaves the real one in place and the comparison then reports it
// as missing.
json without(json j, std::initializer_list<const char*> keys) {
    for (const char* k : keys)
        j.erase(k);
    return j;
}

// One row of the table: change edits a fresh navigating() state, want builds the object expected
// from it. want is a function, so a row can name full_tpv itself or derive a shortened copy of it.
struct TpvCase {
    const char* name;
    std::function<void(rx::ReceiverState&)> change;
    std::function<json()> want;
    // Last and defaulted, so a row may leave it out; the row for a wholly stale state is the one
    // that sets it.
    rx::MonoTime now = kNow;
};

TEST(GpsdTpv, FieldsFollowWhatTheStateKnows) {
    // What a fix without height loses. The ECEF members are here too, since a Cartesian position
    // or velocity cannot be given without the vertical part. Two rows use this list, and their
    // lambdas hold it by reference, which works because they are called before the test returns.
    const char* kFix2D[] = {"alt",   "altHAE", "epv",    "climb",  "velD",  "ecefx",
                            "ecefy", "ecefz",  "ecefvx", "ecefvy", "ecefvz"};
    const TpvCase cases[] = {
        {"3D fix, everything fresh", [](rx::ReceiverState&) {}, full_tpv},
        {"2D fix: no height, vertical or ECEF fields",
         [](rx::ReceiverState& s) { s.fix.mode = rx::FixMode::Fix2D; },
         [&] {
             // without() takes an initializer_list, which an array cannot be passed as, so the
             // keys are erased in a loop.
             json j = full_tpv();
             for (const char* k : kFix2D)
                 j.erase(k);
             j["mode"] = 2;
             return j;
         }},
        {"UTC offset unknown: no time and no leap seconds",
         [](rx::ReceiverState& s) { s.time.utc_offset_valid = false; },
         [] {
             // The three go together: without the offset, GPS time cannot be turned into UTC, and
             // the offset is itself the leapseconds value.
             return without(full_tpv(), {"time", "ept", "leapseconds"});
         }},
        {"time invalid (no GPS time yet)", [](rx::ReceiverState& s) { s.time.stamp.valid = false; },
         [] {
             // The offset is still marked valid here, yet leapseconds must go as well: the time
             // stamp decides for all three members.
             return without(full_tpv(), {"time", "ept", "leapseconds"});
         }},
        {"position the receiver calls bad: mode 1, no fix fields",
         [](rx::ReceiverState& s) { s.position.stamp.valid = false; },
         [] {
             // Written out in full because little is left. Time has its own stamp and stays, while
             // the DOPs and velocity, though fresh, are not reported without a position.
             return json{{"class", "TPV"}, {"device", "/dev/ttyS0"},
                         {"mode", 1},      {"time", "2024-12-18T11:59:42.250Z"},
                         {"ept", 0.005},   {"leapseconds", 18}};
         }},
        {"everything stale after 6 s: mode 1 and nothing else", [](rx::ReceiverState&) {},
         [] {
             // The stamps stay at kNow and the clock moves on 6 s, so even the time members are
             // too old to report. Class, device and mode remain, so a client still learns that
             // there is no fix.
             return json{{"class", "TPV"}, {"device", "/dev/ttyS0"}, {"mode", 1}};
         },
         kNow + 6s},
        {"no ECEF velocity: ENU derived fields stay, ecefv* left out",
         [](rx::ReceiverState& s) { s.velocity.has_ecef = false; },
         [] {
             // ecefx, ecefy and ecefz stay, as they come from the position and not from the
             // velocity.
             return without(full_tpv(), {"ecefvx", "ecefvy", "ecefvz"});
         }},
        {"only ECEF velocity: speed and track derived from it",
         [](rx::ReceiverState& s) { s.velocity.has_enu = false; }, full_tpv},
        {"velocity stale: no speed fields",
         [](rx::ReceiverState& s) { s.velocity.stamp.host = kNow - 10s; },
         [] {
             // Both forms of the velocity share one stamp, so its age takes the ENU members and
             // the ECEF members together; position and mode 3 are untouched.
             return without(full_tpv(), {"speed", "track", "climb", "velN", "velE", "velD",
                                         "ecefvx", "ecefvy", "ecefvz"});
         }},
        {"DOPs stale: no error estimates",
         [](rx::ReceiverState& s) { s.dops.stamp.host = kNow - 40s; },
         [] {
             // The error estimates are DOPs times a constant, so they go when the DOPs are too
             // old. The position itself is still reported.
             return without(full_tpv(), {"epx", "epy", "eph", "epv"});
         }},
        {"fix mode not reported yet: only the 2D fields",
         [](rx::ReceiverState& s) { s.fix = rx::FixInfo{}; },
         [&] {
             // A valid position with no word on the mode counts as 2D: mode 2 promises less than
             // 3, and the height is held back until the receiver confirms it.
             json j = full_tpv();
             for (const char* k : kFix2D)
                 j.erase(k);
             j["mode"] = 2;
             return j;
         }},
        {"non-finite values are left out, never null",
         [](rx::ReceiverState& s) {
             // A bad number takes out the members made from it and nothing else: latitude loses
             // lat but not lon, height loses alt and altHAE, vdop loses epv. The mode stays 3, and
             // the ECEF members stay because the state holds them separately.
             s.position.lat_deg = NAN;
             s.position.alt_m = INFINITY;
             s.dops.vdop = NAN;
         },
         [] {
             return without(full_tpv(), {"lat", "alt", "altHAE", "epv"});
         }},
        {"height above mean sea level",
         [](rx::ReceiverState& s) { s.position.altitude = rx::AltitudeReference::MeanSeaLevel; },
         [] {
             // alt carries the same 430 m under either reference; the second member's name tells
             // the client which reference it is.
             json j = without(full_tpv(), {"altHAE"});
             j["altMSL"] = 430.0;
             return j;
         }},
        {"height of unknown reference: only alt",
         [](rx::ReceiverState& s) { s.position.altitude = rx::AltitudeReference::Unknown; },
         [] { return without(full_tpv(), {"altHAE"}); }},
        {"time tag already in UTC: no offset taken off",
         [](rx::ReceiverState& s) {
             // The tag is 302382.25 s, already 18 s behind GPS time, and must give the same
             // 11:59:42.250 as before. Taking the offset off twice would give 11:59:24.250.
             s.position.time_of_fix_utc = true;
             s.position.time_of_fix = 302400.25 - 18;
         },
         full_tpv},
        {"UTC time tag near the end of the week",
         [](rx::ReceiverState& s) {
             // GPS time is 10 s before the week's end (604800 s) and the UTC tag is 604772 s,
             // which is Saturday 23:59:32. The tag has to stay in the week of the time report
             // although the two scales are 18 s apart.
             s.time.tow = 604790.0;
             s.position.time_of_fix_utc = true;
             s.position.time_of_fix = 604790.0 - 18;
         },
         [] {
             json j = full_tpv();
             j["time"] = "2024-12-21T23:59:32.000Z";
             return j;
         }},
        {"fix in the next week than the last time report",
         [](rx::ReceiverState& s) {
             // The fix at 0.5 s is one second after the time report at 604799.5 s, not almost a
             // week before it, so it belongs to week 2346. Midnight plus 0.5 s less 18 s is
             // 23:59:42.500 on the 21st; staying in week 2345 would give the 14th.
             s.time.tow = 604799.5;
             s.position.time_of_fix = 0.5;
         },
         [] {
             json j = full_tpv();
             j["time"] = "2024-12-21T23:59:42.500Z";
             return j;
         }},
    };
    // Each row starts from a new navigating() state, so a change made for one case cannot reach
    // the next.
    for (const TpvCase& c : cases) {
        rx::ReceiverState s = navigating();
        c.change(s);
        // The case name is also the root of the path in a mismatch message. The tolerance of 2e-3
        // grows with the expected value: for eph 22.5 it allows about 0.047, enough for the
        // rounding of the report.
        EXPECT_TRUE(same_json(one_line(tpv(s, c.now)), c.want(), c.name, 2e-3)) << c.name;
    }
}

TEST(GpsdSky, SatellitesDopsAndCounts) {
    std::string out;
    gpsd::write_sky(out, navigating(), dev(), kNow);
    // gdop is not in the state but derived as sqrt(pdop² + tdop²) = sqrt(4 + 1). Satellite 25 has
    // neither position nor level, so el, az and ss must be absent, not 0, although the fields hold
    // zeros; it still counts in nSat.
    const json want = {{"class", "SKY"},
                       {"device", "/dev/ttyS0"},
                       {"time", "2024-12-18T11:59:42.250Z"},
                       {"gdop", std::sqrt(5.0)},
                       {"hdop", 1.5},
                       {"pdop", 2.0},
                       {"tdop", 1.0},
                       {"vdop", 1.25},
                       {"nSat", 3},
                       {"uSat", 2},
                       {"satellites",
                        {{{"PRN", 5},
                          {"el", 45.0},
                          {"az", 120.0},
                          {"ss", 42.5},
                          {"used", true},
                          {"gnssid", 0},
                          {"svid", 5}},
                         {{"PRN", 12},
                          {"el", 10.25},
                          {"az", 300.5},
                          {"ss", 30.0},
                          {"used", true},
                          {"gnssid", 0},
                          {"svid", 12}},
                         {{"PRN", 25}, {"used", false}, {"gnssid", 0}, {"svid", 25}}}}};
    EXPECT_TRUE(same_json(one_line(out), want, "SKY", 5e-3));
}

TEST(GpsdSky, StaleSatellitesAndDopsAreLeftOut) {
    rx::ReceiverState s = navigating();
    // Satellites age one by one. Number 5 is a used one, so its loss lowers both counts, from 3
    // and 2 to 2 and 1, and 12 becomes the first in the list.
    s.satellites.list[0].host = kNow - 31s;
    s.dops.stamp.valid = false;
    std::string out;
    gpsd::write_sky(out, s, dev(), kNow);
    const json got = one_line(out);
    EXPECT_FALSE(got.contains("hdop"));
    EXPECT_EQ(got["nSat"], 2);
    EXPECT_EQ(got["uSat"], 1);
    EXPECT_EQ(got["satellites"][0]["PRN"], 12);
}

TEST(GpsdSky, ManySatellitesStayUnderTheLineLimit) {
    // 40 satellites must still fit in full, while the larger counts push the line towards the
    // limit, where the list may be cut.
    for (const int n : {40, 70, 140, 400}) {
        rx::ReceiverState s = navigating();
        s.satellites.list.clear();
        // Long values for azimuth, elevation and level make each entry wide. Even numbers are
        // marked used, which gives exactly n / 2 of them for the even n tested here.
        for (int prn = 1; prn <= n; ++prn)
            s.satellites.list.push_back(
                gpsd_test::sat(prn, 359.9999, -89.9999, 99.99f, prn % 2 == 0));
        std::string out;
        gpsd::write_sky(out, s, dev(), kNow);
        EXPECT_LT(out.size(), gpsd::kMaxLineBytes) << n;
        const json got = one_line(out);
        EXPECT_EQ(got["nSat"], n); // the counts stay true when the list is cut
        EXPECT_EQ(got["uSat"], n / 2);
        ASSERT_FALSE(got["satellites"].empty());
        // A cut must drop satellites from the end, so the first one is still there.
        EXPECT_EQ(got["satellites"][0]["PRN"], 1);
        if (n <= 40) { // short enough for the full form
            EXPECT_EQ(got["satellites"].size(), static_cast<std::size_t>(n));
        }
    }
}

TEST(GpsdDevices, OpenAndClosedDevices) {
    gpsd::DeviceInfo open;
    open.path = "/dev/ttyUSB0";
    open.bps = 38400;
    open.parity = 'O';
    open.stopbits = 1;
    // The half second checks that the milliseconds are written: 18h + 500ms must read
    // 18:00:00.500Z.
    open.activated =
        rx::UtcTime{std::chrono::sys_days{std::chrono::December / 24 / 2026}} + 18h + 500ms;
    open.subtype = "1.05";
    gpsd::DeviceInfo closed;
    closed.path = "/dev/ttyUSB1";
    const gpsd::DeviceInfo both[] = {open, closed};
    std::string out;
    gpsd::write_devices(out, both);
    // A device with only a path keeps class, path and driver. The port settings, flags and cycle
    // belong to the opened one, and parity goes out as a string though the field is a single
    // character.
    const json want = {{"class", "DEVICES"},
                       {"devices",
                        {{{"class", "DEVICE"},
                          {"path", "/dev/ttyUSB0"},
                          {"driver", "KORB"},
                          {"subtype", "1.05"},
                          {"activated", "2026-12-24T18:00:00.500Z"},
                          {"flags", 1},
                          {"native", 1},
                          {"bps", 38400},
                          {"parity", "O"},
                          {"stopbits", 1},
                          {"cycle", 1.0}},
                         {{"class", "DEVICE"}, {"path", "/dev/ttyUSB1"}, {"driver", "KORB"}}}}};
    EXPECT_TRUE(same_json(one_line(out), want, "DEVICES", 1e-9));
}

TEST(GpsdVersion, ClassFirstAndProtocol314) {
    std::string out;
    gpsd::write_version(out, "1.2.3");
    // Some clients test the line's first bytes literally.
    EXPECT_EQ(out.rfind("{\"class\":\"VERSION\"", 0), 0u) << out;
    // rev repeats the release text. The tolerance is 0, so the protocol numbers must match
    // exactly.
    EXPECT_TRUE(same_json(one_line(out),
                          {{"class", "VERSION"},
                           {"release", "1.2.3"},
                           {"rev", "1.2.3"},
                           {"proto_major", 3},
                           {"proto_minor", 14}},
                          "VERSION", 0));
}

TEST(GpsdToff, FixSecondAgainstArrivalTime) {
    std::string out;
    // The timespec is the host clock's reading for the same fix and must pass through unchanged as
    // clock_sec and clock_nsec, while the real time comes from the state.
    gpsd::write_toff(out, navigating(), dev(), kNow, timespec{1798000000, 123456789});
    const auto real =
        rx::UtcTime{std::chrono::sys_days{std::chrono::December / 18 / 2024}} + 11h + 59min + 42s;
    // Whole seconds only; the .25 s of the fix is expected apart from them as real_nsec 250000000.
    const long long real_sec =
        std::chrono::duration_cast<std::chrono::seconds>(real.time_since_epoch()).count();
    EXPECT_TRUE(same_json(one_line(out),
                          {{"class", "TOFF"},
                           {"device", "/dev/ttyS0"},
                           {"real_sec", real_sec},
                           {"real_nsec", 250000000},
                           {"clock_sec", 1798000000},
                           {"clock_nsec", 123456789},
                           {"precision", -1}},
                          "TOFF", 0));
    rx::ReceiverState no_time = navigating();
    no_time.time.stamp.valid = false;
    // Cleared so that the check below sees the second call alone. Without a valid time the writer
    // must add nothing at all, not an object with members missing.
    out.clear();
    gpsd::write_toff(out, no_time, dev(), kNow, timespec{});
    EXPECT_EQ(out, "");
}

TEST(GpsdPps, EdgeAgainstItsSecondWithAndWithoutQErr) {
    std::string out;
    // The edge arrived 20 us after its second by the host clock. The last argument is the optional
    // qErr, here negative to show that the sign is kept.
    gpsd::write_pps(out, dev(), timespec{1798000000, 0}, timespec{1798000000, 20000}, -20, -3500);
    EXPECT_TRUE(same_json(one_line(out),
                          {{"class", "PPS"},
                           {"device", "/dev/ttyS0"},
                           {"real_sec", 1798000000},
                           {"real_nsec", 0},
                           {"clock_sec", 1798000000},
                           {"clock_nsec", 20000},
                           {"precision", -20},
                           {"qErr", -3500}},
                          "PPS", 0));
    out.clear();
    // This edge arrived 10 us early, so the clock's second is one lower than the real one. With
    // nullopt the qErr member must be absent, not null or 0.
    gpsd::write_pps(out, dev(), timespec{1798000001, 0}, timespec{1798000000, 999990000}, -20,
                    std::nullopt);
    EXPECT_EQ(out.find("qErr"), std::string::npos) << out;
}

TEST(GpsdPoll, OneTpvAndSkyPerReceiver) {
    const rx::ReceiverState a = navigating();
    rx::ReceiverState b;
    gpsd::DeviceInfo da = dev(), db;
    // Having an activation time is what sets this device apart from db, and active is expected to
    // be 1 of 2. The value is the clock's epoch, so being set has to count, not being nonzero.
    da.activated = rx::UtcTime{};
    db.path = "/dev/ttyS1";
    // The entries hold pointers, so the states and devices must outlive the write_poll() call.
    const gpsd::PollEntry entries[] = {{&a, &da}, {&b, &db}};
    std::string out;
    gpsd::write_poll(out, entries,
                     rx::UtcTime{std::chrono::sys_days{std::chrono::January / 2 / 2027}}, kNow);
    const json got = one_line(out);
    EXPECT_EQ(got["class"], "POLL");
    EXPECT_EQ(got["time"], "2027-01-02T00:00:00.000Z");
    EXPECT_EQ(got["active"], 1);
    ASSERT_EQ(got["tpv"].size(), 2u);
    EXPECT_TRUE(same_json(got["tpv"][0], full_tpv(), "tpv[0]", 2e-3));
    // A receiver that has reported nothing still gets its TPV, with mode 1, so the tpv array keeps
    // one element per entry. The extra parentheses keep the macro from splitting the braces at
    // their commas.
    EXPECT_EQ(got["tpv"][1], (json{{"class", "TPV"}, {"device", "/dev/ttyS1"}, {"mode", 1}}));
    ASSERT_EQ(got["sky"].size(), 2u);
    EXPECT_EQ(got["sky"][0]["uSat"], 2);
    // Likewise a SKY object with a count of 0 stands for the second receiver.
    EXPECT_EQ(got["sky"][1]["nSat"], 0);
}

} // namespace
