// Parse operations of the system data reports, the records they decode into, and their rows of
// the report table.
#pragma once

#include "k_record.h"
#include "k_report_row.h"
#include "k_struct.h"

#include <array>
#include <cstdint>

namespace korb {

// Almanac of one satellite (0x58 type 2).
struct ALM_INFO {
    std::uint8_t t_oa_raw = 0;
    std::uint8_t SV_health = 0;
    float e = 0, t_oa = 0, i_0 = 0, OMEGADOT = 0, sqrt_A = 0, OMEGA_0 = 0, omega = 0, M_0 = 0;
    float a_f0 = 0, a_f1 = 0, Axis = 0, n = 0, OMEGA_n = 0, ODOT_n = 0, t_zc = 0;
    std::int16_t weeknum = 0;
    std::int16_t wn_oa = 0;
    bool operator==(const ALM_INFO&) const = default;
};

// Almanac health page as broadcast.
struct ALH_PARMS {
    std::uint8_t WN_a = 0;
    std::array<std::uint8_t, 32> SV_health{};
    std::uint8_t t_oa = 0;
    bool operator==(const ALH_PARMS&) const = default;
};

// The 37 data bytes of a 0x58 type 3 report, kept as received: the page, then the receiver's
// current t_oa and its current almanac week (big-endian, as on the wire).
struct ALH_PAGE {
    ALH_PARMS alh;
    std::uint8_t cur_t_oa = 0;
    std::array<std::uint8_t, 2> cur_wn_oa{};
    bool operator==(const ALH_PAGE&) const = default;
};

struct ION_INFO {
    float alpha_0 = 0, alpha_1 = 0, alpha_2 = 0, alpha_3 = 0;
    float beta_0 = 0, beta_1 = 0, beta_2 = 0, beta_3 = 0;
    bool operator==(const ION_INFO&) const = default;
};

struct UTC_INFO {
    double A_0 = 0;
    float A_1 = 0;
    std::int16_t delta_t_LS = 0;
    float t_ot = 0;
    std::int16_t WN_t = 0;
    std::int16_t WN_LSF = 0;
    std::int16_t DN = 0;
    std::int16_t delta_t_LSF = 0;
    bool operator==(const UTC_INFO&) const = default;
};

struct EPHEM_CLOCK {
    std::int16_t weeknum = 0;
    std::uint8_t codeL2 = 0;
    std::uint8_t L2Pdata = 0;
    std::uint8_t SVacc_raw = 0;
    std::uint8_t SV_health = 0;
    std::int16_t IODC = 0;
    float T_GD = 0, t_oc = 0, a_f2 = 0, a_f1 = 0, a_f0 = 0, SVacc = 0;
    bool operator==(const EPHEM_CLOCK&) const = default;
};

struct EPHEM_ORBIT {
    std::uint8_t IODE = 0;
    std::uint8_t fit_interval = 0;
    float C_rs = 0;
    float delta_n = 0;
    double M_0 = 0;
    float C_uc = 0;
    double e = 0;
    float C_us = 0;
    double sqrt_A = 0;
    float t_oe = 0;
    float C_ic = 0;
    double OMEGA_0 = 0;
    float C_is = 0;
    double i_0 = 0;
    float C_rc = 0;
    double omega = 0;
    float OMEGADOT = 0;
    float IDOT = 0;
    double Axis = 0, n = 0, r1me2 = 0, OMEGA_n = 0, ODOT_n = 0;
    bool operator==(const EPHEM_ORBIT&) const = default;
};

// Ephemeris of one satellite (0x58 type 6).
struct NAV_INFO {
    std::int16_t sv_number = 0;
    float t_ephem = 0;
    EPHEM_CLOCK ephclk;
    EPHEM_ORBIT ephorb;
    bool operator==(const NAV_INFO&) const = default;
};

// The data area of a 0x58 report; the returned data_type says which member it holds (2 alm,
// 3 health, 4 ion, 5 utc, 6 nav). Other types leave it as it was.
union SYS_DATA {
    ALM_INFO alm;
    ALH_PAGE health;
    ION_INFO ion;
    UTC_INFO utc;
    NAV_INFO nav;
    SYS_DATA() : nav{} {}
};

// Each operation returns 0 when the report was decoded, 1 when it was rejected; a rejected
// report writes no output unless its comment says otherwise.

// 0x40 almanac page of one satellite, 39 bytes.
std::int16_t rpt_0x40(const KORBPKT& rpt, std::uint8_t& sv_prn, std::int16_t& week_num, float& t_zc,
                      float& eccentricity, float& t_oa, float& i_0, float& OMEGA_dot, float& sqrt_A,
                      float& OMEGA_0, float& omega, float& M_0);
// 0x48 GPS system message, 22 bytes: the bytes as sent, then a terminating zero.
std::int16_t rpt_0x48(const KORBPKT& rpt, std::array<char, 23>& message);
// 0x49 almanac health page, 32 bytes: health of PRN k + 1 in byte k.
std::int16_t rpt_0x49(const KORBPKT& rpt, std::array<std::uint8_t, 32>& sv_health);
// 0x4F UTC parameters, 26 bytes.
std::int16_t rpt_0x4F(const KORBPKT& rpt, double& a0, float& a1, float& time_of_data,
                      std::int16_t& dt_ls, std::int16_t& wn_t, std::int16_t& wn_lsf,
                      std::int16_t& dn, std::int16_t& dt_lsf);
// 0x58 GPS system data: 3 bytes for an operation other than 2, else data_length + 4 bytes.
// op_code, data_type and sv_prn are written once the length fits, data_length and the record
// only with op_code 2; a type whose own length does not match is rejected after that, and an
// unknown type is accepted with data_packet untouched.
std::int16_t rpt_0x58(const KORBPKT& rpt, std::uint8_t& op_code, std::uint8_t& data_type,
                      std::uint8_t& sv_prn, std::uint8_t& data_length, SYS_DATA& data_packet);

// ---- Records: the outputs of each parse operation, in output order -------------------------

// The 22 received bytes of the message; the table's output leaves out the terminator.
struct Rpt48 {
    std::array<char, 23> message{};
    bool operator==(const Rpt48&) const = default;
};
inline std::int16_t rpt_0x48(const KORBPKT& rpt, Rpt48& r) {
    return rpt_0x48(rpt, r.message);
}

KORB_FIELDS(ALM_INFO, t_oa_raw, SV_health, e, t_oa, i_0, OMEGADOT, sqrt_A, OMEGA_0, omega, M_0,
            a_f0, a_f1, Axis, n, OMEGA_n, ODOT_n, t_zc, weeknum, wn_oa)
KORB_FIELDS(ION_INFO, alpha_0, alpha_1, alpha_2, alpha_3, beta_0, beta_1, beta_2, beta_3)
KORB_FIELDS(UTC_INFO, A_0, A_1, delta_t_LS, t_ot, WN_t, WN_LSF, DN, delta_t_LSF)
KORB_FIELDS(EPHEM_CLOCK, weeknum, codeL2, L2Pdata, SVacc_raw, SV_health, IODC, T_GD, t_oc, a_f2,
            a_f1, a_f0, SVacc)
KORB_FIELDS(EPHEM_ORBIT, IODE, fit_interval, C_rs, delta_n, M_0, C_uc, e, C_us, sqrt_A, t_oe, C_ic,
            OMEGA_0, C_is, i_0, C_rc, omega, OMEGADOT, IDOT, Axis, n, r1me2, OMEGA_n, ODOT_n)
KORB_FIELDS(NAV_INFO, sv_number, t_ephem, ephclk, ephorb)

// 0x58 holds one of five records, chosen by data_type; its table adapter shows only that one.
struct Rpt58 {
    std::uint8_t op_code{};
    std::uint8_t data_type{};
    std::uint8_t sv_prn{};
    std::uint8_t data_length{};
    SYS_DATA data_packet;
    // The data packet compares by the member that data_type names.
    bool operator==(const Rpt58& o) const;
};
inline std::int16_t rpt_0x58(const KORBPKT& rpt, Rpt58& r) {
    return rpt_0x58(rpt, r.op_code, r.data_type, r.sv_prn, r.data_length, r.data_packet);
}

struct Rpt40 {
    std::uint8_t sv_prn{};
    std::int16_t week_num{};
    float t_zc{};
    float eccentricity{};
    float t_oa{};
    float i_0{};
    float OMEGA_dot{};
    float sqrt_A{};
    float OMEGA_0{};
    float omega{};
    float M_0{};
    bool operator==(const Rpt40&) const = default;
};
KORB_FIELDS(Rpt40, sv_prn, week_num, t_zc, eccentricity, t_oa, i_0, OMEGA_dot, sqrt_A, OMEGA_0,
            omega, M_0)
inline std::int16_t rpt_0x40(const KORBPKT& rpt, Rpt40& r) {
    return rpt_0x40(rpt, r.sv_prn, r.week_num, r.t_zc, r.eccentricity, r.t_oa, r.i_0, r.OMEGA_dot,
                    r.sqrt_A, r.OMEGA_0, r.omega, r.M_0);
}

struct Rpt49 {
    std::array<std::uint8_t, 32> sv_health{};
    bool operator==(const Rpt49&) const = default;
};
KORB_FIELDS(Rpt49, sv_health)
inline std::int16_t rpt_0x49(const KORBPKT& rpt, Rpt49& r) {
    return rpt_0x49(rpt, r.sv_health);
}

struct Rpt4F {
    double a0{};
    float a1{};
    float time_of_data{};
    std::int16_t dt_ls{};
    std::int16_t wn_t{};
    std::int16_t wn_lsf{};
    std::int16_t dn{};
    std::int16_t dt_lsf{};
    bool operator==(const Rpt4F&) const = default;
};
KORB_FIELDS(Rpt4F, a0, a1, time_of_data, dt_ls, wn_t, wn_lsf, dn, dt_lsf)
inline std::int16_t rpt_0x4F(const KORBPKT& rpt, Rpt4F& r) {
    return rpt_0x4F(rpt, r.a0, r.a1, r.time_of_data, r.dt_ls, r.wn_t, r.wn_lsf, r.dn, r.dt_lsf);
}

namespace rows {
int decode_0x48(const KORBPKT&, FieldSink&);
int decode_0x58(const KORBPKT&, FieldSink&);
} // namespace rows

template <typename Sink>
inline constexpr std::array<BasicReportRow<Sink>, 5> kSysdataRowsOf{{
    {0x40, kNoSubcode, LengthRule::exact(39), record::decode<Rpt40, rpt_0x40, Sink>, "rpt_0x40"},
    {0x48, kNoSubcode, LengthRule::exact(22), record::decode_through<rows::decode_0x48, Sink>,
     "rpt_0x48"},
    {0x49, kNoSubcode, LengthRule::exact(32), record::decode<Rpt49, rpt_0x49, Sink>, "rpt_0x49"},
    {0x4F, kNoSubcode, LengthRule::exact(26), record::decode<Rpt4F, rpt_0x4F, Sink>, "rpt_0x4F"},
    {0x58, kNoSubcode, LengthRule::range(3, 259), record::decode_through<rows::decode_0x58, Sink>,
     "rpt_0x58"},
}};
inline constexpr auto& kSysdataRows = kSysdataRowsOf<FieldSink>;

} // namespace korb
