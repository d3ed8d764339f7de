// System data reports: parse operations and their report-table adapters.
#include "k_rpt_sysdata.h"

#include "k_codec.h"
#include "k_rpt_fields.h"

#include <cstring>
#include <string_view>
#include <type_traits>

namespace korb {
namespace {

using console::bGetDouble;
using console::bGetShort;
using console::bGetSingle;
using field::at;

// The health page is copied byte for byte, so its record must be exactly those bytes.
static_assert(sizeof(ALH_PAGE) == 37 && std::has_unique_object_representations_v<ALH_PAGE>);

// The op code, data type, sv_prn and length bytes occupy offsets 0 to 3. The decoders below take a
// pointer past them and count their own offsets from there.
constexpr std::size_t kData = 4; // buf offset of data offset 0

// Needs 66 readable bytes at d, which the caller guarantees by checking the record length first.
// They are 2 single bytes, 15 floats and two 16-bit numbers: 2 + 60 + 4 = 66.
ALM_INFO decode_alm(const std::uint8_t* d) {
    ALM_INFO a;
    a.t_oa_raw = d[0];
    a.SV_health = d[1];
    // The order of these pointers is the packet order and decides which float lands in which
    // member. Inserting or moving one shifts every float after it.
    float* const singles[] = {&a.e,       &a.t_oa,  &a.i_0,     &a.OMEGADOT, &a.sqrt_A,
                              &a.OMEGA_0, &a.omega, &a.M_0,     &a.a_f0,     &a.a_f1,
                              &a.Axis,    &a.n,     &a.OMEGA_n, &a.ODOT_n,   &a.t_zc};
    std::size_t off = 2;
    for (float* f : singles) {
        *f = bGetSingle(d + off);
        off += 4;
    }
    // Offset 62 is where the 15 floats end: 2 + 15 x 4. A change to the list above must be matched
    // here.
    a.weeknum = bGetShort(d + 62);
    a.wn_oa = bGetShort(d + 64);
    return a;
}

// Reads the 32 bytes from offset 8 to the end of the 40-byte record; the first 8 bytes are not
// decoded.
ION_INFO decode_ion(const std::uint8_t* d) {
    ION_INFO i;
    i.alpha_0 = bGetSingle(d + 8);
    i.alpha_1 = bGetSingle(d + 12);
    i.alpha_2 = bGetSingle(d + 16);
    i.alpha_3 = bGetSingle(d + 20);
    i.beta_0 = bGetSingle(d + 24);
    i.beta_1 = bGetSingle(d + 28);
    i.beta_2 = bGetSingle(d + 32);
    i.beta_3 = bGetSingle(d + 36);
    return i;
}

// Starts at offset 13 and ends with the 16-bit number at 37, filling the 39-byte record; the 13
// bytes in front are not decoded.
UTC_INFO decode_utc(const std::uint8_t* d) {
    UTC_INFO u;
    u.A_0 = bGetDouble(d + 13);
    u.A_1 = bGetSingle(d + 21);
    u.delta_t_LS = bGetShort(d + 25);
    u.t_ot = bGetSingle(d + 27);
    u.WN_t = bGetShort(d + 31);
    u.WN_LSF = bGetShort(d + 33);
    u.DN = bGetShort(d + 35);
    u.delta_t_LSF = bGetShort(d + 37);
    return u;
}

// Splits the 167-byte record into a clock part up to offset 36 and an orbit part from 37 on.
// Floats and doubles alternate without padding, so each offset is the previous one plus 4 or 8,
// and the last double at 159 ends exactly at 167.
NAV_INFO decode_nav(const std::uint8_t* d) {
    NAV_INFO v;
    v.sv_number = d[0];
    v.t_ephem = bGetSingle(d + 1);
    // A reference into v, as is o further down, so the assignments fill the returned object
    // directly.
    EPHEM_CLOCK& c = v.ephclk;
    c.weeknum = bGetShort(d + 5);
    c.codeL2 = d[7];
    c.L2Pdata = d[8];
    c.SVacc_raw = d[9];
    c.SV_health = d[10];
    c.IODC = bGetShort(d + 11);
    c.T_GD = bGetSingle(d + 13);
    c.t_oc = bGetSingle(d + 17);
    c.a_f2 = bGetSingle(d + 21);
    c.a_f1 = bGetSingle(d + 25);
    c.a_f0 = bGetSingle(d + 29);
    c.SVacc = bGetSingle(d + 33);
    EPHEM_ORBIT& o = v.ephorb;
    o.IODE = d[37];
    o.fit_interval = d[38];
    o.C_rs = bGetSingle(d + 39);
    o.delta_n = bGetSingle(d + 43);
    o.M_0 = bGetDouble(d + 47);
    o.C_uc = bGetSingle(d + 55);
    o.e = bGetDouble(d + 59);
    o.C_us = bGetSingle(d + 67);
    o.sqrt_A = bGetDouble(d + 71);
    o.t_oe = bGetSingle(d + 79);
    o.C_ic = bGetSingle(d + 83);
    o.OMEGA_0 = bGetDouble(d + 87);
    o.C_is = bGetSingle(d + 95);
    o.i_0 = bGetDouble(d + 99);
    o.C_rc = bGetSingle(d + 107);
    o.omega = bGetDouble(d + 111);
    o.OMEGADOT = bGetSingle(d + 119);
    o.IDOT = bGetSingle(d + 123);
    o.Axis = bGetDouble(d + 127);
    o.n = bGetDouble(d + 135);
    o.r1me2 = bGetDouble(d + 143);
    o.OMEGA_n = bGetDouble(d + 151);
    o.ODOT_n = bGetDouble(d + 159);
    return v;
}

} // namespace

std::int16_t rpt_0x40(const KORBPKT& rpt, std::uint8_t& sv_prn, std::int16_t& week_num, float& t_zc,
                      float& eccentricity, float& t_oa, float& i_0, float& OMEGA_dot, float& sqrt_A,
                      float& OMEGA_0, float& omega, float& M_0) {
    // One byte, a float, a 16-bit week and eight more floats: 1 + 4 + 2 + 32 = 39. In the packet
    // t_zc comes before week_num, the reverse of the parameters.
    if (rpt.len != 39)
        return 1;
    sv_prn = rpt.buf[0];
    t_zc = bGetSingle(at(rpt, 1));
    week_num = bGetShort(at(rpt, 5));
    eccentricity = bGetSingle(at(rpt, 7));
    t_oa = bGetSingle(at(rpt, 11));
    i_0 = bGetSingle(at(rpt, 15));
    OMEGA_dot = bGetSingle(at(rpt, 19));
    sqrt_A = bGetSingle(at(rpt, 23));
    OMEGA_0 = bGetSingle(at(rpt, 27));
    omega = bGetSingle(at(rpt, 31));
    M_0 = bGetSingle(at(rpt, 35));
    return 0;
}

std::int16_t rpt_0x48(const KORBPKT& rpt, std::array<char, 23>& message) {
    if (rpt.len != 22)
        return 1;
    // Copies 22 bytes, not message.size(), which is 23: the packet carries no terminator, and the
    // last place is reserved for the one added next.
    std::memcpy(message.data(), rpt.buf.data(), 22);
    message[22] = '\0';
    return 0;
}

std::int16_t rpt_0x49(const KORBPKT& rpt, std::array<std::uint8_t, 32>& sv_health) {
    if (rpt.len != 32)
        return 1;
    // The array size equals the length just tested, so the copy takes the whole packet and fills
    // the whole array.
    std::memcpy(sv_health.data(), rpt.buf.data(), sv_health.size());
    return 0;
}

std::int16_t rpt_0x4F(const KORBPKT& rpt, double& a0, float& a1, float& time_of_data,
                      std::int16_t& dt_ls, std::int16_t& wn_t, std::int16_t& wn_lsf,
                      std::int16_t& dn, std::int16_t& dt_lsf) {
    // A double, two floats and five 16-bit numbers: 8 + 8 + 10 = 26. The float time_of_data lies
    // between dt_ls and wn_t, hence the step from 14 to 18.
    if (rpt.len != 26)
        return 1;
    a0 = bGetDouble(at(rpt, 0));
    a1 = bGetSingle(at(rpt, 8));
    dt_ls = bGetShort(at(rpt, 12));
    time_of_data = bGetSingle(at(rpt, 14));
    wn_t = bGetShort(at(rpt, 18));
    wn_lsf = bGetShort(at(rpt, 20));
    dn = bGetShort(at(rpt, 22));
    dt_lsf = bGetShort(at(rpt, 24));
    return 0;
}

std::int16_t rpt_0x58(const KORBPKT& rpt, std::uint8_t& op_code, std::uint8_t& data_type,
                      std::uint8_t& sv_prn, std::uint8_t& data_length, SYS_DATA& data_packet) {
    if (rpt.len < 3)
        return 1;
    // Only op code 2 carries data. Its length byte must exist before it is read, so len is tested
    // against 3 first; then the packet must hold exactly the announced bytes, for example 66 + 4 =
    // 70. Other op codes must stop after sv_prn.
    if (rpt.buf[0] == 2) {
        if (rpt.len <= 3 || rpt.len != rpt.buf[3] + 4)
            return 1;
    } else if (rpt.len != 3) {
        return 1;
    }
    // These outputs, and data_length below, are written before the record size is tested, so a
    // rejection at that later test leaves them changed.
    op_code = rpt.buf[0];
    data_type = rpt.buf[1];
    sv_prn = rpt.buf[2];
    // Returns with data_length and data_packet untouched, so a reused record still holds the
    // earlier values there.
    if (op_code != 2)
        return 0;
    data_length = rpt.buf[3];

    // Record size by data type, where 0 marks a type without a decoder. Type 6, for instance,
    // needs 167 bytes, which makes a packet of 171.
    static constexpr std::array<std::uint8_t, 7> kTypeLength{0, 0, 66, 37, 40, 39, 167};
    // The size comparison has to come first: it keeps types of 7 and above from indexing past the
    // table.
    if (data_type >= kTypeLength.size() || kTypeLength[data_type] == 0)
        return 0; // unknown type: accepted, nothing decoded
    // The earlier test matched data_length to the packet; this one matches it to the record.
    // Together they let the decoders use fixed offsets without checking len.
    if (data_length != kTypeLength[data_type])
        return 1;
    const std::uint8_t* d = at(rpt, kData);
    switch (data_type) {
    case 2: data_packet.alm = decode_alm(d); break;
    case 3: {
        // Filled as a local object and then assigned whole. Copying raw bytes works only while the
        // layout has no padding, which the assertion at the top enforces.
        ALH_PAGE page;
        std::memcpy(&page, d, sizeof page);
        data_packet.health = page;
        break;
    }
    case 4: data_packet.ion = decode_ion(d); break;
    case 5: data_packet.utc = decode_utc(d); break;
    // Only type 6 can arrive here, since types without a table entry have already returned.
    default: data_packet.nav = decode_nav(d); break;
    }
    return 0;
}

// Compares the four header bytes, then just the part of data_packet that data_type selects, so
// leftovers in the other parts do not make equal reports differ. One switch on this object's type
// is enough because the types were found equal first.
bool Rpt58::operator==(const Rpt58& o) const {
    if (op_code != o.op_code || data_type != o.data_type || sv_prn != o.sv_prn ||
        data_length != o.data_length)
        return false;
    if (op_code != 2)
        return true; // no data packet was read
    switch (data_type) {
    case 2: return data_packet.alm == o.data_packet.alm;
    case 3: return data_packet.health == o.data_packet.health;
    case 4: return data_packet.ion == o.data_packet.ion;
    case 5: return data_packet.utc == o.data_packet.utc;
    case 6: return data_packet.nav == o.data_packet.nav;
    // Types without a decoder leave nothing in data_packet to compare, so the equal header bytes
    // decide.
    default: return true;
    }
}

// ---- Report-table adapters of the two reports whose output is not a plain field list --------

namespace rows {

// Written by hand so that the text is passed with an explicit length. Zero bytes inside the 22
// characters therefore do not cut it short.
int decode_0x48(const KORBPKT& pkt, FieldSink& s) {
    Rpt48 r;
    if (rpt_0x48(pkt, r) != 0)
        return 1;
    // The 22 received bytes; the terminator is not part of the message.
    s.text("message", std::string_view(r.message.data(), 22));
    return 0;
}

namespace {

// The page's week and the receiver's current week as one number.
void emit_health(FieldSink& s, const ALH_PAGE& h) {
    // Values from the nested alh part and from the page itself are written side by side, so the
    // output has one level where the struct has two.
    s.integer("WN_a", h.alh.WN_a);
    record::put_value(s, "SV_health", h.alh.SV_health);
    s.integer("t_oa", h.alh.t_oa);
    s.integer("cur_t_oa", h.cur_t_oa);
    // The first byte is the high one: 0x07 and 0xD0 give 7 x 256 + 208 = 2000.
    s.integer("cur_wn_oa", (h.cur_wn_oa[0] << 8) | h.cur_wn_oa[1]);
}

} // namespace

// The packet is parsed completely before the first write to the sink, so a rejected one produces
// no partial output. What is written then follows the same op code and type cases as the parser,
// which keeps unset members out of the result.
int decode_0x58(const KORBPKT& pkt, FieldSink& s) {
    Rpt58 r;
    if (rpt_0x58(pkt, r) != 0)
        return 1;
    s.integer("op_code", r.op_code);
    s.integer("data_type", r.data_type);
    s.integer("sv_prn", r.sv_prn);
    if (r.op_code != 2)
        return 0;
    s.integer("data_length", r.data_length);
    // Only the known types fill the record; an unknown one has no data_packet to show.
    if (r.data_type < 2 || r.data_type > 6)
        return 0;
    const SYS_DATA& data = r.data_packet;
    // All early returns lie above this line, so each opened object reaches end_object. An unknown
    // type has by then shown its data_length but opens no object.
    s.begin_object("data_packet");
    switch (r.data_type) {
    case 2: record::write_fields(s, data.alm); break;
    case 3: emit_health(s, data.health); break;
    case 4: record::write_fields(s, data.ion); break;
    case 5: record::write_fields(s, data.utc); break;
    // Reached for type 6 alone, given the range test above.
    default: record::write_fields(s, data.nav); break;
    }
    s.end_object();
    return 0;
}

} // namespace rows
} // namespace korb
