// korb_dump's exports on what a simulated receiver sends: CSV rows per fix and per satellite,
// GPX segments per run of fixes, and gpsd reports, each checked field by field.
#include "sim_capture.h"
#include "tools/dump_export.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using korb::dump::Export;
using korb::dump::ExportDecoder;
using Bytes = std::vector<std::uint8_t>;

// Decodes captures of a simulated receiver into the export forms and reads the text back field by
// field. Each capture goes through a new decoder in chunks, all into one string, which is then cut
// into lines and, for CSV, into columns. Expected dates and positions follow from the simulated
// start time and place, and some counts are checked by comparing one export with another.
Bytes capture(int seconds, double start_tow = 302400.0) {
    return korb::test::sim_capture(seconds, start_tow);
}

// The last chunk may be shorter: 10000 bytes go in as 4096, 4096 and 1808. The chunk size must not
// be 0, or the loop would not advance. Only finish tells the decoder that the input is over, so it
// comes once, after the last feed.
std::string run(Export kind, const Bytes& bytes, std::size_t chunk = 4096) {
    ExportDecoder d(kind, "cap.krb");
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += chunk)
        d.feed({bytes.data() + i, std::min(chunk, bytes.size() - i)}, out);
    d.finish(out);
    return out;
}

// Keeps empty fields, so "a,,b" gives three parts and n separators always give n + 1. The column
// counts below depend on this, since a missing value is an empty column.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> v;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            v.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    v.push_back(cur);
    return v;
}

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);)
        v.push_back(l);
    return v;
}

TEST(DumpExport, CsvHasOneRowPerFixWithItsUtcTime) {
    const Bytes cap = capture(20);
    const std::string csv = run(Export::Csv, cap);
    // Chunks of 7 bytes cut the stream at places unrelated to its frames.
    EXPECT_EQ(csv, run(Export::Csv, cap, 7)); // however the bytes arrive
    const auto rows = lines(csv);
    ASSERT_GT(rows.size(), 10u);
    EXPECT_EQ(rows[0], "time,lat,lon,alt_hae,ecef_x,ecef_y,ecef_z,vel_east,vel_north,vel_up,"
                       "mode,satellites,pdop,hdop,vdop,clock_bias_ns,bias_rate_ppb");
    std::string last_time;
    std::size_t timed = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto c = split(rows[i], ',');
        ASSERT_EQ(c.size(), 17u) << rows[i];
        // A fix before the receiver's time is known has an empty time. GPS week 2345, time
        // of week 302400 + s, less 18 s: 2024-12-18 from 12:00 on.
        if (!c[0].empty()) {
            ++timed;
            EXPECT_EQ(c[0].substr(0, 11), "2024-12-18T") << rows[i];
            EXPECT_EQ(c[0].size(), 24u) << rows[i];
            // Times of one fixed length and form sort as text in the order of time, so comparing
            // strings is enough. Equal times are allowed.
            EXPECT_GE(c[0], last_time);
            last_time = c[0];
        }
        EXPECT_NEAR(std::stod(c[1]), 47.3769, 1e-3) << rows[i];
        EXPECT_NEAR(std::stod(c[2]), 8.5417, 1e-3) << rows[i];
        EXPECT_NEAR(std::stod(c[3]), 430, 30) << rows[i];
        // The joined text is empty only if all three columns are.
        EXPECT_EQ(c[4] + c[5] + c[6], "") << "an LLA report carries no ECEF";
        if (!c[0].empty()) {
            EXPECT_TRUE(c[10] == "2" || c[10] == "3") << rows[i];
        }
    }
    // At most three fixes may lack a time: with 20 fixes, at least 17 must have one.
    EXPECT_GE(timed + 3, rows.size() - 1);
    EXPECT_EQ(rows.back().find("nan"), std::string::npos);
}

TEST(DumpExport, SatelliteRowsPerSecondInPrnOrder) {
    const auto rows = lines(run(Export::CsvSatellites, capture(15)));
    ASSERT_GT(rows.size(), 20u);
    EXPECT_EQ(rows[0], "time,prn,azimuth,elevation,level,used");
    std::string time;
    int prn = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto c = split(rows[i], ',');
        ASSERT_EQ(c.size(), 6u) << rows[i];
        // A new time starts a new group. Within a group each number must exceed the last, which
        // rules out duplicates as well as disorder.
        if (c[0] != time) {
            time = c[0];
            prn = 0;
        }
        EXPECT_GT(std::stoi(c[1]), prn) << rows[i];
        prn = std::stoi(c[1]);
        EXPECT_TRUE(c[5] == "0" || c[5] == "1") << rows[i];
        if (!c[3].empty()) {
            EXPECT_GE(std::stod(c[3]), -90);
            EXPECT_LE(std::stod(c[3]), 90);
        }
    }
}

TEST(DumpExport, GpxSegmentsFollowTheRunsOfFixes) {
    // Two recordings one after the other with a gap: two segments.
    Bytes cap = capture(12);
    // The second recording starts 600 s after the first, which lasts only 12 s, and this gap is
    // what must split the track.
    const Bytes later = capture(12, 303000.0);
    cap.insert(cap.end(), later.begin(), later.end());
    const std::string gpx = run(Export::Gpx, cap);
    EXPECT_EQ(gpx.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\"", 0), 0u);
    EXPECT_EQ(gpx.substr(gpx.size() - 14), "</trk>\n</gpx>\n");
    std::size_t segs = 0, points = 0;
    for (std::size_t at = 0; (at = gpx.find("<trkseg>", at)) != std::string::npos; ++at)
        ++segs;
    for (std::size_t at = 0; (at = gpx.find("<trkpt ", at)) != std::string::npos; ++at)
        ++points;
    EXPECT_EQ(segs, 2u) << gpx;
    // Each fix gives one point and one CSV row; the 1 stands for the CSV header.
    EXPECT_EQ(points + 1, lines(run(Export::Csv, cap)).size());
    EXPECT_NE(gpx.find("<time>2024-12-18T"), std::string::npos);
}

TEST(DumpExport, GpsdReportsParseAndSkyComesOncePerSecond) {
    const auto out = lines(run(Export::Gpsd, capture(15)));
    ASSERT_FALSE(out.empty());
    std::size_t tpv = 0, sky = 0;
    std::set<std::string> sky_times;
    for (const auto& l : out) {
        const auto j = nlohmann::json::parse(l); // throws on a malformed line
        EXPECT_EQ(j.at("device"), "cap.krb");
        if (j.at("class") == "TPV") {
            ++tpv;
            if (j.contains("lat")) {
                EXPECT_NEAR(j.at("lat").get<double>(), 47.3769, 1e-3);
            }
        } else if (j.at("class") == "SKY") {
            ++sky;
            if (j.contains("time")) {
                // insert reports false for a time already in the set, so a second SKY report for
                // the same time fails here.
                EXPECT_TRUE(sky_times.insert(j.at("time").get<std::string>()).second) << l;
            }
        } else {
            ADD_FAILURE() << l;
        }
    }
    EXPECT_GT(tpv, 5u);
    EXPECT_GT(sky, 5u);
}

} // namespace
