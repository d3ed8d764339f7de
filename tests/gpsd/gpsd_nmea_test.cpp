// Pseudo-NMEA sentences from the receiver state: fields where receivers' parsers expect them,
// checksums right, empty fields while the fix or time is unknown.
#include "gpsd/gpsd_nmea.h"

#include "gpsd_state.h"

#include <gtest/gtest.h>

#include <clocale>
#include <sstream>
#include <vector>

namespace {

using gpsd_test::kNow;
using gpsd_test::navigating;

// Keeps empty fields, which the tests count: getline gives no item after a final separator, so
// "a,b," would yield two without the extra push below. An empty string yields no items.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(s);
    while (std::getline(in, item, sep))
        out.push_back(item);
    if (!s.empty() && s.back() == sep)
        out.push_back("");
    return out;
}

// The sentences of out, each checked for framing and checksum, without "$" and "*hh\r\n".
std::vector<std::vector<std::string>> sentences(const std::string& out) {
    std::vector<std::vector<std::string>> got;
    for (const std::string& line : split(out, '\n')) {
        // The text ends in a newline, so split() adds an empty last piece that is not a sentence.
        if (line.empty())
            continue;
        EXPECT_EQ(line[0], '$') << line;
        EXPECT_EQ(line.back(), '\r') << line;
        const auto star = line.find('*');
        EXPECT_NE(star, std::string::npos) << line;
        // The NMEA checksum is the XOR of the characters between "$" and "*", both left out. The
        // cast keeps a byte above 0x7F from being sign-extended into the upper bits.
        unsigned sum = 0;
        for (std::size_t i = 1; i < star; ++i)
            sum ^= static_cast<unsigned char>(line[i]);
        EXPECT_EQ(std::stoul(line.substr(star + 1, 2), nullptr, 16), sum) << line;
        got.push_back(split(line.substr(1, star - 1), ','));
    }
    return got;
}

TEST(GpsdNmea, SentencesOfAFix) {
    const rx::ReceiverState s = navigating();
    std::string out;
    gpsd::write_gga(out, s, kNow);
    gpsd::write_rmc(out, s, kNow);
    gpsd::write_gsa(out, s, kNow);
    gpsd::write_gsv(out, s, kNow);
    const auto got = sentences(out);
    ASSERT_EQ(got.size(), 4u);
    // Angles are degrees and minutes run together: 47.5 is 47 degrees 30 minutes, 8.25 is 008
    // degrees 15 minutes. "02" counts the used satellites, not the three in view.
    const std::vector<std::string> gga = {
        "GPGGA", "115942.25", "4730.000000", "N",   "00815.000000",
        "E",     "1",         "02",          "1.5", "430.0",
        "M",     "",          "M",           "",    ""};
    EXPECT_EQ(got[0], gga);
    // Speed is in knots: 5 m/s * 3600 / 1852 = 9.719. The date is day, month, year.
    const std::vector<std::string> rmc = {"GPRMC", "115942.25",    "A", "4730.000000",
                                          "N",     "00815.000000", "E", "9.719",
                                          "36.87", "181224",       "",  "",
                                          "A"};
    EXPECT_EQ(got[1], rmc);
    // Twelve satellite slots follow the mode, and 25 is absent because it is not used. The vdop of
    // 1.25 lies exactly between two tenths and is written as 1.2.
    const std::vector<std::string> gsa = {"GPGSA", "A", "3", "05", "12", "", "",    "",    "",
                                          "",      "",  "",  "",   "",   "", "2.0", "1.5", "1.2"};
    EXPECT_EQ(got[2], gsa);
    // Elevation comes before azimuth, and whole numbers round halves up: 42.5 gives 43 and 300.5
    // gives 301. Satellite 25 is listed with its unknown values empty.
    const std::vector<std::string> gsv = {"GPGSV", "1",  "1",   "03", "05", "45", "120", "43",
                                          "12",    "10", "301", "30", "25", "",   "",    ""};
    EXPECT_EQ(got[3], gsv);
}

TEST(GpsdNmea, NoFixNoTimeGivesEmptyFields) {
    rx::ReceiverState s;
    std::string out;
    gpsd::write_gga(out, s, kNow);
    gpsd::write_rmc(out, s, kNow);
    gpsd::write_gsa(out, s, kNow);
    gpsd::write_gsv(out, s, kNow);
    const auto got = sentences(out);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0][1], "");  // time
    EXPECT_EQ(got[0][2], "");  // latitude
    EXPECT_EQ(got[0][6], "0"); // quality: invalid
    EXPECT_EQ(got[1][2], "V"); // RMC status: void
    EXPECT_EQ(got[2][2], "1"); // GSA: no fix
    // With no satellites one GSV still goes out, with a count of 00 and no satellite groups.
    EXPECT_EQ(got[3], (std::vector<std::string>{"GPGSV", "1", "1", "00"}));
}

TEST(GpsdNmea, SouthWestAndManySatellites) {
    rx::ReceiverState s = navigating();
    s.position.lat_deg = -33.999999999; // rounds up to a whole degree, never "60.000000"
    s.position.lon_deg = -151.25;
    s.satellites.list.clear();
    // Fourteen used satellites overflow both forms: GSA has twelve slots, and GSV, at four per
    // sentence, needs four sentences (4 + 4 + 4 + 2).
    for (int prn = 1; prn <= 14; ++prn)
        s.satellites.list.push_back(gpsd_test::sat(prn, 10.0 * prn, 5.0, 40.0f, true));
    std::string out;
    gpsd::write_gga(out, s, kNow);
    gpsd::write_gsa(out, s, kNow);
    gpsd::write_gsv(out, s, kNow);
    const auto got = sentences(out);
    ASSERT_EQ(got.size(), 6u); // GGA, GSA, four GSV
    EXPECT_EQ(got[0][2], "3400.000000");
    EXPECT_EQ(got[0][3], "S");
    EXPECT_EQ(got[0][4], "15115.000000");
    EXPECT_EQ(got[0][5], "W");
    // 18 fields are three leading ones, twelve slots and three DOPs; field 14 is therefore the
    // last slot, and satellites 13 and 14 are dropped.
    EXPECT_EQ(got[1].size(), 18u); // twelve slots, no more
    EXPECT_EQ(got[1][14], "12");
    EXPECT_EQ(got[5][1], "4");
    EXPECT_EQ(got[5][2], "4");
    EXPECT_EQ(got[5].size(), 4u + 2 * 4); // the last one holds satellites 13 and 14
}

TEST(GpsdNmea, DecimalPointUnderAnyLocale) {
    // A null locale only asks for the current name. It is copied at once because the next
    // setlocale() call may overwrite the returned text.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    std::string out;
    gpsd::write_gga(out, navigating(), kNow);
    // Restored before the check, so a failure cannot leave the comma locale to later tests. The
    // skip above needs no restore, as a failed setlocale() changes nothing.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_NE(out.find(",1.5,430.0,M,"), std::string::npos) << out;
}

} // namespace
