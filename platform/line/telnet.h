// The telnet layer of a COM-port-control link, as pure code: splits received bytes into data,
// option answers and COM-port subnegotiations, and builds what goes out. Client and server side.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::telnet {

inline constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251,
                              kSb = 250, kSe = 240;
inline constexpr std::uint8_t kBinary = 0, kEcho = 1, kSga = 3, kComPort = 44;

// COM-port command codes from the client; the server answers with code + 100.
inline constexpr std::uint8_t kSetBaudrate = 1, kSetDatasize = 2, kSetParity = 3, kSetStopsize = 4,
                              kSetControl = 5, kNotifyLinestate = 6, kNotifyModemstate = 7,
                              kPurgeData = 12, kServerOffset = 100;

// The longest subnegotiation kept; a longer one is dropped whole (nothing we speak needs more).
inline constexpr std::size_t kMaxSubnegotiation = 32;

enum class Role : std::uint8_t { Client, Server };

// One COM-port subnegotiation: its code and the value bytes, IAC already undoubled.
struct ComPortMessage {
    std::uint8_t code = 0;
    std::array<std::uint8_t, kMaxSubnegotiation> value{};
    std::size_t size = 0;
    std::span<const std::uint8_t> bytes() const { return {value.data(), size}; }
};

struct Received {
    std::vector<std::uint8_t> data;       // line bytes
    std::vector<std::uint8_t> reply;      // option answers to send back at once
    std::vector<ComPortMessage> com_port; // COM-port subnegotiations, in order
};

// Feeds received bytes through the state machine; state carries across calls, so a command
// may be split anywhere. Options answered: BINARY and SGA both ways, COM-PORT offered by the
// client and accepted by the server; every other option is refused, and each answer is sent
// once per change so two peers never loop.
class Session {
public:
    explicit Session(Role role) : role_(role) {}

    // The first bytes to send: the client offers COM-PORT; the server asks for it and offers
    // BINARY and SGA.
    void greeting(std::vector<std::uint8_t>& out);
    void receive(std::span<const std::uint8_t> in, Received& out);
    // True once the peer agreed to COM-port control (client: DO 44 seen; server: WILL 44 seen).
    bool com_port_agreed() const { return com_port_agreed_; }

private:
    enum class State : std::uint8_t { Data, Iac, Verb, Sb, SbIac };
    void answer(std::uint8_t verb, std::uint8_t option, Received& out);
    void end_subnegotiation(Received& out);

    Role role_;
    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    bool com_port_agreed_ = false;
    // What we last said about each option, so a repeated request gets no second answer.
    std::array<std::uint8_t, 256> sent_local_{};  // 0, kWill or kWont
    std::array<std::uint8_t, 256> sent_remote_{}; // 0, kDo or kDont
    std::array<std::uint8_t, kMaxSubnegotiation + 1> sb_{};
    std::size_t sb_size_ = 0;
    bool sb_overflow_ = false;
};

// Appends data with every 0xFF doubled.
void escape(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);
// Appends IAC SB 44 code value IAC SE, with the value escaped.
void com_port(std::uint8_t code, std::span<const std::uint8_t> value,
              std::vector<std::uint8_t>& out);

} // namespace platform::telnet
