// The monitor's sending path: send_packet with its port selectors and lamps, and one send
// operation per command the monitor sends.
#pragma once

#include "korb/k_send_forms.h"
#include "korb/k_struct.h"
#include "ui/control.h"
#include "watch/link.h"

#include <cstdint>
#include <functional>
#include <span>

namespace watch {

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

} // namespace watch
