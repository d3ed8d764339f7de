// Receiver status, health and satellite reports: length and count tests, field reads, and the
// table adapters.
#include "k_rpt_status.h"

#include "k_rpt_fields.h"

namespace korb {
namespace {

using field::get_dbl;
using field::get_i16;
using field::get_sgl;
using field::get_u16;

// The first block starts right after these 21 bytes: two single bytes, a 16-bit length, two
// doubles and the count byte at offset 20. The three sizes together give the smallest packet that
// can hold a given count: 2 blocks need 21 + 2 x 27 + 3 = 78 bytes.
constexpr std::size_t kCph1Header = 21; // subcode .. numsvs
constexpr std::size_t kCph1Trailer = 3; // checksum and postamble
// Four single bytes, a 16-bit azim, one more byte, two doubles and a float: 4 + 2 + 1 + 16 + 4 =
// 27.
constexpr std::size_t kCph1BlockSize = 27;

} // namespace

std::int16_t rpt_0x45(const KORBPKT& rpt, std::uint8_t& major_nav_version,
                      std::uint8_t& minor_nav_version, std::uint8_t& nav_day,
                      std::uint8_t& nav_month, std::uint8_t& nav_year,
                      std::uint8_t& major_dsp_version, std::uint8_t& minor_dsp_version,
                      std::uint8_t& dsp_day, std::uint8_t& dsp_month, std::uint8_t& dsp_year) {
    // The length is tested before any write, so a rejected packet leaves all ten outputs as they
    // were. The test also keeps the last read, buf[9], inside the received bytes.
    if (rpt.len != 10)
        return 1;
    major_nav_version = rpt.buf[0];
    minor_nav_version = rpt.buf[1];
    nav_day = rpt.buf[2];
    nav_month = rpt.buf[3];
    nav_year = rpt.buf[4];
    major_dsp_version = rpt.buf[5];
    minor_dsp_version = rpt.buf[6];
    dsp_day = rpt.buf[7];
    dsp_month = rpt.buf[8];
    dsp_year = rpt.buf[9];
    return 0;
}

std::int16_t rpt_0x46(const KORBPKT& rpt, std::uint8_t& status_code, std::uint8_t& error_code) {
    if (rpt.len != 2)
        return 1;
    status_code = rpt.buf[0];
    error_code = rpt.buf[1];
    return 0;
}

std::int16_t rpt_0x47(const KORBPKT& rpt, std::uint8_t& nsvs,
                      std::array<std::uint8_t, kMaxSnrEntries>& sv_prn,
                      std::array<float, kMaxSnrEntries>& snr) {
    // The count byte itself must lie inside the packet.
    if (rpt.len < 1)
        return 1;
    // Entries take 5 bytes, so a count of 3 needs len 16, and a count of 0 is valid with the count
    // byte alone. The loop below has no bound of its own against the 51-entry arrays: it relies on
    // len staying at or below 256, where 51 entries give exactly 256 and 52 would need 261.
    const std::size_t count = rpt.buf[0];
    if (static_cast<std::size_t>(rpt.len) != 5 * count + 1)
        return 1;
    nsvs = rpt.buf[0];
    // Entry k has its byte at 1 + 5k and its float at 2 + 5k; for k = 2 these are offset 11 and
    // offsets 12 to 15. Array places from count upward keep their old contents.
    for (std::size_t k = 0; k < count; ++k) {
        sv_prn[k] = rpt.buf[1 + 5 * k];
        snr[k] = get_sgl(rpt, 2 + 5 * k);
    }
    return 0;
}

std::int16_t rpt_0x4B(const KORBPKT& rpt, std::uint8_t& machine_id, std::uint8_t& status_1,
                      std::uint8_t& status_2) {
    if (rpt.len != 3)
        return 1;
    machine_id = rpt.buf[0];
    status_1 = rpt.buf[1];
    status_2 = rpt.buf[2];
    return 0;
}

std::int16_t rpt_0x4D(const KORBPKT& rpt, float& osc_offset) {
    if (rpt.len != 4)
        return 1;
    osc_offset = get_sgl(rpt, 0);
    return 0;
}

std::int16_t rpt_0x4E(const KORBPKT& rpt, std::uint8_t& response) {
    if (rpt.len != 1)
        return 1;
    response = rpt.buf[0];
    return 0;
}

std::int16_t rpt_0x5A(const KORBPKT& rpt, std::uint8_t& sv_prn, float& sample_length,
                      float& signal_level, float& code_phase, float& Doppler, double& time_of_fix) {
    // One byte, four floats and a double: 1 + 16 + 8 = 25.
    if (rpt.len != 25)
        return 1;
    sv_prn = rpt.buf[0];
    sample_length = get_sgl(rpt, 1);
    signal_level = get_sgl(rpt, 5);
    code_phase = get_sgl(rpt, 9);
    Doppler = get_sgl(rpt, 13);
    time_of_fix = get_dbl(rpt, 17);
    return 0;
}

std::int16_t rpt_0x5B(const KORBPKT& rpt, std::uint8_t& sv_prn, std::uint8_t& sv_health,
                      std::uint8_t& sv_iode, std::uint8_t& fit_interval_flag,
                      float& time_of_collection, float& time_of_eph, float& sv_accy) {
    if (rpt.len != 16)
        return 1;
    sv_prn = rpt.buf[0];
    // Packet order differs from parameter order here: this float lies between sv_prn and
    // sv_health, so the offsets cannot be worked out from the signature.
    time_of_collection = get_sgl(rpt, 1);
    sv_health = rpt.buf[5];
    sv_iode = rpt.buf[6];
    time_of_eph = get_sgl(rpt, 7);
    fit_interval_flag = rpt.buf[11];
    sv_accy = get_sgl(rpt, 12);
    return 0;
}

std::int16_t rpt_0x5C(const KORBPKT& rpt, std::uint8_t& sv_prn, std::uint8_t& slot,
                      std::uint8_t& chan, std::uint8_t& acq_flag, std::uint8_t& eph_flag,
                      float& signal_level, float& time_of_last_msmt, float& elev, float& azim,
                      std::uint8_t& old_msmt_flag, std::uint8_t& integer_msec_flag,
                      std::uint8_t& bad_data_flag, std::uint8_t& data_collect_flag) {
    if (rpt.len != 24)
        return 1;
    sv_prn = rpt.buf[0];
    // One byte packs two numbers, the channel in bits 7-3 and the slot in bits 2-0. 0x0A has
    // channel bits 1 and low bits 2, giving chan 2 and slot 3; 0x82 has channel bits 16, which
    // also gives chan 2 instead of 17.
    const std::uint8_t channel_bits = rpt.buf[1] >> 3;
    slot = static_cast<std::uint8_t>((rpt.buf[1] & 0x07) + 1);
    chan = channel_bits == 16 ? 2 : static_cast<std::uint8_t>(channel_bits + 1);
    acq_flag = rpt.buf[2];
    eph_flag = rpt.buf[3];
    signal_level = get_sgl(rpt, 4);
    time_of_last_msmt = get_sgl(rpt, 8);
    elev = get_sgl(rpt, 12);
    azim = get_sgl(rpt, 16);
    old_msmt_flag = rpt.buf[20];
    integer_msec_flag = rpt.buf[21];
    bad_data_flag = rpt.buf[22];
    data_collect_flag = rpt.buf[23];
    return 0;
}

std::int16_t rpt_0x6D(const KORBPKT& rpt, std::uint8_t& manual_mode, std::uint8_t& nsvs,
                      std::uint8_t& ndim, std::array<std::int8_t, kMaxSelectedSvs>& sv_prn,
                      float& pdop, float& hdop, float& vdop, float& tdop) {
    // Without the mode byte there is no nsvs to write.
    if (rpt.len < 1)
        return 1;
    const std::uint8_t mode = rpt.buf[0];
    nsvs = mode >> 4;
    // Four bits can hold up to 15 while sv_prn has 12 places, so the count needs its own bound
    // besides the length test. A mode byte of 0x5B lists 5 satellites and needs len 22.
    if (nsvs > kMaxSelectedSvs || rpt.len != 17 + nsvs)
        return 1;
    // The bit is masked but not shifted down, so manual_mode is 0 or 8, never 1. A mode byte of
    // 0x5B gives 8 here and 3 for ndim.
    manual_mode = mode & 0x08;
    ndim = mode & 0x07;
    pdop = get_sgl(rpt, 1);
    hdop = get_sgl(rpt, 5);
    vdop = get_sgl(rpt, 9);
    tdop = get_sgl(rpt, 13);
    // Each byte is taken as a signed number, so 0xFB is delivered as -5. Places from nsvs upward
    // are not touched.
    for (std::size_t k = 0; k < nsvs; ++k)
        sv_prn[k] = static_cast<std::int8_t>(rpt.buf[17 + k]);
    return 0;
}

std::int16_t rpt_0x6F01(const KORBPKT& rpt, cph1_msg_struct& msg) {
    // The length field lies inside the fixed part; a shorter packet cannot carry it.
    if (rpt.len < static_cast<std::int16_t>(kCph1Header + kCph1Trailer))
        return 1;
    msg.length = get_u16(rpt, 2);
    // The subcode byte is not counted in length, hence the one added: a packet with a single block
    // has len 51 and length 50.
    if (rpt.len != msg.length + 1)
        return 1;
    const std::size_t len = static_cast<std::size_t>(rpt.len);
    const std::size_t numsvs = rpt.buf[20];
    // The blocks only have to fit, so spare bytes between the last block and the trailer are
    // accepted. With this test passed, the block reads below stay in front of the trailer and db
    // is not overrun.
    if (numsvs > kMaxSelectedSvs || kCph1Header + numsvs * kCph1BlockSize + kCph1Trailer > len)
        return 1;
    msg.subcode = rpt.buf[0];
    msg.preamble = rpt.buf[1];
    msg.receive_time = get_dbl(rpt, 4);
    msg.clock_offset = get_dbl(rpt, 12);
    msg.numsvs = static_cast<std::uint8_t>(numsvs);
    for (std::size_t k = 0; k < numsvs; ++k) {
        const std::size_t o = kCph1Header + k * kCph1BlockSize;
        cph1_datablock_struct& b = msg.db[k];
        b.prn = rpt.buf[o];
        b.flagbyte = rpt.buf[o + 1];
        b.reserved = rpt.buf[o + 2];
        b.elev = static_cast<std::int8_t>(rpt.buf[o + 3]);
        b.azim = get_i16(rpt, o + 4);
        b.signal_strength = rpt.buf[o + 6];
        b.pseudorange = get_dbl(rpt, o + 7);
        b.carrier_phase = get_dbl(rpt, o + 15);
        b.Doppler = get_sgl(rpt, o + 23);
    }
    // The trailer is found from the end of the packet, not from the last block, which is what
    // skips any spare bytes between them.
    msg.checksum = get_u16(rpt, len - 3);
    msg.postamble = rpt.buf[len - 1];
    return 0;
}

std::int16_t rpt_0x82(const KORBPKT& rpt, std::uint8_t& diff_mode) {
    if (rpt.len != 1)
        return 1;
    diff_mode = rpt.buf[0];
    return 0;
}

std::int16_t rpt_0x85(const KORBPKT& rpt, std::uint8_t& sv_prn, std::uint8_t& summary_status,
                      std::uint8_t& station_health, std::uint8_t& SV_UDRE_parm, std::uint8_t& iode1,
                      std::uint8_t& iode2, float& z_cnt_tow, float& range_corr,
                      float& range_rate_corr, float& delta_range_corr) {
    // Six single bytes followed by four floats: 6 + 16 = 22.
    if (rpt.len != 22)
        return 1;
    sv_prn = rpt.buf[0];
    summary_status = rpt.buf[1];
    station_health = rpt.buf[2];
    SV_UDRE_parm = rpt.buf[3];
    iode1 = rpt.buf[4];
    iode2 = rpt.buf[5];
    z_cnt_tow = get_sgl(rpt, 6);
    range_corr = get_sgl(rpt, 10);
    range_rate_corr = get_sgl(rpt, 14);
    delta_range_corr = get_sgl(rpt, 18);
    return 0;
}

} // namespace korb
