// System data reports: the old single-purpose reports and every data type of 0x58.
#include "korb/k_rpt_sysdata.h"
#include "korb/k_tables.h"
#include "korb/k_tables_sysdata.h"

#include "report_fields.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace korb {
// googletest finds this printer by argument-dependent lookup, so it must sit in namespace korb
// beside ION_INFO. It runs when a comparison of two ION_INFO values fails.
void PrintTo(const ION_INFO& i, std::ostream* os) {
    *os << "{alpha " << i.alpha_0 << ' ' << i.alpha_1 << ' ' << i.alpha_2 << ' ' << i.alpha_3
        << " beta " << i.beta_0 << ' ' << i.beta_1 << ' ' << i.beta_2 << ' ' << i.beta_3 << "}";
}
} // namespace korb

namespace {

using korb_test::Bytes;
using korb_test::DecodeCase;
using korb_test::packet;

// A 0x58 header with operation 2 announcing n data bytes.
Bytes sysdata(unsigned type, unsigned prn, unsigned n) {
    // n is only announced here, so the caller must append exactly n bytes to get a consistent
    // packet. One table row breaks this on purpose, announcing 40 and appending 39.
    return Bytes{}.u8(2).u8(type).u8(prn).u8(n);
}

// The full data is 2 bytes, 15 floats and 2 shorts: 2 + 60 + 4 = 66, or 70 bytes with the header.
// With 65 the packet has 69 bytes and its announced length is still true, so only the almanac's
// own size test can refuse it.
std::vector<std::uint8_t> almanac(unsigned data_length = 66) {
    Bytes b = sysdata(2, 5, data_length).u8(0x90).u8(0x3F);
    // Each value tells its own position, so a swapped or skipped float shows by number: e is 1,
    // M_0 is 8, t_zc is 15.
    for (int k = 0; k < 15; ++k) // e .. t_zc: 1, 2, ... 15
        b.f32(static_cast<float>(k + 1));
    b.i16(1023).i16(-3);
    b.v.resize(4 + data_length); // a shorter data_length cuts the data to match
    return b.v;
}

// The sizes must add up to the announced 167: 13 bytes through IODC, 24 for six floats, 2 single
// bytes, four groups of 20, 8 for two floats and 40 for five doubles. A field added here needs a
// new total too.
std::vector<std::uint8_t> ephemeris() {
    Bytes b = sysdata(6, 17, 167);
    // The two bytes of 0x1234 differ, so byte order is tested as well: the table wants 4660, and
    // swapped bytes would give 13330.
    b.u8(17).f32(345600.0f).i16(2345).u8(1).u8(0).u8(7).u8(0x3F).i16(0x1234);
    for (int k = 0; k < 6; ++k) // T_GD .. SVacc
        b.f32(0.5f * static_cast<float>(k + 1));
    b.u8(0x45).u8(1);                              // IODE, fit_interval
    b.f32(10.5f).f32(11.5f).f64(-1.25).f32(12.5f); // C_rs, delta_n, M_0, C_uc
    // 0.0125 has no exact binary form, so the table expects 17 digits, 0.012500000000000001. A
    // value that had passed through a float would print differently.
    b.f64(0.0125).f32(13.5f).f64(5153.75);         // e, C_us, sqrt_A
    b.f32(14.5f).f32(15.5f).f64(2.5).f32(16.5f);   // t_oe, C_ic, OMEGA_0, C_is
    b.f64(0.96875).f32(17.5f).f64(-2.75);          // i_0, C_rc, omega
    b.f32(18.5f).f32(19.5f);                       // OMEGADOT, IDOT
    b.f64(26560000.0).f64(1.5e-4).f64(0.99984375); // Axis, n, r1me2
    b.f64(-7.25e-5).f64(6.0e-9);                   // OMEGA_n, ODOT_n
    return b.v;
}

// A row holds a label, the report id, the data bytes, the parser's name, the expected return value
// and the expected fields. Rows that expect 1 are refused packets and list no fields. Long records
// list a sample, such as three of the 32 health bytes of 0x49.
TEST(SysdataReports, DecodeTable) {
    Bytes health = sysdata(3, 0, 37).u8(0x12);
    // Only index 4 is non-zero, so a page read one byte early or late puts 63 in the wrong
    // element. The table checks both [4] and [5].
    for (unsigned k = 0; k < 32; ++k)
        health.u8(k == 4 ? 0x3F : 0);
    health.u8(0x90).u8(0x91).i16(2100);

    // The coefficients start after 8 data bytes, which is index 12 of the packet once the 4 header
    // bytes are counted, and 8 + 8 * 4 = 40. With the 0xEE filler, a decoder that starts at the
    // first data byte cannot get 0.5 for alpha_0.
    Bytes ion = sysdata(4, 0, 40).fill(8, 0xEE);
    for (int k = 0; k < 8; ++k)
        ion.f32(static_cast<float>(k) + 0.5f);

    // In the 0x40 row the packet carries t_zc before the week, while the expected list has the
    // week first. The UTC row adds up as 13 + 8 + 4 + 2 + 4 + 4 * 2 = 39.
    const std::vector<DecodeCase> cases = {
        {"0x40 outputs in their own order",
         0x40,
         Bytes{}
             .u8(12)
             .f32(61440.0f)
             .i16(987)
             .f32(0.0078125f)
             .f32(147456.0f)
             .f32(0.25f)
             .f32(-0.5f)
             .f32(5153.5f)
             .f32(1.5f)
             .f32(2.5f)
             .f32(-3.5f)
             .v,
         "rpt_0x40",
         0,
         {{"sv_prn", "12"},
          {"week_num", "987"},
          {"t_zc", "61440"},
          {"eccentricity", "0.0078125"},
          {"t_oa", "147456"},
          {"i_0", "0.25"},
          {"OMEGA_dot", "-0.5"},
          {"sqrt_A", "5153.5"},
          {"OMEGA_0", "1.5"},
          {"omega", "2.5"},
          {"M_0", "-3.5"}}},
        {"0x48 message",
         0x48,
         Bytes{}.str("ABC").fill(19, ' ').v,
         "rpt_0x48",
         0,
         {{"message", "ABC" + std::string(19, ' ')}}},
        {"0x49 health page",
         0x49,
         Bytes{}.u8(0x3F).fill(30, 0).u8(0x21).v,
         "rpt_0x49",
         0,
         {{"sv_health[0]", "63"}, {"sv_health[1]", "0"}, {"sv_health[31]", "33"}}},
        {"0x4F UTC",
         0x4F,
         Bytes{}.f64(-1.5e-9).f32(2.0f).i16(18).f32(405504.0f).i16(2200).i16(2201).i16(7).i16(19).v,
         "rpt_0x4F",
         0,
         {{"a0", korb_test::fmt_real(-1.5e-9)},
          {"a1", "2"},
          {"time_of_data", "405504"},
          {"dt_ls", "18"},
          {"wn_t", "2200"},
          {"wn_lsf", "2201"},
          {"dn", "7"},
          {"dt_lsf", "19"}}},
        {"0x58 acknowledgement",
         0x58,
         {0x01, 0x02, 0x05},
         "rpt_0x58",
         0,
         {{"op_code", "1"}, {"data_type", "2"}, {"sv_prn", "5"}}},
        {"0x58 almanac",
         0x58,
         almanac(),
         "rpt_0x58",
         0,
         {{"sv_prn", "5"},
          {"data_length", "66"},
          {"data_packet.t_oa_raw", "144"},
          {"data_packet.SV_health", "63"},
          {"data_packet.e", "1"},
          {"data_packet.M_0", "8"},
          {"data_packet.ODOT_n", "14"},
          {"data_packet.t_zc", "15"},
          {"data_packet.weeknum", "1023"},
          {"data_packet.wn_oa", "-3"}}},
        {"0x58 health page copied as received",
         0x58,
         health.v,
         "rpt_0x58",
         0,
         {{"data_packet.WN_a", "18"},
          {"data_packet.SV_health[4]", "63"},
          {"data_packet.SV_health[5]", "0"},
          {"data_packet.t_oa", "144"},
          {"data_packet.cur_t_oa", "145"},
          {"data_packet.cur_wn_oa", "2100"}}},
        {"0x58 ionosphere from buf 12",
         0x58,
         ion.v,
         "rpt_0x58",
         0,
         {{"data_packet.alpha_0", "0.5"},
          {"data_packet.alpha_3", "3.5"},
          {"data_packet.beta_0", "4.5"},
          {"data_packet.beta_3", "7.5"}}},
        {"0x58 UTC from data offset 13",
         0x58,
         sysdata(5, 0, 39)
             .fill(13, 0xEE)
             .f64(2.5e-9)
             .f32(-1.0f)
             .i16(18)
             .f32(61440.0f)
             .i16(2190)
             .i16(2191)
             .i16(3)
             .i16(19)
             .v,
         "rpt_0x58",
         0,
         {{"data_packet.A_0", korb_test::fmt_real(2.5e-9)},
          {"data_packet.A_1", "-1"},
          {"data_packet.delta_t_LS", "18"},
          {"data_packet.t_ot", "61440"},
          {"data_packet.WN_t", "2190"},
          {"data_packet.WN_LSF", "2191"},
          {"data_packet.DN", "3"},
          {"data_packet.delta_t_LSF", "19"}}},
        {"0x58 ephemeris",
         0x58,
         ephemeris(),
         "rpt_0x58",
         0,
         {{"data_packet.sv_number", "17"},
          {"data_packet.t_ephem", "345600"},
          {"data_packet.ephclk.weeknum", "2345"},
          {"data_packet.ephclk.codeL2", "1"},
          {"data_packet.ephclk.SVacc_raw", "7"},
          {"data_packet.ephclk.SV_health", "63"},
          {"data_packet.ephclk.IODC", "4660"},
          {"data_packet.ephclk.T_GD", "0.5"},
          {"data_packet.ephclk.SVacc", "3"},
          {"data_packet.ephorb.IODE", "69"},
          {"data_packet.ephorb.fit_interval", "1"},
          {"data_packet.ephorb.C_rs", "10.5"},
          {"data_packet.ephorb.M_0", "-1.25"},
          {"data_packet.ephorb.e", "0.012500000000000001"},
          {"data_packet.ephorb.sqrt_A", "5153.75"},
          {"data_packet.ephorb.OMEGA_0", "2.5"},
          {"data_packet.ephorb.i_0", "0.96875"},
          {"data_packet.ephorb.omega", "-2.75"},
          {"data_packet.ephorb.IDOT", "19.5"},
          {"data_packet.ephorb.Axis", "26560000"},
          {"data_packet.ephorb.r1me2", "0.99984375000000003"},
          {"data_packet.ephorb.ODOT_n", korb_test::fmt_real(6.0e-9)}}},
        {"0x58 almanac one byte short of its type", 0x58, almanac(65), "rpt_0x58", 1, {}},
        {"0x58 unknown type accepted",
         0x58,
         sysdata(7, 0, 10).fill(10, 0xAB).v,
         "rpt_0x58",
         0,
         {{"op_code", "2"}, {"data_type", "7"}, {"data_length", "10"}}},
        {"0x58 length disagrees with data_length",
         0x58,
         sysdata(4, 0, 40).fill(39, 0).v,
         "rpt_0x58",
         1,
         {}},
        {"0x58 operation 2 without data_length", 0x58, {0x02, 0x04, 0x00}, "rpt_0x58", 1, {}},
        {"0x58 operation 1 with a fourth byte", 0x58, {0x01, 0x02, 0x05, 0x00}, "rpt_0x58", 1, {}},
        {"0x58 too short", 0x58, {0x01, 0x02}, "rpt_0x58", 1, {}},
    };
    korb_test::run_decode_cases(cases);
}

// Driven by the library's own row table, so no second list of valid lengths has to be kept in step
// here.
TEST(SysdataReports, WrongLengthsAreRejected) {
    korb_test::expect_other_lengths_rejected(korb::kSysdataRows);
}

TEST(SysdataReports, MessageIsTerminated) {
    // 22 characters of message and one terminator.
    std::array<char, 23> message;
    // No byte starts as zero, so the terminator can only come from the call. The 19 trailing
    // blanks must survive, as they are part of the text.
    message.fill('x');
    ASSERT_EQ(korb::rpt_0x48(packet(0x48, Bytes{}.str("ABC").fill(19, ' ').v), message), 0);
    EXPECT_STREQ(message.data(), ("ABC" + std::string(19, ' ')).c_str());
}

// What 0x58 leaves alone: the record for an unknown type, data_length without operation 2,
// and the record when only the type's own length test fails (the header is written then).
TEST(SysdataReports, SystemDataWrites) {
    korb::SYS_DATA data;
    data.ion.alpha_0 = 42.0f;
    const korb::ION_INFO ion_before = data.ion;
    // 0xEE differs from every header value used below, so an output that still holds it was not
    // written.
    std::uint8_t op = 0xEE, type = 0xEE, prn = 0xEE, length = 0xEE;

    // An unknown type still returns 0 with its header filled in. Its ten 0xAB bytes must not reach
    // the record.
    EXPECT_EQ(korb::rpt_0x58(packet(0x58, sysdata(7, 9, 10).fill(10, 0xAB).v), op, type, prn,
                             length, data),
              0);
    EXPECT_EQ(op, 2);
    EXPECT_EQ(type, 7);
    EXPECT_EQ(prn, 9);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(data.ion, ion_before);

    // The marks must be set again before each call. Otherwise the 10 left in length would hide
    // whether the next call wrote it.
    op = type = prn = length = 0xEE;
    EXPECT_EQ(korb::rpt_0x58(packet(0x58, {0x01, 0x02, 0x05}), op, type, prn, length, data), 0);
    EXPECT_EQ(op, 1);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(prn, 5);
    EXPECT_EQ(length, 0xEE);
    EXPECT_EQ(data.ion, ion_before);

    op = type = prn = length = 0xEE;
    // A return of 1 does not mean the outputs are untouched: the four header values are already
    // written when the almanac's size test fails. A caller has to look at the return value first.
    EXPECT_EQ(korb::rpt_0x58(packet(0x58, almanac(65)), op, type, prn, length, data), 1);
    EXPECT_EQ(op, 2);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(prn, 5);
    EXPECT_EQ(length, 65);
    EXPECT_EQ(data.ion, ion_before);

    op = type = prn = length = 0xEE;
    // Here the fourth header byte is missing, so the packet is refused before anything is written
    // and all four marks stay.
    EXPECT_EQ(korb::rpt_0x58(packet(0x58, {0x02, 0x04, 0x00}), op, type, prn, length, data), 1);
    EXPECT_EQ(op, 0xEE);
    EXPECT_EQ(type, 0xEE);
    EXPECT_EQ(prn, 0xEE);
    EXPECT_EQ(length, 0xEE);
}

// The index is the data type from the packet. The blank after UTC is part of the stored text, and
// types 1 and 7 give an empty string, which EXPECT_STREQ tells apart from a null pointer.
TEST(SysdataTables, DataTypeNames) {
    EXPECT_STREQ(korb::text_at(korb::kSysDataTypeText, 3), "Health Page, T_oa, WN_oa");
    EXPECT_STREQ(korb::text_at(korb::kSysDataTypeText, 5), "UTC ");
    EXPECT_STREQ(korb::text_at(korb::kSysDataTypeText, 1), "");
    EXPECT_STREQ(korb::text_at(korb::kSysDataTypeText, 7), "");
}

} // namespace
