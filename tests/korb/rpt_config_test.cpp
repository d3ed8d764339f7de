// Receiver configuration reports: layouts, the two 0xBB layouts and what a rejection writes.
#include "korb/k_rpt_config.h"
#include "korb/k_tables.h"
#include "korb/k_tables_config.h"

#include "report_fields.h"

#include <gtest/gtest.h>

#include <ostream>

namespace korb {
// Decodes hand-built configuration packets and compares the results with expected fields, then
// checks rejections and the text tables. Most packets go through the report table, so choosing the
// row is tested along with decoding it; the 0xBB tests also call the record form directly to see
// what it leaves in the caller's struct. This printer sits in namespace korb so that GoogleTest
// finds it by argument-dependent lookup when such a comparison fails, and it widens the small
// fields to int so that they print as numbers, not characters.
void PrintTo(const KORB_RCVR_CFG& c, std::ostream* os) {
    *os << "{sub " << int{c.bSubcode} << " mode " << int{c.operating_mode} << " dgps "
        << int{c.dgps_mode} << " dyn " << int{c.dyn_code} << " track " << int{c.trackmode}
        << " elev " << c.elev_mask << " cno " << c.cno_mask << " dop " << c.dop_mask << " sw "
        << c.dop_switch << " age " << int{c.dgps_age_limit} << "}";
}
} // namespace korb

namespace {

using korb_test::Bytes;
using korb_test::DecodeCase;
using korb_test::packet;

// 0xBB, subcode 0 layout: trackmode at 4, masks from 5, age limit at 21.
std::vector<std::uint8_t> bb_sub0() {
    // The packet is 40 bytes, the same length as the subcode 3 layout, so byte 0 alone tells the
    // decoder which offsets apply. The 0xEE filler makes a read from the wrong offset show up as
    // 238 or a wild float.
    return Bytes{}
        .u8(0)
        .u8(4)
        .u8(2)
        .u8(3)
        .u8(9)
        .f32(0.25f)
        .f32(35.5f)
        .f32(12.0f)
        .f32(6.5f)
        .u8(30)
        .fill(18, 0xEE)
        .v;
}

// 0xBB, subcode 3 layout: trackmode at 6, masks from 15, age limit at 35.
std::vector<std::uint8_t> bb_sub3(unsigned subcode = 3) {
    // The gaps at 4-5, 7-14, 31-34 and 36-39 hold filler, and 1 + 1 + 1 + 1 + 2 + 1 + 8 + 16 + 4 +
    // 1 + 4 = 40 bytes. Passing another subcode keeps the length right, so a rejection can only
    // come from the subcode.
    return Bytes{}
        .u8(subcode)
        .u8(7)
        .u8(1)
        .u8(4)
        .fill(2, 0xEE)
        .u8(1)
        .fill(8, 0xEE)
        .f32(0.0872665f)
        .f32(20.0f)
        .f32(8.0f)
        .f32(5.0f)
        .fill(4, 0xEE)
        .u8(15)
        .fill(4, 0xEE)
        .v;
}

TEST(ConfigReports, DecodeTable) {
    std::vector<std::uint8_t> sv_list = Bytes{}.u8(3).fill(32, 0).v;
    // Byte 0 is the code type, so PRN n sits at byte n and decodes to status_code[n - 1]: byte 5
    // becomes status_code[4], and byte 32 becomes status_code[31].
    sv_list[1 + 4] = 1; // PRN 5
    sv_list[32] = 7;    // PRN 32
    // Several rows guard a conversion. In 0x72 the chr fields keep only the low byte, so 0x1234
    // gives 0x34 = 52 and -1 gives 255, while pf keeps all 16 bits and 0x0101 gives 257. In
    // 0x8F-19 byte 2 decides and byte 1 is ignored, hence the 'E' before 'D' that still reads as
    // disabled. In 0x8F-27 the period 0xF0000000 must come out as 4026531840, not negative. Values
    // whose shortest decimal may differ from the recorder's output go through its own formatting
    // helpers.
    const std::vector<DecodeCase> cases = {
        {"0x4C operating parameters",
         0x4C,
         Bytes{}.u8(2).f32(0.25f).f32(4.5f).f32(12.0f).f32(6.5f).v,
         "rpt_0x4C",
         0,
         {{"dyn_code", "2"},
          {"el_mask", "0.25"},
          {"snr_mask", "4.5"},
          {"dop_mask", "12"},
          {"dop_switch", "6.5"}}},
        {"0x59 disabled list",
         0x59,
         sv_list,
         "rpt_0x59",
         0,
         {{"code_type", "3"},
          {"status_code[0]", "0"},
          {"status_code[4]", "1"},
          {"status_code[31]", "7"}}},
        {"0x6E",
         0x6E,
         {0x01, 0x01, 0x05},
         "rpt_0x6E",
         0,
         {{"subcode", "1"}, {"enable", "1"}, {"interval", "5"}}},
        {"0x70",
         0x70,
         {0x01, 0x00, 0x01, 0x09},
         "rpt_0x70",
         0,
         {{"dyn_switch", "1"}, {"static_switch", "0"}, {"alt_switch", "1"}, {"extra", "9"}}},
        {"0x72 bytes are the low halves of 16-bit fields",
         0x72,
         Bytes{}
             .i16(0x0101)
             .f32(0.5f)
             .i16(0x1234)
             .i16(0x00FF)
             .i16(-1)
             .i16(0x0203)
             .f32(1.5f)
             .f32(2.5f)
             .f32(3.5f)
             .f32(4.5f)
             .i16(0x01FF)
             .v,
         "rpt_0x72",
         0,
         {{"pf", "257"},
          {"params.flt1", "0.5"},
          {"params.chr1", "52"},
          {"params.chr2", "255"},
          {"params.chr3", "255"},
          {"params.chr4", "3"},
          {"params.flt2", "1.5"},
          {"params.flt3", "2.5"},
          {"params.flt4", "3.5"},
          {"params.flt5", "4.5"},
          {"params.chr5", "255"}}},
        {"0x74 disabled", 0x74, Bytes{}.f32(0.0f).v, "rpt_0x74", 0, {{"alt_filter_parm", "0"}}},
        {"0x74 ten fixes", 0x74, Bytes{}.f32(10.0f).v, "rpt_0x74", 0, {{"alt_filter_parm", "10"}}},
        {"0x78", 0x78, Bytes{}.i16(30).v, "rpt_0x78", 0, {{"maxage", "30"}}},
        {"0x89",
         0x89,
         {0x00, 0x01},
         "rpt_0x89",
         0,
         {{"current_mode", "0"}, {"mode_after_reset", "1"}}},
        {"0xBB subcode 0",
         0xBB,
         bb_sub0(),
         "rpt_0xBB",
         0,
         {{"KorbxBB.bSubcode", "0"},
          {"KorbxBB.operating_mode", "4"},
          {"KorbxBB.dgps_mode", "2"},
          {"KorbxBB.dyn_code", "3"},
          {"KorbxBB.trackmode", "9"},
          {"KorbxBB.elev_mask", "0.25"},
          {"KorbxBB.cno_mask", "35.5"},
          {"KorbxBB.dop_mask", "12"},
          {"KorbxBB.dop_switch", "6.5"},
          {"KorbxBB.dgps_age_limit", "30"}}},
        {"0xBB subcode 3",
         0xBB,
         bb_sub3(),
         "rpt_0xBB",
         0,
         {{"KorbxBB.bSubcode", "3"},
          {"KorbxBB.operating_mode", "7"},
          {"KorbxBB.dgps_mode", "1"},
          {"KorbxBB.dyn_code", "4"},
          {"KorbxBB.trackmode", "1"},
          {"KorbxBB.elev_mask", korb_test::fmt_single(0.0872665f)},
          {"KorbxBB.cno_mask", "20"},
          {"KorbxBB.dop_mask", "8"},
          {"KorbxBB.dop_switch", "5"},
          {"KorbxBB.dgps_age_limit", "15"}}},
        {"0xBB subcode 1 rejected", 0xBB, bb_sub3(1), "rpt_0xBB", 1, {}},
        {"0x8F-15 user datum",
         0x8F,
         Bytes{}
             .u8(0x15)
             .i16(-1)
             .f64(-8.5)
             .f64(160.25)
             .f64(176.0)
             .f64(6378206.4)
             .f64(0.006768658)
             .v,
         "rpt_0x8F15",
         0,
         {{"datum_idx", "-1"},
          {"datum_coeffs[0]", "-8.5"},
          {"datum_coeffs[1]", "160.25"},
          {"datum_coeffs[2]", "176"},
          {"datum_coeffs[3]", korb_test::fmt_real(6378206.4)},
          {"datum_coeffs[4]", korb_test::fmt_real(0.006768658)}}},
        {"0x8F-19 enabled", 0x8F, {0x19, 0x00, 'E'}, "rpt_0x8F19", 0, {{"UTM_enabled", "1"}}},
        {"0x8F-19 disabled", 0x8F, {0x19, 'E', 'D'}, "rpt_0x8F19", 0, {{"UTM_enabled", "0"}}},
        {"0x8F-24",
         0x8F,
         Bytes{}.u8(0x24).i16(600).i16(-2).v,
         "rpt_0x8F24",
         0,
         {{"shutdown_in", "600"}, {"shutdown_len", "-2"}}},
        {"0x8F-25", 0x8F, Bytes{}.u8(0x25).i16(0x000D).v, "rpt_0x8F25", 0, {{"mode_mask", "13"}}},
        {"0x8F-26 failed",
         0x8F,
         Bytes{}.u8(0x26).i32(-7).v,
         "rpt_0x8F26",
         0,
         {{"flash_write", "-7"}}},
        {"0x8F-27 period is unsigned",
         0x8F,
         Bytes{}.u8(0x27).i32(0xF0000000u).i16(90).fill(7, 0xEE).v,
         "rpt_0x8F27",
         0,
         {{"ST_period", "4026531840"}, {"ST_awake_time", "90"}}},
        {"0x8F-A9",
         0x8F,
         Bytes{}.u8(0xA9).u8(1).u8(0).i32(2000).fill(4, 0xEE).v,
         "rpt_0x8FA9",
         0,
         {{"survey_enable", "1"}, {"save_flag", "0"}, {"survey_limit", "2000"}}},
    };
    // Only the listed paths are compared, so a field left out of a case goes unchecked. A case
    // with result 1 must also emit no field at all.
    korb_test::run_decode_cases(cases);
}

TEST(ConfigReports, WrongLengthsAreRejected) {
    // Tries lengths -1 to 256 except the row's own, with the subcode already in byte 0 so that the
    // length is what is wrong. Rows without an exact length rule are skipped.
    korb_test::expect_other_lengths_rejected(korb::kConfigRows);
}

// 0.0872665 is five degrees in radians. The exact comparison requires the mask to arrive
// unconverted and unrounded.
TEST(ConfigReports, RcvrConfigFiveDegreeMask) {
    korb::KORB_RCVR_CFG cfg;
    ASSERT_EQ(korb::rpt_0xBB(packet(0xBB, bb_sub3()), cfg), 0);
    EXPECT_EQ(cfg.trackmode, 1);
    EXPECT_EQ(cfg.elev_mask, 0.0872665f);
}

// A wrong subcode writes bSubcode and nothing else; a wrong length writes nothing at all.
TEST(ConfigReports, RcvrConfigRejectionWrites) {
    // These markers differ from what bb_sub3 carries, so an unwanted write to any of them shows in
    // the comparison.
    korb::KORB_RCVR_CFG before;
    before.bSubcode = 0x55;
    before.operating_mode = 0x55;
    before.trackmode = 0x55;
    before.elev_mask = -1.0f;
    before.dgps_age_limit = 0x55;

    korb::KORB_RCVR_CFG cfg = before;
    EXPECT_EQ(korb::rpt_0xBB(packet(0xBB, bb_sub3(1)), cfg), 1);
    korb::KORB_RCVR_CFG expected = before;
    // The subcode is stored before it is judged, so a caller cannot take an unchanged bSubcode as
    // the sign of a rejection and must look at the result.
    expected.bSubcode = 1;
    EXPECT_EQ(cfg, expected);

    // Subcode 3 is valid and only the length is wrong, 39 bytes instead of 40. With bSubcode still
    // at 0x55 afterwards, the length must be tested before anything is stored.
    auto short_bytes = bb_sub3(3);
    short_bytes.pop_back();
    // Resets the struct, since the previous rejection left 1 in bSubcode.
    cfg = before;
    EXPECT_EQ(korb::rpt_0xBB(packet(0xBB, short_bytes), cfg), 1);
    EXPECT_EQ(cfg, before);
}

TEST(ConfigTables, OutOfRangeGivesTheTableFallback) {
    using korb::text_at;
    EXPECT_STREQ(text_at(korb::kDynamicsText, 4, korb::kDynamicsUnknown), "Static");
    EXPECT_STREQ(text_at(korb::kDynamicsText, 5, korb::kDynamicsUnknown), "unknown");
    // The fallback belongs to the call, not to the table: the same text table gives a different
    // message here than for code 5 above. 255 is the largest code a byte can carry.
    EXPECT_STREQ(text_at(korb::kDynamicsText, 255, korb::kDynamicsUnknown4C),
                 "unknown dynamics code");
    EXPECT_STREQ(text_at(korb::kOperatingModeText, 7, korb::kRcvrCfgUnknown), "unknown");
    EXPECT_STREQ(text_at(korb::kOperatingModeText, 1, korb::kRcvrCfgUnknown), "");
    EXPECT_STREQ(text_at(korb::kDgpsModeText, 3, korb::kRcvrCfgUnknown), "auto DGPS/GPS");
    EXPECT_STREQ(text_at(korb::kDgpsModeText, 4, korb::kRcvrCfgUnknown), "");
    EXPECT_STREQ(text_at(korb::kDgpsModeText, 5, korb::kRcvrCfgUnknown), "unknown");
    // Mode 7 has a text here, although kOperatingModeText falls back for the same number, so the
    // two mode tables cannot be swapped.
    EXPECT_STREQ(text_at(korb::kRcvrModeList, 7), "Overdetermined Clock");
    EXPECT_STREQ(text_at(korb::kRcvrModeList, 9), "");
    EXPECT_STREQ(text_at(korb::kSvListTitle, 6), "SVs with Health Ignored:");
    EXPECT_STREQ(text_at(korb::kSvListTitle, 7), "");
    EXPECT_STREQ(text_at(korb::kLowPowerModeBit, 3), "Auto SV Data Collection");
    EXPECT_STREQ(text_at(korb::kLowPowerModeBit, 4), "");
}

} // namespace
