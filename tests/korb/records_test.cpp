// Report records: the record form of a parse operation decodes what the reference form does,
// rejects the same packets, and prints and compares by its field list.
#include "korb/k_report_table.h"
#include "report_test_util.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using korb::test::Bytes;
using korb::test::packet;

template <typename R> std::string text_of(const R& r) {
    std::ostringstream os;
    PrintTo(r, &os);
    return os.str();
}

const korb::KORBPKT kSupplementalTiming = packet(0x8F, Bytes{}
                                                           .u8(0xAC)
                                                           .u8(7) // receiver mode
                                                           .u8(0)
                                                           .u8(42) // survey progress
                                                           .zeros(6)
                                                           .i16(0x0808) // minor alarms
                                                           .u8(1)       // decoding status
                                                           .zeros(3)
                                                           .f32(12.5f)  // bias
                                                           .f32(-0.25f) // bias rate
                                                           .zeros(12)
                                                           .f64(0.7)  // lat
                                                           .f64(-1.9) // lon
                                                           .f64(86.5) // alt
                                                           .f32(3.0f) // quantization error
                                                           .u8(1)     // pps generated
                                                           .zeros(3)
                                                           .v);

TEST(Records, RecordFormDecodesWhatTheReferenceFormDoes) {
    ASSERT_EQ(kSupplementalTiming.len, 68);
    std::uint8_t mode{}, survey{}, status{}, pps{};
    std::uint16_t alarms{};
    float bias{}, rate{}, qerr{};
    double lat{}, lon{}, alt{};
    ASSERT_EQ(korb::rpt_0x8FAC(kSupplementalTiming, mode, survey, alarms, status, bias, rate, lat,
                               lon, alt, qerr, pps),
              0);
    korb::Rpt8FAC r;
    ASSERT_EQ(korb::rpt_0x8FAC(kSupplementalTiming, r), 0);
    const korb::Rpt8FAC expected{mode, survey, alarms, status, bias, rate,
                                 lat,  lon,    alt,    qerr,   pps};
    EXPECT_EQ(r, expected);
    EXPECT_EQ(r.receiver_mode, 7);
    EXPECT_EQ(r.minor_alarms, 0x0808);
    EXPECT_EQ(r.alt, 86.5);

    // One field differing is seen, and the printer names it.
    korb::Rpt8FAC other = r;
    other.pps_generated = 0;
    EXPECT_NE(other, r);
    EXPECT_NE(text_of(r).find("pps_generated: 1"), std::string::npos) << text_of(r);
}

TEST(Records, ARejectedPacketLeavesTheRecordAsItWas) {
    for (const int len : {0, 67, 69}) {
        korb::KORBPKT pkt = kSupplementalTiming;
        pkt.len = static_cast<std::int16_t>(len);
        korb::Rpt8FAC r;
        r.receiver_mode = 99;
        EXPECT_EQ(korb::rpt_0x8FAC(pkt, r), 1) << len;
        korb::Rpt8FAC untouched;
        untouched.receiver_mode = 99;
        EXPECT_EQ(r, untouched) << len;
    }
}

// The printer follows the field list: counted arrays stop at their count, a letter is text,
// nested records are braced.
TEST(Records, PrinterFollowsTheFieldList) {
    korb::Rpt47 snr;
    snr.nsvs = 2;
    snr.sv_prn = {3, 7, 9};
    snr.snr = {41.5f, 12.0f, 8.0f};
    EXPECT_EQ(text_of(snr), "{nsvs: 2, sv_prn: [3, 7], snr: [41.5, 12]}");

    korb::Rpt8F17 utm;
    utm.UTM_grid_letter = 'T';
    utm.UTM_grid_number = 32;
    EXPECT_TRUE(text_of(utm).starts_with("{UTM_grid_letter: \"T\", UTM_grid_number: 32, "))
        << text_of(utm);

    korb::Rpt72 filter;
    filter.pf = 1;
    filter.params.chr5 = 4;
    EXPECT_EQ(text_of(filter), "{pf: 1, params: {flt1: 0, chr1: 0, chr2: 0, chr3: 0, chr4: 0, "
                               "flt2: 0, flt3: 0, flt4: 0, flt5: 0, chr5: 4}}");
}

// 0x58 carries one of five records; two reports compare by the one their type names.
TEST(Records, SystemDataComparesByItsType) {
    korb::Rpt58 a, b;
    a.op_code = b.op_code = 2;
    a.data_type = b.data_type = 5;
    a.data_packet.utc = korb::UTC_INFO{};
    b.data_packet.utc = korb::UTC_INFO{};
    EXPECT_EQ(a, b);
    b.data_packet.utc.WN_LSF = 2200;
    EXPECT_NE(a, b);
    b.data_type = 7; // unknown: nothing was read into the packet
    a.data_type = 7;
    EXPECT_EQ(a, b);
}

} // namespace
