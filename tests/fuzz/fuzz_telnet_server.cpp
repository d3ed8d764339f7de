// The server side of the telnet COM-port link (korbd's relay): what a client sends, the line
// it asks for, and the answers, read back by a client session.
#include "fuzz_util.h"

#include "platform/line/com_port.h"
#include "platform/line/telnet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace telnet = platform::telnet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    telnet::Session s(telnet::Role::Server);
    telnet::Received r;
    // Two pieces, split where the first byte says, so state crosses a read.
    const std::size_t cut = size == 0 ? 0 : data[0] % size;
    s.receive(std::span(data, cut), r);
    s.receive(std::span(data + cut, size - cut), r);
    fuzz::require(r.reply.size() % 3 == 0, "an answer is not IAC verb option");

    platform::LineSettings line{9600, 8, platform::Parity::Odd, platform::StopBits::One};
    for (const telnet::ComPortMessage& m : r.com_port) {
        platform::LineSettings wanted;
        const telnet::Request q = telnet::read_request(m, line, wanted);
        fuzz::require(wanted.data_bits >= 5 && wanted.data_bits <= 8, "a data size out of range");
        fuzz::require(wanted.baud != 0, "a zero rate asked for");
        if (q == telnet::Request::None)
            continue;
        if (q == telnet::Request::Line)
            line = wanted;
        std::vector<std::uint8_t> answer;
        telnet::answer_request(m, line, answer);
        telnet::Session client(telnet::Role::Client);
        telnet::Received back;
        client.receive(answer, back);
        fuzz::require(back.com_port.size() == 1 && back.data.empty(),
                      "an answer is not one message");
        fuzz::require(back.com_port[0].code == static_cast<std::uint8_t>(m.code + 100),
                      "an answer under another code");
    }
    return 0;
}
