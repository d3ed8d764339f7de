// I/O, port and output configuration reports, and the texts their printers share.
#include "korb/k_rpt_io.h"
#include "korb/k_tables.h"
#include "korb/k_tables_config.h"
#include "korb/k_tables_io.h"
#include "korb/k_tables_sysdata.h"

#include "report_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using korb_test::Bytes;
using korb_test::DecodeCase;
using korb_test::packet;

// The bytes up to the bias threshold add up to 16: four single bytes, a double of eight and a
// single of four. The 20-byte form adds a four-byte integer, so lengths 16 and 20 both come out as
// whole reports.
std::vector<std::uint8_t> pps(std::size_t len) {
    Bytes b = Bytes{}.u8(0x4A).u8(1).u8(2).u8(1).f64(1.5e-7).f32(300.0f);
    if (len == 20)
        b.i32(-10);
    // Sets the exact length asked for. A length of 17 gives the 16 bytes and one zero, which fits
    // neither form.
    b.v.resize(len);
    return b.v;
}

TEST(IoReports, DecodeTable) {
    // A row holds a label, the packet id, the data, the report expected, its result and the fields
    // as text. It may list part of the fields: the stop code 15 row leaves out char_format_index,
    // which the 9600 row checks. For 0x8F the first data byte is the subcode, and for 0x8F-4A the
    // length also decides between two forms. A rejected row has result 1 and no fields. Signedness
    // differs by report: 0xFFFF is 65535 as toh_offset, while TopOfHourOffset comes out as -30.
    const std::vector<DecodeCase> cases = {
        {"0x3D 9600 8-NONE-1 KORB",
         0x3D,
         {11, 11, 0x13, 7, 0, 0},
         "rpt_0x3D",
         0,
         {{"tx_baud_index", "11"},
          {"rx_baud_index", "11"},
          {"char_format_index", "19"},
          {"stop_bits", "1"},
          {"tx_mode_index", "0"},
          {"rx_mode_index", "0"}}},
        {"0x3D stop code 15",
         0x3D,
         {8, 9, 0x00, 15, 5, 1},
         "rpt_0x3D",
         0,
         {{"tx_baud_index", "8"},
          {"rx_baud_index", "9"},
          {"stop_bits", "2"},
          {"tx_mode_index", "5"},
          {"rx_mode_index", "1"}}},
        {"0x8F-03 after the subcode",
         0x8F,
         {0x03, 28, 12, 0x11, 7, 1, 1},
         "rpt_0x8F03",
         0,
         {{"tx_baud_index", "28"},
          {"rx_baud_index", "12"},
          {"char_format_index", "17"},
          {"stop_bits", "1"},
          {"tx_mode_index", "1"},
          {"rx_mode_index", "1"}}},
        {"0xBC",
         0xBC,
         {2, 7, 9, 3, 1, 0, 4, 0x0A, 0x06, 0x5A},
         "rpt_0xBC",
         0,
         {{"port_num", "2"},
          {"in_baud", "7"},
          {"out_baud", "9"},
          {"data_bits", "3"},
          {"parity", "1"},
          {"stop_bits", "0"},
          {"flow_control", "4"},
          {"protocols_in", "10"},
          {"protocols_out", "6"},
          {"reserved", "90"}}},
        {"0x55",
         0x55,
         {0x02, 0x02, 0x10, 0x08},
         "rpt_0x55",
         0,
         {{"pos_code", "2"}, {"vel_code", "2"}, {"time_code", "16"}, {"aux_code", "8"}}},
        {"0x7B mask kept as a bit pattern",
         0x7B,
         Bytes{}.u8(0).u8(5).i32(0x80000105u).v,
         "rpt_0x7B",
         0,
         {{"subcode", "0"}, {"nmea_interval", "5"}, {"nmea_mask", "2147483909"}}},
        {"0x7B subcode 1 rejected", 0x7B, Bytes{}.u8(1).u8(5).i32(0x105).v, "rpt_0x7B", 1, {}},
        {"0x7F periods are unsigned",
         0x7F,
         Bytes{}
             .u8(3)
             .u8(0x1F)
             .i16(0xFFFF)
             .i16(1)
             .i16(2)
             .i16(3)
             .i16(4)
             .i16(5)
             .i16(6)
             .i16(7)
             .i16(8)
             .str("VH01")
             .v,
         "rpt_0x7F",
         0,
         {{"subcode", "3"},
          {"Flags", "31"},
          {"toh_offset", "65535"},
          {"AL_period", "1"},
          {"CP_period", "2"},
          {"ID_period", "3"},
          {"LN_period", "4"},
          {"PV_period", "5"},
          {"ST_period", "6"},
          {"TM_period", "7"},
          {"VR_period", "8"},
          {"VehicleID", "VH01"}}},
        {"0x8F-40",
         0x8F,
         Bytes{}.u8(0x40).u8(0x03).u8(11).i16(-30).i16(60).str("CAR7").v,
         "rpt_0x8F40",
         0,
         {{"Flags", "3"},
          {"HeartBeatSentence", "11"},
          {"TopOfHourOffset", "-30"},
          {"Frequency", "60"},
          {"VehicleID", "CAR7"}}},
        {"0x8F-4A 20 bytes",
         0x8F,
         pps(20),
         "rpt_0x8F4A_20",
         0,
         {{"pps_enabled", "1"},
          {"pps_timebase", "2"},
          {"pos_polarity", "1"},
          {"pps_offset", korb_test::fmt_real(1.5e-7)},
          {"bias_unc_threshold", "300"},
          {"pps_frequency", "-10"}}},
        {"0x8F-4A 16 bytes",
         0x8F,
         pps(16),
         "rpt_0x8F4A_16",
         0,
         {{"pps_enabled", "1"},
          {"pps_offset", korb_test::fmt_real(1.5e-7)},
          {"bias_unc_threshold", "300"}}},
        {"0x8F-4A of another length", 0x8F, pps(17), "rpt_0x8F4A_20", 1, {}},
        {"0x8F-4E", 0x8F, {0x4E, 5}, "rpt_0x8F4E", 0, {{"pps_output", "5"}}},
        {"0x8F-A5", 0x8F, {0xA5, 0x01, 0x20, 0xFF, 0xFF}, "rpt_0x8FA5", 0, {{"mask_byte_2", "32"}}},
    };
    korb_test::run_decode_cases(cases);
}

TEST(IoReports, WrongLengthsAreRejected) {
    // The row table itself is handed over, so this test keeps no list of lengths that would have
    // to follow a change to a row.
    korb_test::expect_other_lengths_rejected(korb::kIoRows);
}

// Rows of the decode table may list part of the fields, so the absence of pps_frequency needs a
// check of its own.
TEST(IoReports, ShortPpsFormHasNoFrequency) {
    korb_test::Recorder r;
    const auto pkt = packet(0x8F, pps(16));
    // Stops here when the decode fails, because a rejected packet could also lack pps_frequency
    // and let the next check pass for the wrong reason.
    ASSERT_EQ(korb::find_report(pkt)->decode(pkt, r), 0);
    EXPECT_EQ(r.values.count("pps_frequency"), 0u);
}

// A non-zero subcode is stored and the rest left alone; a wrong length stores nothing.
TEST(IoReports, NmeaRejectionWrites) {
    // Marker values that differ from what the packets below carry, so that any store shows up.
    std::uint8_t subcode = 0xEE, interval = 0xEE;
    std::uint32_t mask = 0xDEADBEEF;
    // The data has the full six bytes, one for the subcode, one for the interval and four for the
    // mask, so subcode 1 is the sole ground for rejection.
    EXPECT_EQ(
        korb::rpt_0x7B(packet(0x7B, Bytes{}.u8(1).u8(5).i32(0x105).v), subcode, interval, mask), 1);
    // The rejected subcode does reach the caller, who therefore has to look at the result and not
    // at the outputs.
    EXPECT_EQ(subcode, 1);
    EXPECT_EQ(interval, 0xEE);
    EXPECT_EQ(mask, 0xDEADBEEFu);

    // Puts the marker back, as the call above replaced it with 1.
    subcode = 0xEE;
    // Five bytes are one too few, while subcode 0 is acceptable in itself. That subcode stays 0xEE
    // shows the length is tested before the first store.
    EXPECT_EQ(korb::rpt_0x7B(packet(0x7B, {0, 5, 0, 0, 1}), subcode, interval, mask), 1);
    EXPECT_EQ(subcode, 0xEE);
}

TEST(IoTables, OldPortSettingTexts) {
    // 0x3D 11, 11, 0x13, 7: 9600 baud and parity "NONE" (0x13 / 4 = 4).
    EXPECT_STREQ(korb::old_speed_text(11), "9600");
    EXPECT_STREQ(korb::old_parity_text(0x13), "NONE");
    EXPECT_STREQ(korb::old_speed_text(8), "2400");
    EXPECT_STREQ(korb::old_speed_text(9), "4800");
    // The codes do not rise with the speed: 28 is 19200 while 12 is 38400, so codes cannot be
    // compared to compare speeds.
    EXPECT_STREQ(korb::old_speed_text(28), "19200");
    EXPECT_STREQ(korb::old_speed_text(12), "38400");
    // Code 4 gives an empty text, not the "undefined" that codes 2 and 255 give; a printer has to
    // cope with both.
    EXPECT_STREQ(korb::old_speed_text(4), "");
    EXPECT_STREQ(korb::old_speed_text(2), "undefined");
    EXPECT_STREQ(korb::old_speed_text(255), "undefined");
    EXPECT_STREQ(korb::old_parity_text(0x00), "EVEN");
    EXPECT_STREQ(korb::old_parity_text(0x04), "ODD");
    // The code divided by four is looked up: 0x00 gives 0 for "EVEN", 0x04 gives 1 for "ODD" and
    // 0x08 gives 2, which has no text.
    EXPECT_STREQ(korb::old_parity_text(0x08), "");
    EXPECT_STREQ(korb::old_parity_text(19), "NONE");
    // 20 / 4 = 5 and 255 / 4 = 63 lie beyond the 4 of "NONE"; parity falls back to an empty text
    // where speed says "undefined".
    EXPECT_STREQ(korb::old_parity_text(20), "");
    EXPECT_STREQ(korb::old_parity_text(255), "");
    using korb::text_at;
    EXPECT_STREQ(text_at(korb::kOldOutputChannelText, 5, korb::kUndefinedText), "NMEA 0183");
    EXPECT_STREQ(text_at(korb::kOldOutputChannelText, 6, korb::kUndefinedText), "undefined");
    EXPECT_STREQ(text_at(korb::kOldInputChannelText, 1, korb::kUndefinedText), "RTCM (6 bit)");
    EXPECT_STREQ(text_at(korb::kOldInputChannelText, 2, korb::kUndefinedText), "undefined");
}

TEST(IoTables, OutOfRangeGivesTheTableFallback) {
    using korb::text_at;
    EXPECT_STREQ(text_at(korb::kBaudText, 9, korb::kInBaudUnknown), "38400");
    // One table and one index with two different fallbacks: the caller supplies the text for an
    // unknown code, which lets input and output baud rates share kBaudText.
    EXPECT_STREQ(text_at(korb::kBaudText, 10, korb::kInBaudUnknown), "unknown input baud rate");
    EXPECT_STREQ(text_at(korb::kBaudText, 10, korb::kOutBaudUnknown), "unknown output baud rate");
    EXPECT_STREQ(text_at(korb::kDataBitsText, 4, korb::kDataBitsUnknown), "unknown data bits");
    EXPECT_STREQ(text_at(korb::kParityText, 3, korb::kParityUnknown), "unknown parity");
    EXPECT_STREQ(text_at(korb::kStopBitsText, 2, korb::kStopBitsUnknown), "unknown stop bits");
    EXPECT_STREQ(text_at(korb::kRcvrPortText, 2, korb::kRcvrPortUnknown), "unknown port number");
    EXPECT_STREQ(text_at(korb::kHeartbeatText, 16, korb::kHeartbeatUnknown), "VR");
    // Index 15 lies inside the table, since 16 has a text, so its empty text is returned and the
    // fallback is not used. Index 17 does give the fallback.
    EXPECT_STREQ(text_at(korb::kHeartbeatText, 15, korb::kHeartbeatUnknown), "");
    EXPECT_STREQ(text_at(korb::kHeartbeatText, 17, korb::kHeartbeatUnknown), "Unknown");
    // The trailing blank belongs to the text, and the comparison is exact.
    EXPECT_STREQ(text_at(korb::kPpsSwitchText, 1, korb::kPpsSwitchUnknown), "ENABLE ");
    EXPECT_STREQ(text_at(korb::kPpsSwitchText, 2, korb::kPpsSwitchUnknown),
                 "unknown driver switch");
    // With no fallback passed, an index without a text gives an empty string, so the caller need
    // not test for a null pointer.
    EXPECT_STREQ(text_at(korb::kPpsTimeBaseText, 3), "");
    EXPECT_STREQ(text_at(korb::kPpsOutputText, 4), "When tracking at least three satellites");
    EXPECT_STREQ(text_at(korb::kPpsOutputText, 5), "");
    EXPECT_STREQ(text_at(korb::kNmeaMessageBit, 9), "");
    EXPECT_STREQ(text_at(korb::kBroadcastMaskBit, 7), "8F-AC on all KORB ports");
    EXPECT_STREQ(text_at(korb::kBroadcastMaskBit, 8), "");
}

// The names a printer builds from a bit mask: 0x105 names GGA, VTG and RMC.
TEST(IoTables, BitNames) {
    std::string names;
    // 0x105 is 256 + 4 + 1, so bits 8, 2 and 0 are set. Walking up from bit 0 fixes the order of
    // the names: GGA for bit 0, VTG for bit 2, RMC for bit 8.
    for (int bit = 0; bit < 32; ++bit)
        if (0x105u >> bit & 1u)
            names += std::string(korb::text_at(korb::kNmeaMessageBit, bit)) + ";";
    EXPECT_EQ(names, "GGA;VTG;RMC;");

    names.clear();
    // 0xE0 is 128 + 64 + 32, the top three bits of a one-byte mask: 5, 6 and 7.
    for (int bit = 0; bit < 8; ++bit)
        if (0xE0u >> bit & 1u)
            names += std::string(korb::text_at(korb::kBroadcastMaskBit, bit)) + ";";
    EXPECT_EQ(names, "Auto KORB Outputs;8F-AB on all KORB ports;8F-AC on all KORB ports;");
}

// The statements of an I/O options report; bytes 02 02 00 00 is the receiver's default.
std::vector<std::string> io_statements(std::array<std::uint8_t, 4> codes) {
    std::vector<std::string> out;
    for (const auto& s : korb::kIoOptionStatements) {
        // The statement says which of the four bytes and which bit to test, and the bit picks one
        // of its two texts. The byte number indexes codes, so it has to be 0 to 3.
        const char* t = (codes[s.byte] >> s.bit & 1u) ? s.set : s.clear;
        // A statement can have an empty text for a clear bit and then adds no line.
        if (*t)
            out.emplace_back(t);
    }
    // The PPS mode depends on several bits of the timing byte, so it does not fit a statement with
    // one bit and two texts; it is added last.
    const int mode = korb::pps_mode(codes[2]);
    // A mode of -1 means no text. The test has to come before the cast, which would turn -1 into a
    // huge index.
    if (mode >= 0)
        out.emplace_back(korb::kPpsModeText[static_cast<std::size_t>(mode)]);
    return out;
}

TEST(IoTables, IoOptionStatements) {
    // The comparison covers order as well as content: statements in table order, then the PPS
    // mode.
    EXPECT_EQ(io_statements({0x02, 0x02, 0x00, 0x00}),
              (std::vector<std::string>{"LLA position output", "WGS-84 altitude output",
                                        "WGS-84 altitude input", "Single precision",
                                        "ENU velocity output", "Time tags in GPS time", "AMU",
                                        "PPS Ouput always On"}));
    // Every bit set: every statement's set text, and no PPS mode (bit 4 of the timing byte).
    EXPECT_EQ(io_statements({0x3F, 0x03, 0x1F, 0x0F}).size(), korb::kIoOptionStatements.size());
    // With the first two bytes zero, the LLA and ENU lines drop out and nothing replaces them, as
    // their clear texts are empty. Timing byte 0x10 gives mode -1, so no PPS line ends the list.
    EXPECT_EQ(io_statements({0x00, 0x00, 0x10, 0x08}),
              (std::vector<std::string>{"WGS-84 altitude output", "WGS-84 altitude input",
                                        "Single precision", "Time tags in GPS time",
                                        "Minimize measurement propagation", "dBHz"}));
}

TEST(IoTables, PpsModeFromTimingByte) {
    struct Case {
        std::uint8_t time_code;
        int mode;
    };
    // The low four bits have no effect: 0x0F gives 0 just as 0x00 does. Bit 5 gives mode 1 and
    // wins over bit 6, as 0x60 shows; bit 6 without bit 5 gives 2. Bits 4 and 7, set alone, give
    // -1.
    for (const Case c : {Case{0x00, 0}, Case{0x0F, 0}, Case{0x10, -1}, Case{0x20, 1}, Case{0x60, 1},
                         Case{0x40, 2}, Case{0x80, -1}, Case{0xC0, 2}}) {
        // The cast makes a failure print the code as a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(korb::pps_mode(c.time_code), c.mode) << int{c.time_code};
    }
}

// Every entry of every exported table is a text, never a null pointer.
TEST(CodeTables, NoEntryIsNull) {
    // Spans let tables of different lengths share one list. A new table is covered once it is
    // added here.
    const std::vector<std::span<const char* const>> tables = {
        korb::kDynamicsText,        korb::kSvListTitle,      korb::kOperatingModeText,
        korb::kDgpsModeText,        korb::kRcvrModeList,     korb::kDgpsModeList,
        korb::kDynamicsList,        korb::kOnOffText,        korb::kSensitivityModeMonitor,
        korb::kFilterStateText,     korb::kUtmOutputText,    korb::kLowPowerModeBit,
        korb::kFlashWriteText,      korb::kSysDataTypeText,  korb::kBaudText,
        korb::kDataBitsText,        korb::kParityText,       korb::kStopBitsText,
        korb::kRcvrPortText,        korb::kProtocolBit,      korb::kOldOutputChannelText,
        korb::kOldInputChannelText, korb::kOldParityText,    korb::kPpsModeText,
        korb::kNmeaMessageBit,      korb::kLexoFlagBit,      korb::kHeartbeatText,
        korb::kPpsSwitchText,       korb::kPpsTimeBaseText,  korb::kPpsPolarityText,
        korb::kPpsSwitchList,       korb::kPpsTimeBaseList,  korb::kPpsPolarityList,
        korb::kPpsOutputText,       korb::kBroadcastMaskBit,
    };
    // A failure names the table by its position in the list above, counted from 0.
    for (std::size_t t = 0; t < tables.size(); ++t)
        for (std::size_t i = 0; i < tables[t].size(); ++i)
            EXPECT_NE(tables[t][i], nullptr) << "table " << t << " entry " << i;
    // These entries are structs with two texts, so they cannot go into the list of spans.
    for (const auto& s : korb::kIoOptionStatements) {
        // Has to stop the test on null, since the set text is dereferenced below.
        ASSERT_NE(s.set, nullptr);
        ASSERT_NE(s.clear, nullptr);
        // The set text may not be empty, though the clear text may. The options test relies on
        // this when it expects as many lines as there are statements with the bits all set.
        EXPECT_NE(*s.set, '\0');
    }
}

} // namespace
