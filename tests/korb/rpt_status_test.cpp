// Receiver status, health and satellite reports: bytes in, decoded values out; the count and
// length tests of the variable-length reports; the code tables.
#include "korb/k_rpt_status.h"
#include "korb/k_tables_status.h"
#include "report_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace korb {
// GoogleTest finds this printer by the namespace of its argument, so it has to stay in korb with
// the struct. It serves the comparison of whole blocks in the measurement tests. The casts make
// byte fields print as numbers, not characters.
void PrintTo(const cph1_datablock_struct& b, std::ostream* os) {
    *os << "{prn " << int(b.prn) << " flags " << int(b.flagbyte) << " reserved " << int(b.reserved)
        << " elev " << int(b.elev) << " azim " << b.azim << " signal " << int(b.signal_strength)
        << " pr " << b.pseudorange << " cph " << b.carrier_phase << " doppler " << b.Doppler << "}";
}
} // namespace korb

namespace {

using korb::KORBPKT;
using korb::test::Bytes;
using korb::test::decode;
using korb::test::packet;

using Case = korb::test::DecodeCase;

class StatusDecode : public ::testing::TestWithParam<Case> {};

TEST_P(StatusDecode, FieldsInOutputOrder) {
    korb::test::check_decode(GetParam());
}

// A count byte, then five bytes per entry: PRN k + 1 and a level that rises by 0.5 from 40. Three
// entries make 1 + 3 * 5 = 16 bytes.
Bytes snr_entries(int count) {
    Bytes b;
    b.u8(static_cast<unsigned>(count));
    for (int k = 0; k < count; ++k)
        b.u8(static_cast<unsigned>(k + 1)).f32(40.0f + 0.5f * static_cast<float>(k));
    return b;
}

// The mode byte and four singles take 17 bytes, and one byte per satellite follows. The satellite
// count sits in the top four bits of mode, apart from list, so a caller can make the two disagree.
Bytes selection(unsigned mode, std::size_t list) {
    Bytes b;
    b.u8(mode).f32(1.5f).f32(0.75f).f32(1.25f).f32(0.5f);
    for (std::size_t k = 0; k < list; ++k)
        b.u8(k == 1 ? 0xEE : static_cast<unsigned>(3 + k)); // 0xEE: satellite 18 not in use
    return b;
}

// Rows follow the order label, packet id, data, report name, result and output string. Mode byte
// 0x64 splits into count 6, manual 0 and dimension 4; 0x2B into count 2, manual 8 and dimension 3.
// The byte 0xEE in the satellite list reads as -18 because the list is signed. For 0x47 a count of
// 0 is a valid report of one byte, while no data at all is rejected for want of a count.
INSTANTIATE_TEST_SUITE_P(
    Reports, StatusDecode,
    ::testing::Values(
        Case{"version", 0x45, Bytes{}.raw({3, 12, 21, 4, 4, 1, 5, 20, 3, 4}).v, "rpt_0x45", 0,
             "major_nav_version=3 minor_nav_version=12 nav_day=21 nav_month=4 nav_year=4 "
             "major_dsp_version=1 minor_dsp_version=5 dsp_day=20 dsp_month=3 dsp_year=4"},
        Case{"health", 0x46, Bytes{}.raw({0x00, 0x31}).v, "rpt_0x46", 0,
             "status_code=0 error_code=49"},
        Case{"snr_3", 0x47, snr_entries(3).v, "rpt_0x47", 0,
             "nsvs=3 sv_prn=[1 2 3] snr=[40 40.5 41]"},
        Case{"snr_3_short", 0x47,
             [] {
                 // Drops the last byte, so 15 bytes are left where a count of 3 calls for 16.
                 auto v = snr_entries(3).v;
                 v.pop_back();
                 return v;
             }(),
             "rpt_0x47", 1, ""},
        Case{"snr_0", 0x47, snr_entries(0).v, "rpt_0x47", 0, "nsvs=0 sv_prn=[] snr=[]"},
        Case{"snr_empty", 0x47, {}, "rpt_0x47", 1, ""},
        Case{"id_status", 0x4B, Bytes{}.raw({90, 0x0A, 0x01}).v, "rpt_0x4B", 0,
             "machine_id=90 status_1=10 status_2=1"},
        Case{"osc", 0x4D, Bytes{}.f32(-1575.42f).v, "rpt_0x4D", 0, "osc_offset=-1575.42004"},
        Case{"time_set", 0x4E, Bytes{}.u8('Y').v, "rpt_0x4E", 0, "response=89"},
        Case{"raw_msmt", 0x5A,
             Bytes{}.u8(14).f32(512.0f).f32(42.5f).f32(1023.25f).f32(-1250.5f).f64(302400.125).v,
             "rpt_0x5A", 0,
             "sv_prn=14 sample_length=512 signal_level=42.5 code_phase=1023.25 Doppler=-1250.5 "
             "time_of_fix=302400.125"},
        // Outputs reorder the wire: the three bytes come before the singles.
        Case{"eph_status", 0x5B,
             Bytes{}.u8(7).f32(302000.0f).u8(0x3F).u8(0x4C).f32(309600.0f).u8(1).f32(2.5f).v,
             "rpt_0x5B", 0,
             "sv_prn=7 sv_health=63 sv_iode=76 fit_interval_flag=1 time_of_collection=302000 "
             "time_of_eph=309600 sv_accy=2.5"},
        Case{"tracking", 0x5C,
             Bytes{}
                 .raw({14, 0x2B, 2, 1})
                 .f32(42.0f)
                 .f32(302398.5f)
                 .f32(0.75f)
                 .f32(3.0f)
                 .raw({1, 0, 1, 0})
                 .v,
             "rpt_0x5C", 0,
             "sv_prn=14 slot=4 chan=6 acq_flag=2 eph_flag=1 signal_level=42 "
             "time_of_last_msmt=302398.5 elev=0.75 azim=3 old_msmt_flag=1 integer_msec_flag=0 "
             "bad_data_flag=1 data_collect_flag=0"},
        Case{"selection", 0x6D, selection(0x64, 6).v, "rpt_0x6D", 0,
             "manual_mode=0 nsvs=6 ndim=4 sv_prn=[3 -18 5 6 7 8] pdop=1.5 hdop=0.75 vdop=1.25 "
             "tdop=0.5"},
        Case{"selection_manual", 0x6D, selection(0x2B, 2).v, "rpt_0x6D", 0,
             "manual_mode=8 nsvs=2 ndim=3 sv_prn=[3 -18] pdop=1.5 hdop=0.75 vdop=1.25 "
             "tdop=0.5"},
        Case{"selection_short", 0x6D, selection(0x64, 5).v, "rpt_0x6D", 1, ""},
        Case{"selection_13", 0x6D, selection(0xD4, 13).v, "rpt_0x6D", 1, ""},
        Case{"dgps_mode", 0x82, Bytes{}.u8(2).v, "rpt_0x82", 0, "diff_mode=2"},
        Case{"dgps_status", 0x85,
             Bytes{}
                 .raw({14, 3, 0, 1, 0x4C, 0x4D})
                 .f32(302390.0f)
                 .f32(-2.5f)
                 .f32(0.0625f)
                 .f32(0.0f)
                 .v,
             "rpt_0x85", 0,
             "sv_prn=14 summary_status=3 station_health=0 SV_UDRE_parm=1 iode1=76 iode2=77 "
             "z_cnt_tow=302390 range_corr=-2.5 range_rate_corr=0.0625 delta_range_corr=0"},
        Case{"msmt_other_subcode", 0x6F, Bytes{}.raw({2, 0}).v, nullptr, 0, ""}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.label); });

TEST(StatusReports, SnrAtMostFiftyOneEntries) {
    // 51 entries take 1 + 51 * 5 = 256 bytes.
    const auto d = decode(packet(0x47, snr_entries(51).v));
    EXPECT_EQ(d.result, 0);
    EXPECT_NE(d.fields.find("snr=[40 40.5"), std::string::npos);
    // The closing bracket ties the value 65 to the end of the list, which shows that the last
    // entry was decoded and nothing follows it.
    EXPECT_NE(d.fields.find(" 65]"), std::string::npos) << d.fields; // entry 50: 40 + 25
}

TEST(StatusReports, TrackingChannelCode) {
    // Code 0x00 gives channel 1 and slot 1, so both outputs count from one and not from zero.
    struct {
        std::uint8_t code, chan, slot;
    } cases[] = {{0x2B, 6, 4}, {0x80, 2, 1}, {0x00, 1, 1}, {0x7F, 16, 8}, {0xFF, 32, 8}};
    for (const auto& c : cases) {
        Bytes b;
        // 2 + 22 makes the 24 bytes the report accepts; the zeros stand for fields this test does
        // not look at.
        b.u8(1).u8(c.code).zeros(22);
        std::uint8_t prn, slot = 0, chan = 0, acq, eph, old, msec, bad, coll;
        float level, t, elev, azim;
        ASSERT_EQ(korb::rpt_0x5C(packet(0x5C, b.v), prn, slot, chan, acq, eph, level, t, elev, azim,
                                 old, msec, bad, coll),
                  0);
        EXPECT_EQ(chan, c.chan) << int(c.code);
        EXPECT_EQ(slot, c.slot) << int(c.code);
    }
}

struct Selection {
    // Markers that the selections used here do not decode to, so a store by a rejected call shows.
    std::uint8_t manual = 0xEE, nsvs = 0xEE, ndim = 0xEE;
    // Signed entries, as a satellite that is not in use comes out with a negative number.
    std::array<std::int8_t, 12> prn{};
    float pdop = -1, hdop = -1, vdop = -1, tdop = -1;

    int run(const KORBPKT& p) {
        return korb::rpt_0x6D(p, manual, nsvs, ndim, prn, pdop, hdop, vdop, tdop);
    }
    // Leaves out nsvs, which is stored before the tests and so changes even when the packet is
    // rejected.
    bool rest_untouched() const {
        return manual == 0xEE && ndim == 0xEE && pdop == -1 && tdop == -1 && prn[0] == 0;
    }
};

// 0x6D writes nsvs before its tests and nothing else when it rejects.
TEST(StatusReports, SelectionWritesCountBeforeRejecting) {
    struct {
        unsigned mode;
        std::size_t list;
        std::uint8_t nsvs;
    } cases[] = {{0x64, 5, 6}, {0x64, 7, 6}, {0xD4, 13, 13}, {0xF4, 15, 15}, {0x14, 0, 1}};
    // The first two cases list one satellite too few and one too many for a count of 6. Counts 13
    // and 15 come with lists that match, so it is the limit of 12, the size of the array, that
    // rejects them. The last has a count of 1 and no list.
    for (const auto& c : cases) {
        Selection s;
        EXPECT_EQ(s.run(packet(0x6D, selection(c.mode, c.list).v)), 1) << c.mode;
        EXPECT_EQ(s.nsvs, c.nsvs) << c.mode;
        EXPECT_TRUE(s.rest_untouched()) << c.mode;
    }
    // No mode byte: nothing to take nsvs from.
    Selection s;
    // An empty packet has no mode byte, so here even nsvs keeps its marker.
    EXPECT_EQ(s.run(packet(0x6D, {})), 1);
    EXPECT_EQ(s.nsvs, 0xEE);
    EXPECT_TRUE(s.rest_untouched());
}

// ---- 0x6F-01 ---------------------------------------------------------------------------------

Bytes block(unsigned prn) {
    Bytes b;
    // One block is 27 bytes: four single bytes, a two-byte azimuth, the signal byte, two doubles
    // and a single. The elevation byte 0xD3 is 211, which reads as 211 - 256 = -45 when signed.
    b.u8(prn).u8(0x80).u8(0x11).u8(0xD3).i16(-90).u8(160).f64(2.1e7).f64(-1.5e8).f32(-1250.5f);
    return b;
}

// A full measurement packet with n blocks; `length` is set to match unless overridden.
std::vector<std::uint8_t> measurement(unsigned n, int length = -1, unsigned numsvs = 99) {
    Bytes b;
    // The fixed part is 21 bytes. The length at offsets 2 and 3 is zero for now, as it is known
    // once the blocks are in. A numsvs of 99 means to use n; another value lets the count disagree
    // with the blocks.
    b.u8(1).u8(0x0A).i16(0).f64(302400000.0).f64(0.125).u8(numsvs == 99 ? n : numsvs);
    for (unsigned k = 0; k < n; ++k) {
        // PRNs start at 10, so the blocks can be told apart after decoding.
        const auto blk = block(10 + k).v;
        b.v.insert(b.v.end(), blk.begin(), blk.end());
    }
    // The trailer is a two-byte checksum and the postamble, which brings a packet without blocks
    // to 24 bytes.
    b.i16(0xBEEF).u8(0x0B);
    // The length counts the packet less one byte: 23 without blocks and 50 with one. A caller may
    // pass a wrong value on purpose.
    const int l = length >= 0 ? length : static_cast<int>(b.v.size()) - 1;
    // High byte first, the order in which the report reads the length.
    b.v[2] = static_cast<std::uint8_t>(l >> 8);
    b.v[3] = static_cast<std::uint8_t>(l);
    return b.v;
}

TEST(Measurement, DecodesEveryBlockAndTheTrailer) {
    korb::cph1_msg_struct m;
    // Three blocks are within the array but the packet has two, so the marker shows whether the
    // loop stops at numsvs.
    m.db[2].prn = 77; // beyond numsvs: left as it was
    ASSERT_EQ(korb::rpt_0x6F01(packet(0x6F, measurement(2)), m), 0);
    EXPECT_EQ(m.subcode, 1);
    EXPECT_EQ(m.preamble, 0x0A);
    EXPECT_EQ(m.length, 21 + 2 * 27 + 3 - 1);
    EXPECT_EQ(m.receive_time, 302400000.0);
    EXPECT_EQ(m.clock_offset, 0.125);
    EXPECT_EQ(m.numsvs, 2);
    const korb::cph1_datablock_struct want{10, 0x80, 0x11, -45, -90, 160, 2.1e7, -1.5e8, -1250.5f};
    // Compares the whole block at once, so a field read from the wrong offset fails here.
    EXPECT_EQ(m.db[0], want);
    EXPECT_EQ(m.db[1].prn, 11);
    EXPECT_EQ(m.db[2].prn, 77);
    EXPECT_EQ(m.checksum, 0xBEEF);
    EXPECT_EQ(m.postamble, 0x0B);

    // Runs on the used struct, so numsvs has to go from 2 to 0 and cannot pass by its starting
    // value.
    ASSERT_EQ(korb::rpt_0x6F01(packet(0x6F, measurement(0)), m), 0);
    EXPECT_EQ(m.numsvs, 0);
    EXPECT_EQ(m.length, 23);
}

TEST(Measurement, RejectionsWriteAtMostTheLength) {
    // Each case fails one test. Fewer than 24 bytes are rejected before the length is stored. From
    // there on the length is stored first and compared afterwards, so the 60 of a 51-byte packet
    // still reaches the struct. Count 13 has a matching length and fails on the limit of 12. Two
    // blocks need 78 bytes, where the packet has 51.
    struct {
        const char* label;
        std::vector<std::uint8_t> data;
        int written_length; // -1: length untouched
    } cases[] = {
        {"shorter than the fixed part", {1, 0x0A, 0, 1}, -1},
        {"23 bytes", std::vector<std::uint8_t>(23, 0), -1},
        {"length does not match", measurement(1, 60), 60},
        {"numsvs above 12", measurement(8, -1, 13), 21 + 8 * 27 + 2},
        // length matches, but two blocks would run into the checksum.
        {"blocks past the trailer", measurement(1, -1, 2), 21 + 27 + 2},
    };
    for (const auto& c : cases) {
        // A fresh struct for every case, so that the zeros checked below cannot come from an
        // earlier one.
        korb::cph1_msg_struct m;
        // The length gets a marker of its own, because some rejections store it and others do not.
        m.length = 0xAAAA;
        m.subcode = 0xEE;
        EXPECT_EQ(korb::rpt_0x6F01(packet(0x6F, c.data), m), 1) << c.label;
        EXPECT_EQ(m.length, c.written_length < 0 ? 0xAAAA : c.written_length) << c.label;
        EXPECT_EQ(m.subcode, 0xEE) << c.label;
        EXPECT_EQ(m.numsvs, 0) << c.label;
        EXPECT_EQ(m.db[0].prn, 0) << c.label;
    }
}

TEST(Measurement, EmitsTheRecordWithItsFilledBlocks) {
    // With numsvs at 1 the text shows a single block, though the array in the struct is longer.
    // The checksum 0xBEEF appears as 48879.
    const auto d = decode(packet(0x6F, measurement(1)));
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.fields, "cph1_msg_struct={subcode=1 preamble=10 length=50 receive_time=302400000 "
                        "clock_offset=0.125 numsvs=1 db=[{prn=10 flagbyte=128 reserved=17 "
                        "elev=-45 azim=-90 signal_strength=160 pseudorange=21000000 "
                        "carrier_phase=-150000000 Doppler=-1250.5}] checksum=48879 "
                        "postamble=11}");
}

TEST(StatusReports, AcceptedLengths) {
    // Zeroed data: counts of 0, so the variable forms take their shortest length.
    const std::pair<const char*, std::set<int>> forms[] = {
        {"rpt_0x45", {10}}, {"rpt_0x46", {2}},  {"rpt_0x47", {1}},  {"rpt_0x4B", {3}},
        {"rpt_0x4D", {4}},  {"rpt_0x4E", {1}},  {"rpt_0x5A", {25}}, {"rpt_0x5B", {16}},
        {"rpt_0x5C", {24}}, {"rpt_0x6D", {17}}, {"rpt_0x6F01", {}}, {"rpt_0x82", {1}},
        {"rpt_0x85", {22}}};
    // The 0x6F-01 form has an empty set because a length field of zero does not match a packet of
    // any size it could accept. For 0x6D a count of 0 leaves the 17 bytes of mode and singles.
    for (const auto& [name, lengths] : forms)
        korb::test::check_accepted_lengths(name, lengths, false);
}

TEST(StatusTables, TextsAndBoundedLookups) {
    using korb::text_at;
    EXPECT_STREQ(text_at(korb::kMonitorStatusTexts, 0), "Doing fixes");
    EXPECT_STREQ(text_at(korb::kMonitorStatusTexts, 16), "TRAIM rejected fix");
    // The caller supplies the text for a status beyond the table; the other lookups here fall back
    // to an empty text.
    EXPECT_STREQ(text_at(korb::kMonitorStatusTexts, 17, korb::kMonitorStatusInvalid),
                 "Invalid Status");
    EXPECT_STREQ(text_at(korb::kConsoleStatusTexts, 0), "Doing position fixes");
    // The blanks at the end are part of the text, and the comparison is exact.
    EXPECT_STREQ(text_at(korb::kConsoleStatusTexts, 3), "DOP too high          ");
    EXPECT_STREQ(text_at(korb::kConsoleStatusTexts, 8), "No satellites usable   ");
    EXPECT_STREQ(text_at(korb::kConsoleStatusTexts, 13), "");
    EXPECT_STREQ(text_at(korb::kStatus1BitTexts, 3), "Almanac not complete      ");
    EXPECT_STREQ(text_at(korb::kStatus1BitTexts, 4), "");
    EXPECT_STREQ(text_at(korb::kHealthBitTexts, 5), "Antenna short indicator");
    EXPECT_STREQ(text_at(korb::kHealthBitTexts, 6), "");
    EXPECT_STREQ(text_at(korb::kMonitorDgpsModeTexts, 3), "Auto (Diff. currently on)");
    EXPECT_STREQ(text_at(korb::kMonitorDgpsModeTexts, 4), "");
    EXPECT_STREQ(korb::correction_summary_text(3), " Age");
    EXPECT_STREQ(korb::correction_summary_text(6), "Unkn");
    // The status is a signed number, so a value below zero has to give the same text as one that
    // is too large.
    EXPECT_STREQ(korb::correction_summary_text(-1), "Unkn");
    EXPECT_STREQ(korb::time_set_response_text('Y'), "Time set accepted");
    EXPECT_STREQ(korb::time_set_response_text('N'), "Time set rejected or not required");
    // Case matters: the response is a raw character and the lower-case letter is an error, not an
    // acceptance.
    EXPECT_STREQ(korb::time_set_response_text('y'), "Time set response error");
}

} // namespace
