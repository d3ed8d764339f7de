// The client side of the telnet COM-port link: what a server (or anything on the network)
// sends, fed whole and in pieces, and the acknowledgement check on the messages it yields.
#include "fuzz_util.h"

#include "platform/line/com_port.h"
#include "platform/line/telnet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace telnet = platform::telnet;

namespace {

telnet::Received feed(std::span<const std::uint8_t> in, std::size_t step) {
    telnet::Session s(telnet::Role::Client);
    telnet::Received r;
    for (std::size_t i = 0; i < in.size(); i += step)
        s.receive(in.subspan(i, std::min(step, in.size() - i)), r);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t step = 1 + data[0] % 7;
    const std::span<const std::uint8_t> in(data + 1, size - 1);
    const telnet::Received whole = feed(in, in.size() + 1);
    const telnet::Received split = feed(in, step);
    fuzz::require(whole.data == split.data, "data depends on where reads split");
    fuzz::require(whole.reply == split.reply, "answers depend on where reads split");
    fuzz::require(whole.com_port.size() == split.com_port.size(),
                  "messages depend on where reads split");
    fuzz::require(whole.data.size() <= in.size(), "more data than bytes received");
    // Every answer is one three-byte option command.
    fuzz::require(whole.reply.size() % 3 == 0, "an answer is not IAC verb option");

    telnet::AckCheck check({9600, 8, platform::Parity::Odd, platform::StopBits::One}, 100);
    for (const telnet::ComPortMessage& m : whole.com_port) {
        fuzz::require(m.size <= telnet::kMaxSubnegotiation, "a message past its room");
        check.on_message(m);
    }
    check.on_time(100);
    fuzz::require(check.state() != telnet::AckCheck::State::Waiting, "a check outlived its time");
    fuzz::require((check.state() == telnet::AckCheck::State::Refused) == !check.why().empty(),
                  "a refusal without its reason");

    // What the client sends comes back unchanged through a server's session.
    std::vector<std::uint8_t> wire;
    telnet::escape(in, wire);
    telnet::Session server(telnet::Role::Server);
    telnet::Received back;
    server.receive(wire, back);
    fuzz::require(std::equal(back.data.begin(), back.data.end(), in.begin(), in.end()),
                  "escaped data does not come back");
    return 0;
}
