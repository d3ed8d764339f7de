// korb_dump's core: the committed capture decodes to its committed expected lines, however the
// bytes are chunked; every line is valid JSON, for any input.
#include "json_check.h"
#include "tools/dump_core.h"

#include "korb/k_codec.h"
#include "korb/k_frame.h"
#include "korb/k_report_table.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <unistd.h>

namespace {

using korb::dump::Format;
using korb::test::JsonCheck;

// Byte streams go through a StreamDecoder in pieces of a chosen size, single packets straight
// through write_packet, and the resulting lines are compared with a stored file, literal strings
// or what std::to_chars prints. dump and lines do the common work: one feeds and finishes a
// decoder, the other splits its output so that tests can look at single lines. JSON lines also go
// through JsonCheck, without their newline. The random tests use fixed seeds, except the
// valid-JSON one, which draws a new seed on each run unless the environment gives one.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A chunk of 0 is only possible with empty input, since the loop would not advance otherwise. The
// last piece is shortened to what is left: 10 bytes with chunk 7 are fed as 7 and 3.
std::string dump(std::string_view bytes, Format format, std::size_t chunk) {
    korb::dump::StreamDecoder d(format);
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += chunk) {
        const auto n = std::min(chunk, bytes.size() - i);
        d.feed({reinterpret_cast<const std::uint8_t*>(bytes.data()) + i, n}, out);
    }
    // A frame still incomplete here gets its truncated line from finish, so without this call a
    // cut at the end would go unnoticed.
    d.finish(out);
    return out;
}

// A final newline adds no empty element: "a\nb\n" gives two lines and an empty string gives none,
// so counts and back() refer to real output lines.
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);)
        v.push_back(l);
    return v;
}

// Shows what differs the way a reviewer reads it.
std::string diff_against(const std::string& expected_path, const std::string& actual) {
    // The process id keeps test processes that run at the same time from overwriting each other's
    // output.
    const std::string actual_path =
        ::testing::TempDir() + "sample.krb." + std::to_string(::getpid()) + ".actual.jsonl";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before diff reads it.
    std::ofstream(actual_path, std::ios::binary) << actual;
    const std::string cmd = "diff -u '" + expected_path + "' '" + actual_path + "' 2>&1";
    std::string out;
    // If the command cannot be started, out stays empty and the message holds only the hint below.
    if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        ::pclose(p);
    }
    return out + "\n(scripts/regen-fixtures rewrites the expected file on purpose)";
}

const std::string kData = KORB_TEST_DATA;

TEST(Dump, FixtureMatchesExpectedLines) {
    const std::string capture = read_file(kData + "/sample.krb");
    const std::string expected_path = kData + "/sample.krb.jsonl";
    const std::string expected = read_file(expected_path);
    // read_file returns an empty string for a file it cannot open, so these checks stop a missing
    // fixture from passing as empty input with empty output.
    ASSERT_FALSE(capture.empty());
    ASSERT_FALSE(expected.empty());
    // One piece, single bytes, then sevens: the last two split frames at many different places, so
    // decoder state has to carry over between feeds.
    for (std::size_t chunk : {capture.size(), std::size_t{1}, std::size_t{7}}) {
        const std::string actual = dump(capture, Format::Json, chunk);
        // ASSERT_TRUE on the comparison keeps gtest from printing both long strings. The streamed
        // message, and with it the diff run, is evaluated only when the comparison fails.
        ASSERT_TRUE(actual == expected) << "chunk " << chunk << "\n"
                                        << diff_against(expected_path, actual);
    }
    for (const auto& l : lines(expected))
        EXPECT_TRUE(JsonCheck::line(l)) << l;
}

// Every cut of a frame at the end of the input, however chunked, ends with one line naming
// where the cut frame starts and what of it arrived; the lines before stay as they were.
TEST(Dump, CutFinalFrameIsReported) {
    // 0x46 with a stuffed DLE in its data, after some text.
    const std::string frame = "\x10\x46\x10\x10\x02\x10\x03";
    // Three bytes, so the frame starts at offset 3, the number expected in the truncated line.
    const std::string head = "ab\n";
    const std::string before = dump(head, Format::Json, 64);
    for (std::size_t cut = 1; cut < frame.size(); ++cut) {
        // Cuts run from 1 to 6 of the frame's 7 bytes. The expected hex is the raw input with its
        // stuffing kept: cut 4 gives 10461010.
        const std::string input = head + frame.substr(0, cut);
        std::string hex;
        for (std::size_t i = 0; i < cut; ++i) {
            static const char* const kDigits = "0123456789ABCDEF";
            // The cast matters where char is signed: a byte of 0x80 or more would shift to a
            // negative index.
            hex += kDigits[static_cast<unsigned char>(frame[i]) >> 4];
            hex += kDigits[frame[i] & 0x0F];
        }
        for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, input.size()}) {
            EXPECT_EQ(dump(input, Format::Json, chunk),
                      before + "{\"truncated\":3,\"hex\":\"" + hex + "\"}\n")
                << "cut " << cut << " chunk " << chunk;
        }
        const auto text = lines(dump(input, Format::Text, input.size()));
        // One line for the text before the frame and one for the cut. Every cut begins with the
        // DLE, so the prefix checked next holds for all of them.
        ASSERT_EQ(text.size(), 2u);
        EXPECT_EQ(text[1].rfind("truncated at 3: 10", 0), 0u) << text[1];
        EXPECT_TRUE(JsonCheck::line(lines(dump(input, Format::Json, 1)).back()));
    }
    // A whole frame is no cut, and a decoder starts each stream afresh.
    korb::dump::StreamDecoder d(Format::Json);
    std::string out;
    const auto bytes = reinterpret_cast<const std::uint8_t*>(frame.data());
    // Three bytes end just after a DLE inside the data. If finish kept that state, the DLE that
    // opens the next frame would be taken as the second half of a pair.
    d.feed({bytes, 3}, out);
    d.finish(out);
    out.clear();
    d.feed({bytes, frame.size()}, out);
    d.finish(out);
    // rfind with position 0 matches only at the start, so the whole frame must give the first line
    // after the restart.
    EXPECT_EQ(out.rfind("{\"id\":\"0x46\"", 0), 0u) << out;
    EXPECT_EQ(out.find("truncated"), std::string::npos) << out;
}

TEST(Dump, TextFormShowsTheSamePackets) {
    const std::string capture = read_file(kData + "/sample.krb");
    const auto json = lines(dump(capture, Format::Json, capture.size()));
    const auto text = lines(dump(capture, Format::Text, capture.size()));
    // Equal counts mean that both formats write the same number of lines for the capture.
    ASSERT_EQ(text.size(), json.size());
    EXPECT_EQ(text[1], "0x41 len=10 rpt_0x41: time_of_week=302400.5 UTC_offset=18 week_num=2000");
    // The same report with 9 data bytes, one fewer than the line above, is rejected, and its bytes
    // are shown instead of fields.
    EXPECT_EQ(text[2], "0x41 len=9 rpt_0x41: rejected: 3F 80 00 00 00 01 3F 80 00");
    EXPECT_EQ(text[text.size() - 2], "0x99 len=3: no decoder: 01 02 03");
    // The capture ends in an unfinished frame of three bytes, so its start is the file size minus
    // 3.
    EXPECT_EQ(text.back(), "truncated at " + std::to_string(capture.size() - 3) + ": 10 41 00");
}

TEST(Dump, ValuesSurviveAndNonFiniteStaysValid) {
    korb::KORBPKT p;
    p.code = 0x84; // doubles, then a single
    p.len = 36;
    // 0.1 has no exact binary form and 1e300 is beyond the range of a single, so a detour through
    // float would show. JSON has no literal for infinities or NaN, which is why those are expected
    // as quoted strings.
    const double vals[4] = {0.1, -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(), 1e300};
    for (int i = 0; i < 4; ++i)
        korb::monitor::bPutDouble(vals[i], p.buf.data() + 8 * i);
    // Four doubles take bytes 0 to 31, so the single starts at 32 and ends the 36-byte packet.
    korb::monitor::bPutFloat(std::numeric_limits<float>::infinity(), p.buf.data() + 32);
    std::string out;
    korb::dump::write_packet(p, Format::Json, out);
    EXPECT_EQ(out, "{\"id\":\"0x84\",\"len\":36,\"op\":\"rpt_0x84\",\"result\":0,\"fields\":{"
                   "\"lat\":0.1,\"lon\":\"-Infinity\",\"alt\":\"NaN\","
                   "\"clock_bias\":1e+300,\"time_of_fix\":\"Infinity\"}}\n");
    EXPECT_TRUE(JsonCheck::line(out.substr(0, out.size() - 1)));

    // A single gets its own shortest digits, not those of the double it widens to.
    p.code = 0x4D;
    p.len = 4;
    korb::monitor::bPutFloat(0.3f, p.buf.data());
    out.clear();
    korb::dump::write_packet(p, Format::Json, out);
    // The closing brace is part of the search, so extra digits fail: 0.3f widened to double would
    // print as 0.30000001192092896.
    EXPECT_NE(out.find("\"osc_offset\":0.3}"), std::string::npos) << out;
}

// The printed digits are the shortest that read back as the same value, whichever path the
// value takes (whole numbers go through the integer path).
TEST(Dump, NumbersAreTheShortestThatReadBack) {
    // A fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    // Edge cases for the choice of notation and for precision. 100000 is shortest as 1e+05 while
    // 302400 stays plain; 16777216 and 9007199254740992 are 2^24 and 2^53, where singles and
    // doubles stop holding every whole number; 99999999999999984 is the double just below 1e17 and
    // 999999936 the single just below 1e9.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  302400.0,
                                  100000.0,
                                  1e6,
                                  -2e5,
                                  12345,
                                  1e9,
                                  1e17,
                                  -1e17,
                                  99999999999999984.0,
                                  0.3,
                                  1e-30,
                                  5e-324,
                                  1.5e38,
                                  16777216,
                                  9007199254740992.0,
                                  999999936.0};
    for (int i = 0; i < 2000; ++i) {
        // The cast comes before the subtraction so that the exponent can be negative. It runs from
        // -60 to 59, which spreads the values over many magnitudes.
        const double mag = std::ldexp(1.0, static_cast<int>(rng() % 120) - 60);
        const double v = (static_cast<double>(rng()) / 4294967296.0 - 0.5) * mag;
        values.push_back(v);
        values.push_back(std::round(v));
        // Multiples of 100000 end in zeros, where the exponent form may be the shorter one.
        values.push_back(std::round(v / 1e5) * 1e5);
    }
    for (double v : values) {
        for (const bool single : {true, false}) {
            korb::KORBPKT p;
            std::string key;
            char want[64];
            std::to_chars_result r{};
            if (single) {
                p.code = 0x4D;
                p.len = 4;
                korb::monitor::bPutFloat(static_cast<float>(v), p.buf.data());
                key = "\"osc_offset\":";
                r = std::to_chars(want, want + sizeof want, static_cast<float>(v));
            } else {
                p.code = 0x84;
                p.len = 36;
                korb::monitor::bPutDouble(v, p.buf.data());
                key = "{\"lat\":";
                r = std::to_chars(want, want + sizeof want, v);
            }
            std::string out;
            korb::dump::write_packet(p, Format::Json, out);
            const auto at = out.find(key);
            ASSERT_NE(at, std::string::npos) << out;
            // The number ends at a comma when more fields follow, as after lat, or at the closing
            // brace when it is the last, as with osc_offset.
            const std::string text =
                out.substr(at + key.size(), out.find_first_of(",}", at) - at - key.size());
            // to_chars writes no terminating zero, so r.ptr marks the end. This text comparison
            // also checks the sign of -0.0, which the numeric comparisons below cannot, because
            // -0.0 equals 0.0.
            EXPECT_EQ(text, std::string(want, r.ptr)) << v << (single ? " single" : " double");
            if (single)
                EXPECT_EQ(std::strtof(text.c_str(), nullptr), static_cast<float>(v)) << text;
            else
                EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
        }
    }
}

TEST(Dump, TextOutsidePacketsIsEscaped) {
    std::string all;
    for (int c = 1; c < 256; ++c)
        if (c != korb::DLE && c != '\n')
            all.push_back(static_cast<char>(c));
    std::string out;
    korb::dump::write_text(all, Format::Json, out);
    ASSERT_EQ(out.back(), '\n');
    out.pop_back();
    EXPECT_TRUE(JsonCheck::line(out)) << out;
    EXPECT_NE(out.find("\\u0001"), std::string::npos);
    // The bytes stand in ascending order, so each search includes the neighbours: the quote is
    // followed by # and $, the backslash by ]. Byte 0xFF comes last, directly before the closing
    // quote and brace, and must be escaped because alone it is not valid UTF-8.
    EXPECT_NE(out.find("\\\"#$"), std::string::npos);
    EXPECT_NE(out.find("\\\\]"), std::string::npos);
    EXPECT_NE(out.find("\\u00FF\"}"), std::string::npos);
    EXPECT_NE(out.find("\\r"), std::string::npos);
}

// Hostile input: random bytes with many DLE/ETX pairs and identifiers of decoded reports.
TEST(Dump, AnyInputGivesValidJsonLines) {
    std::uint32_t seed = std::random_device{}();
    // Setting the variable to a printed seed repeats that run. Base 0 accepts decimal as well as
    // 0x notation.
    if (const char* s = std::getenv("KORB_TEST_SEED"))
        seed = static_cast<std::uint32_t>(std::strtoul(s, nullptr, 0));
    std::printf("KORB_TEST_SEED=%u\n", seed);
    std::mt19937 rng(seed);
    const std::uint8_t ids[] = {0x41, 0x47, 0x4A, 0x57, 0x6D, 0x6F, 0x84, 0x8F, 0x99};
    std::string bytes;
    for (int i = 0; i < 200000; ++i) {
        // About one step in 16 writes a DLE with an identifier and one in 16 a DLE ETX pair; the
        // rest add one random byte, which may itself be a DLE.
        const auto r = rng() % 16;
        if (r == 0) {
            bytes.push_back(static_cast<char>(korb::DLE));
            bytes.push_back(static_cast<char>(ids[rng() % sizeof ids]));
        } else if (r == 1) {
            bytes.push_back(static_cast<char>(korb::DLE));
            bytes.push_back(static_cast<char>(korb::ETX));
        } else {
            bytes.push_back(static_cast<char>(rng()));
        }
    }
    for (Format f : {Format::Json, Format::Text}) {
        const std::string out = dump(bytes, f, 4096);
        ASSERT_FALSE(out.empty());
        // Text output only has to be non-empty; the JSON check applies to the other format.
        if (f != Format::Json)
            continue;
        for (const auto& l : lines(out))
            ASSERT_TRUE(JsonCheck::line(l)) << l;
    }
}

// The line sinks take fields two ways: from decoders given the sink's own type (the names as
// constants) and through the FieldSink interface. For every row, at the lengths its rule
// allows, with data that each parse operation accepts now and then, both give the same lines.
TEST(Dump, EveryRowGivesTheSameLinesThroughFieldSink) {
    std::mt19937 rng(4711);
    // The row must be a reference into the table, because its address is compared with
    // find_report's result below.
    for (const korb::ReportRow& row : korb::report_table()) {
        int accepted = 0;
        // The shortest and longest lengths are tried for every row. Range and Any rules add up to
        // 64 lengths counted from the minimum, which keeps wide ranges affordable; repeated
        // lengths only mean more tries.
        std::vector<int> lengths = {row.length.min, row.length.max};
        if (row.length.kind == korb::LengthRule::Range || row.length.kind == korb::LengthRule::Any)
            for (int n = row.length.min; n <= row.length.max && n < row.length.min + 64; ++n)
                lengths.push_back(n);
        for (const int len : lengths) {
            for (int variant = 0; variant < 48; ++variant) {
                korb::KORBPKT p;
                p.code = row.code;
                p.status = korb::ParseComplete;
                p.len = static_cast<std::int16_t>(len);
                // Random bytes, small values (counts and modes in range) and a length field
                // that agrees with the length.
                for (auto& b : p.buf)
                    b = static_cast<std::uint8_t>(variant % 3 == 0 ? rng() : rng() % 8);
                if (variant % 4 == 3 && len > 3) {
                    // High byte first: a length of 300 stores 299 as 01 2B.
                    p.buf[2] = static_cast<std::uint8_t>((len - 1) >> 8);
                    p.buf[3] = static_cast<std::uint8_t>(len - 1);
                }
                // Written after the fill, which would otherwise overwrite it.
                if (row.subcode != korb::kNoSubcode)
                    p.buf[0] = static_cast<std::uint8_t>(row.subcode);
                // Another row may match this code, data and length; such a packet says nothing
                // about the row under test.
                if (korb::find_report(p) != &row)
                    continue;
                for (Format f : {Format::Json, Format::Text}) {
                    std::string direct, through;
                    korb::dump::write_packet(p, f, direct);
                    korb::dump::write_packet_through_field_sink(p, f, through);
                    ASSERT_EQ(direct, through) << row.name << " len " << len;
                }
                std::string line;
                korb::dump::write_packet(p, Format::Json, line);
                accepted += line.find("\"result\":0") != std::string::npos;
            }
        }
        // Without an accepted packet, the comparisons would have covered only rejections and no
        // decoded fields.
        EXPECT_GT(accepted, 0) << row.name << " never decoded";
    }
}

} // namespace
