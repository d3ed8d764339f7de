// The telnet state machine both ends of a COM-port-control link share.
#include "platform/line/telnet.h"

namespace platform::telnet {

namespace {

// Splits a telnet byte stream into line data, option replies and COM-port messages, and builds the
// escaped frames for the other direction. receive() drives the state machine byte by byte, handing
// a verb and its option to answer() and a finished subnegotiation to end_subnegotiation(); results
// are appended to the caller's Received. greeting() and answer() share the record of what was last
// said about an option, so a peer that accepts the greeting gets no second reply.
bool wanted_local(Role role, std::uint8_t option) {
    return option == kBinary || option == kSga || (role == Role::Client && option == kComPort);
}

bool wanted_remote(Role role, std::uint8_t option) {
    return option == kBinary || option == kSga || (role == Role::Server && option == kComPort);
}

} // namespace

void Session::greeting(std::vector<std::uint8_t>& out) {
    const auto say = [&](std::uint8_t verb, std::uint8_t option) {
        out.insert(out.end(), {kIac, verb, option});
        if (verb == kWill || verb == kWont)
            sent_local_[option] = verb;
        else
            sent_remote_[option] = verb;
    };
    if (role_ == Role::Client) {
        say(kWill, kComPort);
    } else {
        say(kWill, kBinary);
        say(kDo, kBinary);
        say(kWill, kSga);
        say(kDo, kSga);
        say(kDo, kComPort);
    }
}

void Session::answer(std::uint8_t verb, std::uint8_t option, Received& out) {
    if (verb == kDo || verb == kDont) {
        const bool yes = verb == kDo && wanted_local(role_, option);
        const std::uint8_t reply = yes ? kWill : kWont;
        // Must come before the repeat check below: the client's greeting has already recorded WILL
        // 44, so a DO 44 returns there without a reply, yet the agreement still has to be noted. A
        // later DONT 44 clears it.
        if (role_ == Role::Client && option == kComPort)
            com_port_agreed_ = yes;
        if (sent_local_[option] == reply)
            return;
        sent_local_[option] = reply;
        out.reply.insert(out.reply.end(), {kIac, reply, option});
    } else {
        const bool yes = verb == kWill && wanted_remote(role_, option);
        const std::uint8_t reply = yes ? kDo : kDont;
        if (role_ == Role::Server && option == kComPort)
            com_port_agreed_ = yes;
        if (sent_remote_[option] == reply)
            return;
        sent_remote_[option] = reply;
        out.reply.insert(out.reply.end(), {kIac, reply, option});
    }
}

void Session::end_subnegotiation(Received& out) {
    // Two bytes are the minimum, the option and the code. At most 33 bytes are stored, so the
    // value has at most 31 and fits m.value. Stored bytes 44 101 0 0 37 128 give code 101 and size
    // 4.
    if (!sb_overflow_ && sb_size_ >= 2 && sb_[0] == kComPort) {
        ComPortMessage m;
        m.code = sb_[1];
        m.size = sb_size_ - 2;
        for (std::size_t i = 0; i < m.size; ++i)
            m.value[i] = sb_[i + 2];
        out.com_port.push_back(m);
    }
    sb_size_ = 0;
    sb_overflow_ = false;
}

void Session::receive(std::span<const std::uint8_t> in, Received& out) {
    for (const std::uint8_t b : in) {
        switch (state_) {
        case State::Data:
            if (b == kIac)
                state_ = State::Iac;
            else
                out.data.push_back(b);
            break;
        case State::Iac:
            state_ = State::Data;
            if (b == kIac)
                out.data.push_back(b);
            else if (b == kDo || b == kDont || b == kWill || b == kWont) {
                verb_ = b;
                state_ = State::Verb;
            } else if (b == kSb) {
                sb_size_ = 0;
                sb_overflow_ = false;
                state_ = State::Sb;
            }
            // Other commands (NOP, GA, AYT...) carry nothing for a serial line.
            break;
        case State::Verb:
            answer(verb_, b, out);
            state_ = State::Data;
            break;
        case State::Sb:
        case State::SbIac:
            if (state_ == State::Sb && b == kIac) {
                state_ = State::SbIac;
                break;
            }
            if (state_ == State::SbIac && b != kIac) {
                // IAC SE ends it; any other command inside is a broken peer: end it there too.
                end_subnegotiation(out);
                state_ = State::Data;
                // This byte is the command of an IAC already consumed, so it is replayed from the
                // Iac state. The nested call handles that single byte outside Sb and SbIac, so it
                // cannot recurse again.
                if (b != kSe) {
                    state_ = State::Iac;
                    receive(std::span<const std::uint8_t>(&b, 1), out);
                }
                break;
            }
            // Also reached from SbIac when b is a second IAC: the doubled 255 is stored once and
            // collection continues.
            state_ = State::Sb;
            if (sb_size_ < sb_.size())
                sb_[sb_size_++] = b;
            else
                sb_overflow_ = true;
            break;
        }
    }
}

void escape(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
    for (const std::uint8_t b : data) {
        out.push_back(b);
        if (b == kIac)
            out.push_back(kIac);
    }
}

void com_port(std::uint8_t code, std::span<const std::uint8_t> value,
              std::vector<std::uint8_t>& out) {
    out.insert(out.end(), {kIac, kSb, kComPort});
    const std::uint8_t c[1] = {code};
    // The code is escaped like the value, so a 255 in either cannot be read as a command; the
    // framing IACs stay single.
    escape(c, out);
    escape(value, out);
    out.insert(out.end(), {kIac, kSe});
}

} // namespace platform::telnet
