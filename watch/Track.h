// The monitor's sending path: send_packet with its port selectors and lamps, and one send
// operation per command the monitor sends.
#pragma once

#include "korb/k_send_forms.h"
#include "korb/k_struct.h"
#include "ui/control.h"
#include "watch/control_array.h"
#include "watch/link.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace watch {

// ---- Values the report handlers keep for every port (the data log writes them out) ----------

struct PortFix {
    float time_of_fix = 0;
    double x = 0, y = 0, z = 0;       // metres
    double lat = 0, lon = 0, alt = 0; // degrees, degrees, metres
    double clock_bias = 0;            // nanoseconds
};

struct PortVelocity {
    float bias_rate = 0; // ppb
    float x = 0, y = 0, z = 0;
    float east = 0, north = 0, up = 0;
};

struct PortStatus {
    std::uint8_t mode = 0;        // 0x6D mode byte
    std::uint8_t status_code = 0; // 0x46
    std::uint8_t health = 0;      // 0x46
    std::uint8_t status_1 = 0;    // 0x4B
    std::uint8_t dgps_mode = 0;   // 0x82
};

struct PortDops {
    float pdop = 0, hdop = 0, vdop = 0, tdop = 0;
};

inline constexpr int kChannels = 12;
using PortSvList = std::array<std::int32_t, kChannels>;

// Signal levels per channel for the data log: the last one and the lowest since its last line.
struct ChannelLevel {
    std::uint8_t fresh = 0;
    std::uint8_t prn = 0;
    std::uint8_t held_prn = 0;
    float level = 0;
    float held_level = 0;
};
using PortLevels = std::array<ChannelLevel, kChannels>;

struct PortData {
    std::array<PortFix, kPortCount> fix{};
    std::array<PortVelocity, kPortCount> velocity{};
    std::array<PortStatus, kPortCount> status{};
    std::array<PortDops, kPortCount> dops{};
    std::array<PortSvList, kPortCount> sv_list{};
    std::array<PortLevels, kPortCount> levels{};
};

// Selectors 0..15 name one port; this one the displayed port, or every open port while
// Tx All is lit.
inline constexpr int PortSelectDisplay = 1024;

// What send_packet needs from the main window.
struct Sender {
    PortTable& ports;
    int& displayed_port;     // COM number 1..16
    const ui::Shape& tx_all; // lime: Tx All on
    ui::Shape& tx_led;
    // The pause after each command. Frames queue per port in order, so nothing has to wait:
    // the pause is only counted, which keeps the user interface free and one action's
    // commands in their order on the wire.
    unsigned long pauses = 0;
    // Each port an I/O options setting (0x35) went to: the data log re-arms its claim.
    std::function<void(int port_index)> io_options_sent{};
};

bool tx_all_on(const Sender& s);

// Writes the bytes (identifier first) to the selected port or ports, lights Shape_TxLED and
// pauses. A closed target gets nothing and changes nothing.
void send_packet(Sender& s, int selector, std::span<const std::uint8_t> bytes);

void send_0x1E(Sender& s, int sel, std::uint8_t reset_type);
void send_0x1F(Sender& s, int sel);
void send_0x21(Sender& s, int sel);
void send_0x23(Sender& s, int sel, float x, float y, float z);
void send_0x24(Sender& s, int sel);
void send_0x25(Sender& s, int sel);
void send_0x26(Sender& s, int sel);
void send_0x2B(Sender& s, int sel, float lat, float lon, float alt);
void send_0x2E(Sender& s, int sel, float time_of_week, std::int16_t week);
void send_0x31(Sender& s, int sel, float x, float y, float z);
void send_0x32(Sender& s, int sel, float lat, float lon, float alt);
void send_0x35q(Sender& s, int sel);
void send_0x35s(Sender& s, int sel, std::uint8_t pos, std::uint8_t vel, std::uint8_t time,
                std::uint8_t opts);
void send_0x38q(Sender& s, int sel, std::uint8_t data_type, std::uint8_t prn);
int send_0x38s(Sender& s, int sel, std::uint8_t data_type, std::uint8_t prn,
               std::span<const std::uint8_t> block);
void send_0x3C(Sender& s, int sel);
void send_0x62q(Sender& s, int sel);
void send_0x69q(Sender& s, int sel);
void send_0x69s(Sender& s, int sel, std::uint8_t mode);
void send_0x70q(Sender& s, int sel);
void send_0x70s(Sender& s, int sel, std::uint8_t dyn, std::uint8_t stat, std::uint8_t alt);
void send_0x7Eq(Sender& s, int sel);
void send_0x7Es(Sender& s, int sel, std::uint8_t flags, std::uint16_t toh_offset, std::uint16_t AL,
                std::uint16_t CP, std::uint16_t ID, std::uint16_t LN, std::uint16_t PV,
                std::uint16_t ST, std::uint16_t TM, std::uint16_t VR,
                std::span<const char, 4> vehicle_id);
void send_0xBBq(Sender& s, int sel);
void send_0xBBs(Sender& s, int sel, const korb::KORB_RCVR_CFG& cfg);
void send_0xBCq(Sender& s, int sel, std::uint8_t port);
void send_0xBCs(Sender& s, int sel, std::uint8_t port, std::uint8_t baud, std::uint8_t data_bits,
                std::uint8_t parity, std::uint8_t stop_bits, std::uint8_t protocols_in,
                std::uint8_t protocols_out);
void send_0x8E15q(Sender& s, int sel);
void send_0x8E15s(Sender& s, int sel, std::uint16_t datum_index);
void send_0x8E26s(Sender& s, int sel);
void send_0x8E4Aq(Sender& s, int sel);
void send_0x8E4As(Sender& s, int sel, std::uint8_t on_off, std::uint8_t time_base,
                  std::uint8_t polarity, double offset, float uncertainty);
void send_0x8E4Eq(Sender& s, int sel);
void send_0x8EA5q(Sender& s, int sel);
void send_0x8EA5s(Sender& s, int sel, std::uint8_t mask1, std::uint8_t mask2);
void send_0x8EA6(Sender& s, int sel, std::uint8_t command);
void send_0x8EA9q(Sender& s, int sel);
void send_0x8EA9s(Sender& s, int sel, std::uint8_t enable, std::uint8_t auto_save,
                  std::uint32_t length);
void send_0x8EAB(Sender& s, int sel, std::uint8_t request_type);
void send_0x8EAC(Sender& s, int sel, std::uint8_t request_type);
// The generic command: identifier and up to 127 data bytes. -1 (nothing sent) otherwise.
int send_generic(Sender& s, int sel, std::span<const std::uint8_t> bytes);

// ---- GPS time texts ---------------------------------------------------------------------------

inline constexpr double kRadToDeg = 57.29577866666166;
inline constexpr double kDegToRad = 0.01745329277777778;

// A time of week a receiver can mean. Before it has time a receiver answers -1, and a date
// built from that (or from any value outside the week) lies days off.
inline bool tow_valid(double tow) {
    return tow >= 0 && tow < 604800.0;
}

// " Mon 02:03:04.75" (day names) or " 1 02:03:05"; "<No time yet>" for exactly -1, and
// "<Bad time>" outside one week after adding a week to a negative time.
std::string time_of_week_text(double t, bool day_names);
void show_time_of_week(double t, ui::Control& c, bool day_names);
// " Aug 31, 2003" for GPS seconds since the epoch (0 is " Jan 6, 1980"); "<Bad time>" for a
// negative value or one past the year table.
std::string gps_date_text(double gps_seconds);
void show_gps_date(double gps_seconds, ui::Control& c);
// "Jan".."Dec" for 1..12, "???" otherwise.
const char* month_name(long month);

// ---- The Track window --------------------------------------------------------------------------

class TForm_Track : public ui::Form {
public:
    TForm_Track();

    ui::Label Label_SV{*this, "Label_SV"};
    ui::Label Label_Acq{*this, "Label_Acq"};
    ui::Label Label_Eph{*this, "Label_Eph"};
    ui::Label Label_AMU{*this, "Label_AMU"};
    ui::Label Label_Time{*this, "Label_Time"};
    ui::Label Label_Elev{*this, "Label_Elev"};
    ui::Label Label_Azim{*this, "Label_Azim"};
    ControlArray<ui::Panel, kChannels> Panel_SV{*this, "Panel_SV"};
    ControlArray<ui::Shape, kChannels> Shape_Acq{*this, "Shape_Acq"};
    ControlArray<ui::Shape, kChannels> Shape_Eph{*this, "Shape_Eph"};
    ControlArray<ui::Panel, kChannels> Panel_Amu{*this, "Panel_Amu"};
    ControlArray<ui::Panel, kChannels> Panel_Time{*this, "Panel_Time"};
    ControlArray<ui::Panel, kChannels> Panel_Elev{*this, "Panel_Elev"};
    ControlArray<ui::Panel, kChannels> Panel_Azim{*this, "Panel_Azim"};
    ui::Label Label_PDOP{*this, "Label_PDOP"};
    ui::Panel Panel_PDOP{*this, "Panel_PDOP"};
    ui::Label Label_HDOP{*this, "Label_HDOP"};
    ui::Panel Panel_HDOP{*this, "Panel_HDOP"};
    ui::Label Label_VDOP{*this, "Label_VDOP"};
    ui::Panel Panel_VDOP{*this, "Panel_VDOP"};
    ui::Label Label_TDOP{*this, "Label_TDOP"};
    ui::Panel Panel_TDOP{*this, "Panel_TDOP"};
    ui::Panel Panel_SVSel{*this, "Panel_SVSel"};
};

// ---- The report dispatcher ---------------------------------------------------------------------

class TForm_Main;

// Every complete packet of every open port: marks the port active, decodes it for monitored
// and displayed ports (group A), and serves the displayed port's windows (group B).
void dispatch_report(TForm_Main& f, PortRecord& rec);

// The satellite rows of the main window and the Track window.
void show_tracking_status(TForm_Main& f, PortRecord& rec, const korb::KORBPKT& pkt);
void show_sv_selection(TForm_Main& f, const korb::KORBPKT& pkt);
void age_satellite_rows(TForm_Main& f);
void colour_sv_panel(const TForm_Main& f, int prn, int port_index, ui::Panel& panel);

} // namespace watch
