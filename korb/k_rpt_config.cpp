// Receiver configuration reports: parse operations and their report-table adapters.
#include "k_rpt_config.h"

#include "k_codec.h"
#include "k_rpt_fields.h"

namespace korb {
namespace {

using console::bGetLong;
using console::bGetShort;
using console::bGetSingle;
using console::bGetULong;
using field::at;

// The low 8 bits of a 16-bit field.
std::uint8_t low_byte(const KORBPKT& rpt, std::size_t offset) {
    // Masking drops the high half and the sign: a field of 0x0103 yields 3 and a field of -1
    // yields 255. Two bytes are read, so the caller's length test must cover offset + 1.
    return static_cast<std::uint8_t>(bGetShort(at(rpt, offset)) & 0xFF);
}

} // namespace

std::int16_t rpt_0x4C(const KORBPKT& rpt, std::uint8_t& dyn_code, float& el_mask, float& snr_mask,
                      float& dop_mask, float& dop_switch) {
    // One byte and four singles make 1 + 4 * 4 = 17. The test is exact and comes before the reads,
    // so a shorter or longer report writes nothing.
    if (rpt.len != 17)
        return 1;
    dyn_code = rpt.buf[0];
    el_mask = bGetSingle(at(rpt, 1));
    snr_mask = bGetSingle(at(rpt, 5));
    dop_mask = bGetSingle(at(rpt, 9));
    dop_switch = bGetSingle(at(rpt, 13));
    return 0;
}

std::int16_t rpt_0x59(const KORBPKT& rpt, std::uint8_t& code_type,
                      std::array<std::uint8_t, 32>& status_code) {
    if (rpt.len != 33)
        return 1;
    code_type = rpt.buf[0];
    // Byte 0 is code_type, so entry k comes from byte 1 + k; the last, k = 31, reads byte 32, the
    // end of the 33 tested above.
    for (std::size_t k = 0; k < status_code.size(); ++k)
        status_code[k] = rpt.buf[1 + k];
    return 0;
}

std::int16_t rpt_0x6E(const KORBPKT& rpt, std::uint8_t& subcode, std::uint8_t& enable,
                      std::uint8_t& interval) {
    if (rpt.len != 3)
        return 1;
    subcode = rpt.buf[0];
    enable = rpt.buf[1];
    interval = rpt.buf[2];
    return 0;
}

std::int16_t rpt_0x70(const KORBPKT& rpt, std::uint8_t& dyn_switch, std::uint8_t& static_switch,
                      std::uint8_t& alt_switch, std::uint8_t& extra) {
    if (rpt.len != 4)
        return 1;
    dyn_switch = rpt.buf[0];
    static_switch = rpt.buf[1];
    alt_switch = rpt.buf[2];
    extra = rpt.buf[3];
    return 0;
}

std::int16_t rpt_0x72(const KORBPKT& rpt, std::int16_t& pf, KORB_POS_FILT_PARMS& params) {
    if (rpt.len != 32)
        return 1;
    // The fields follow one another without gaps: pf takes 2 bytes, flt1 4, chr1 to chr4 2 each,
    // flt2 to flt5 4 each and chr5 2, which makes 32. A chr member keeps one byte but fills two in
    // the report, so those offsets step by 2.
    pf = bGetShort(at(rpt, 0));
    params.flt1 = bGetSingle(at(rpt, 2));
    params.chr1 = low_byte(rpt, 6);
    params.chr2 = low_byte(rpt, 8);
    params.chr3 = low_byte(rpt, 10);
    params.chr4 = low_byte(rpt, 12);
    params.flt2 = bGetSingle(at(rpt, 14));
    params.flt3 = bGetSingle(at(rpt, 18));
    params.flt4 = bGetSingle(at(rpt, 22));
    params.flt5 = bGetSingle(at(rpt, 26));
    params.chr5 = low_byte(rpt, 30);
    return 0;
}

std::int16_t rpt_0x74(const KORBPKT& rpt, float& alt_filter_parm) {
    if (rpt.len != 4)
        return 1;
    alt_filter_parm = bGetSingle(at(rpt, 0));
    return 0;
}

std::int16_t rpt_0x78(const KORBPKT& rpt, std::int16_t& maxage) {
    if (rpt.len != 2)
        return 1;
    maxage = bGetShort(at(rpt, 0));
    return 0;
}

std::int16_t rpt_0x89(const KORBPKT& rpt, std::uint8_t& current_mode,
                      std::uint8_t& mode_after_reset) {
    if (rpt.len != 2)
        return 1;
    current_mode = rpt.buf[0];
    mode_after_reset = rpt.buf[1];
    return 0;
}

std::int16_t rpt_0xBB(const KORBPKT& rpt, KORB_RCVR_CFG& KorbxBB) {
    if (rpt.len != 40)
        return 1;
    // Stored before the subcode is judged, so a 40-byte report with subcode 1 returns 1 with this
    // member changed and the rest of KorbxBB as the caller left it.
    KorbxBB.bSubcode = rpt.buf[0];
    // Offsets of trackmode, elev_mask, cno_mask, dop_mask, dop_switch, dgps_age_limit.
    struct Layout {
        std::size_t track, elev, cno, dop, sw, age;
    };
    static constexpr Layout kSub0{4, 5, 9, 13, 17, 21};
    // Here the four singles run from byte 15 to byte 30; the largest offset, 35, still lies inside
    // the 40 bytes tested above.
    static constexpr Layout kSub3{6, 15, 19, 23, 27, 35};
    const Layout* l = nullptr;
    if (KorbxBB.bSubcode == 0)
        l = &kSub0;
    else if (KorbxBB.bSubcode == 3)
        l = &kSub3;
    else
        return 1;
    // From here on l is set, since a subcode other than 0 and 3 has returned. These three bytes
    // have the same offsets in both layouts, so Layout leaves them out.
    KorbxBB.operating_mode = rpt.buf[1];
    KorbxBB.dgps_mode = rpt.buf[2];
    KorbxBB.dyn_code = rpt.buf[3];
    KorbxBB.trackmode = rpt.buf[l->track];
    KorbxBB.elev_mask = bGetSingle(at(rpt, l->elev));
    KorbxBB.cno_mask = bGetSingle(at(rpt, l->cno));
    KorbxBB.dop_mask = bGetSingle(at(rpt, l->dop));
    KorbxBB.dop_switch = bGetSingle(at(rpt, l->sw));
    KorbxBB.dgps_age_limit = rpt.buf[l->age];
    return 0;
}

std::int16_t rpt_0x8F15(const KORBPKT& rpt, std::int16_t& datum_idx,
                        std::array<double, 5>& datum_coeffs) {
    // Subcode byte, 2-byte index and five doubles: 1 + 2 + 5 * 8 = 43. Byte 0 is not tested here;
    // find_report matches it against the row, so a direct caller must do that itself.
    if (rpt.len != 43)
        return 1;
    datum_idx = bGetShort(at(rpt, 1));
    for (std::size_t k = 0; k < datum_coeffs.size(); ++k)
        datum_coeffs[k] = console::bGetDouble(at(rpt, 3 + 8 * k));
    return 0;
}

std::int16_t rpt_0x8F19(const KORBPKT& rpt, std::uint8_t& UTM_enabled) {
    if (rpt.len != 3)
        return 1;
    // Any byte other than 'E', a lower-case 'e' included, gives 0 rather than a rejection.
    UTM_enabled = rpt.buf[2] == 'E' ? 1 : 0;
    return 0;
}

std::int16_t rpt_0x8F24(const KORBPKT& rpt, std::int16_t& shutdown_in, std::int16_t& shutdown_len) {
    if (rpt.len != 5)
        return 1;
    shutdown_in = bGetShort(at(rpt, 1));
    shutdown_len = bGetShort(at(rpt, 3));
    return 0;
}

std::int16_t rpt_0x8F25(const KORBPKT& rpt, std::int16_t& mode_mask) {
    if (rpt.len != 3)
        return 1;
    mode_mask = bGetShort(at(rpt, 1));
    return 0;
}

std::int16_t rpt_0x8F26(const KORBPKT& rpt, std::int32_t& flash_write) {
    if (rpt.len != 5)
        return 1;
    flash_write = bGetLong(at(rpt, 1));
    return 0;
}

std::int16_t rpt_0x8F27(const KORBPKT& rpt, std::uint32_t& ST_period, std::int16_t& ST_awake_time) {
    if (rpt.len != 14)
        return 1;
    // The outputs come from bytes 1 to 6; the rest count only toward the length.
    ST_period = bGetULong(at(rpt, 1));
    ST_awake_time = bGetShort(at(rpt, 5));
    return 0;
}

std::int16_t rpt_0x8FA9(const KORBPKT& rpt, std::uint8_t& survey_enable, std::uint8_t& save_flag,
                        std::int32_t& survey_limit) {
    if (rpt.len != 11)
        return 1;
    survey_enable = rpt.buf[1];
    save_flag = rpt.buf[2];
    survey_limit = bGetLong(at(rpt, 3));
    return 0;
}

} // namespace korb
