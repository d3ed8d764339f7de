// The telnet state machine and the COM-port settings, fed as a client and as a server would be.
#include "platform/line/com_port.h"
#include "platform/line/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform::telnet;
using Bytes = std::vector<std::uint8_t>;

// Drives telnet sessions with raw bytes and checks the three things that come out: plain data, the
// replies owed to the peer, and COM-port messages. The first tests look at the state machine
// itself, through feed, and at the escaping and greeting of outgoing bytes. The later ones chain
// the COM-port layer on top: line_requests builds a batch, a server session splits it into
// messages, read_request and answer_request turn each into an answer, and a client session passes
// the answers to AckCheck. A session keeps its parsing and negotiation state between calls, so a
// new exchange needs a new session.
struct Fed {
    Bytes data, reply;
    std::vector<Bytes> com_port; // code then value
};

// Feeds the input in pieces of every size from 1 up, so that each command is split at every
// place, and checks all splits give the same result.
Fed feed(Role role, const Bytes& in) {
    Fed first;
    // The last pass hands over the whole input at once. Empty input runs no pass and returns an
    // empty result.
    for (std::size_t step = 1; step <= in.size(); ++step) {
        // Session and Received are made anew for each step size but shared by all pieces of one
        // pass, so a command cut in two is completed by the next receive and the output adds up in
        // r.
        Session s(role);
        Received r;
        for (std::size_t i = 0; i < in.size(); i += step)
            s.receive(std::span(in).subspan(i, std::min(step, in.size() - i)), r);
        Fed f{r.data, r.reply, {}};
        for (const ComPortMessage& m : r.com_port) {
            Bytes b{m.code};
            // bytes() is called twice, so both results must view the message's own storage. If it
            // returned a fresh copy each time, the two iterators would belong to different
            // objects.
            b.insert(b.end(), m.bytes().begin(), m.bytes().end());
            f.com_port.push_back(b);
        }
        // The byte-by-byte pass is the reference for all longer steps, and the one the caller
        // compares with its expected row.
        if (step == 1)
            first = f;
        EXPECT_EQ(f.data, first.data) << "split every " << step;
        EXPECT_EQ(f.reply, first.reply) << "split every " << step;
        EXPECT_EQ(f.com_port, first.com_port) << "split every " << step;
    }
    return first;
}

TEST(Telnet, ReceivedBytesSplitIntoDataAnswersAndComPortMessagesBothWays) {
    struct Row {
        const char* what;
        Role role;
        Bytes in, data, reply;
        std::vector<Bytes> com_port;
    };
    // Replies keep the order of the requests. COM-PORT is agreed in one direction for each role:
    // the client answers DO with WILL, while the server answers WILL with DO but refuses DO with
    // WONT. A repeated refusal is not sent again, which keeps two peers from answering each other
    // without end. A subnegotiation broken off by another command still delivers what it had, here
    // {2, 7}, although no IAC SE came.
    const Row rows[] = {
        {"plain data with a doubled IAC",
         Role::Client,
         {0x10, kIac, kIac, 0x03},
         {0x10, 0xFF, 0x03},
         {},
         {}},
        {"the measured server greeting",
         Role::Client,
         {kIac,  kWill, kSga, kIac,    kDo,  kSga,  kIac,    kWill, kEcho, kIac,    kDont,
          kEcho, kIac,  kDo,  kBinary, kIac, kWill, kBinary, kIac,  kDo,   kComPort},
         {},
         {kIac,  kDo,  kSga,  kIac,    kWill, kSga, kIac,    kDont, kEcho, kIac,    kWont,
          kEcho, kIac, kWill, kBinary, kIac,  kDo,  kBinary, kIac,  kWill, kComPort},
         {}},
        {"a repeated request gets one answer",
         Role::Client,
         {kIac, kDo, 24, kIac, kDo, 24, kIac, kWill, 31, kIac, kWill, 31},
         {},
         {kIac, kWont, 24, kIac, kDont, 31},
         {}},
        {"client refuses unknown options, server accepts COM-PORT",
         Role::Server,
         {kIac, kWill, kComPort, kIac, kDo, kComPort, kIac, kWill, kEcho},
         {},
         {kIac, kDo, kComPort, kIac, kWont, kComPort, kIac, kDont, kEcho},
         {}},
        {"modem-state notification then data, IAC doubled inside",
         Role::Client,
         {kIac, kSb, kComPort, 107, kIac, kIac, kIac, kSe, 0x41},
         {0x41},
         {},
         {{107, 0xFF}}},
        {"baud acknowledgement",
         Role::Client,
         {kIac, kSb, kComPort, 101, 0, 0, 0x96, 0, kIac, kSe},
         {},
         {},
         {{101, 0, 0, 0x96, 0}}},
        {"another option's subnegotiation is dropped",
         Role::Server,
         {kIac, kSb, 24, 1, kIac, kSe, 0x55},
         {0x55},
         {},
         {}},
        {"an overlong subnegotiation is dropped whole",
         Role::Server,
         [] {
             // Forty value bytes are more than the session accepts for one message. Nothing is
             // delivered, not even a shortened message, and the session must go on skipping up to
             // IAC SE, or some of the sevens would turn up as data before 0x66.
             Bytes b{kIac, kSb, kComPort, 1};
             b.insert(b.end(), 40, 7);
             b.insert(b.end(), {kIac, kSe, 0x66});
             return b;
         }(),
         {0x66},
         {},
         {}},
        {"a command inside a subnegotiation ends it and is obeyed",
         Role::Server,
         {kIac, kSb, kComPort, 2, 7, kIac, kDo, kBinary, 0x01},
         {0x01},
         {kIac, kWill, kBinary},
         {{2, 7}}},
        {"NOP and GA carry nothing", Role::Client, {kIac, 241, 0x30, kIac, 249}, {0x30}, {}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Fed f = feed(r.role, r.in);
        EXPECT_EQ(f.data, r.data);
        EXPECT_EQ(f.reply, r.reply);
        EXPECT_EQ(f.com_port, r.com_port);
    }
}

TEST(Telnet, OutgoingBytesAreEscapedAndTheGreetingIsNotAnsweredTwice) {
    Bytes out;
    escape(Bytes{0x10, 0xFF, 0x03}, out);
    EXPECT_EQ(out, (Bytes{0x10, 0xFF, 0xFF, 0x03}));
    out.clear();
    // The value ends in 0xFF, right before the closing IAC SE. Undoubled, it would pair with that
    // IAC and read as one 0xFF value byte, and the receiver would miss the end of the message.
    com_port(kSetBaudrate, Bytes{0, 0, 0x25, 0xFF}, out);
    EXPECT_EQ(out, (Bytes{kIac, kSb, kComPort, 1, 0, 0, 0x25, 0xFF, 0xFF, kIac, kSe}));

    Session client(Role::Client), server(Role::Server);
    Bytes c, s;
    // Both greetings are written before either side receives anything, so they cross as on a real
    // connection. Each side must then see the other's request as the answer to its own.
    client.greeting(c);
    server.greeting(s);
    EXPECT_EQ(c, (Bytes{kIac, kWill, kComPort}));
    Received at_server, at_client;
    server.receive(c, at_server);
    client.receive(s, at_client);
    EXPECT_TRUE(at_server.reply.empty()) << "the server already asked for COM-PORT";
    EXPECT_TRUE(server.com_port_agreed());
    EXPECT_TRUE(client.com_port_agreed());
    // The client answers the server's offers once; the server has nothing more to say.
    Received again;
    // The client's replies are themselves answers. If the server replied to them, the negotiation
    // might not come to rest.
    server.receive(at_client.reply, again);
    EXPECT_TRUE(again.reply.empty());
}

// Builds a message directly, without a session, from the code followed by the value. b must hold
// at least the code, and the rest must fit into m.value; size counts the value without the code.
ComPortMessage message(const Bytes& b) {
    ComPortMessage m;
    m.code = b[0];
    m.size = b.size() - 1;
    std::copy(b.begin() + 1, b.end(), m.value.begin());
    return m;
}

// The client's batch, run through a server that applies or keeps each setting, and the
// client's check of the answers.
TEST(ComPort, SettingsGoBothWaysAndAKeptOrMissingAckIsARefusalNamed) {
    const platform::LineSettings want{19200, 7, platform::Parity::Even, platform::StopBits::Two};
    const platform::LineSettings now{9600, 8, platform::Parity::None, platform::StopBits::One};
    Bytes batch;
    line_requests(want, true, batch);

    struct Row {
        const char* what;
        bool allow;
        AckCheck::State state;
        std::string why;
    };
    // All four settings differ in the kept case, but the refusal names only the baud rate.
    const Row rows[] = {
        {"applied", true, AckCheck::State::Done, ""},
        {"kept", false, AckCheck::State::Refused,
         "SET-BAUDRATE: asked for 19200 bit/s, the server kept 9600 bit/s"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Session server(Role::Server);
        Received got;
        server.receive(batch, got);
        // The batch is one run of bytes, and a single receive must split it into five messages.
        // The loop below expects Purge for the purge code and Line for the rest.
        ASSERT_EQ(got.com_port.size(), 5u);
        platform::LineSettings line = now;
        Bytes answers;
        for (const ComPortMessage& m : got.com_port) {
            platform::LineSettings wanted;
            const Request q = read_request(m, line, wanted);
            EXPECT_EQ(q, m.code == kPurgeData ? Request::Purge : Request::Line);
            // line carries over to the next message, because each request changes one setting and
            // read_request fills in the others from line. Starting from now each time would lose
            // the settings already applied.
            if (r.allow)
                line = wanted;
            // The answer reports the line as it stands after the decision, not the value asked
            // for. That is how the client can tell a kept setting from an applied one.
            answer_request(m, line, answers);
        }
        EXPECT_EQ(line, r.allow ? want : now);
        Session client(Role::Client);
        Received acks;
        client.receive(answers, acks);
        AckCheck check(want, 1000);
        for (const ComPortMessage& m : acks.com_port)
            check.on_message(m);
        EXPECT_EQ(check.state(), r.state);
        EXPECT_EQ(check.why(), r.why);
    }

    AckCheck silent(want, 1000);
    // 0x4B00 is 19200, the rate asked for, so this answer is accepted and the refusal below names
    // the next setting, SET-DATASIZE.
    silent.on_message(message({101, 0, 0, 0x4B, 0}));
    silent.on_message(message({107, 0x30})); // a notification changes nothing
    // The deadline is 1000 and counts as passed when reached: 999 still waits, 1000 refuses.
    EXPECT_EQ(silent.on_time(999), AckCheck::State::Waiting);
    EXPECT_EQ(silent.on_time(1000), AckCheck::State::Refused);
    EXPECT_EQ(silent.why(), "no answer to SET-DATASIZE within 2 s");
}

TEST(ComPort, ServerReadsQueriesAndValuesTheLineCannotTake) {
    const platform::LineSettings now{4800, 8, platform::Parity::Odd, platform::StopBits::One};
    struct Row {
        Bytes in;
        Request q;
        Bytes ack; // after applying wanted
    };
    // An answer carries the request's code plus 100, so 1 becomes 101. A baud value is four bytes
    // with the highest first: 0x12C0 is 4800, the present rate, and 0x9600 is 38400. A value the
    // line cannot take still counts as Request::Line, and only the answer shows that the old
    // setting stayed. An unknown code gives Request::None but is answered all the same.
    const Row rows[] = {
        {{1, 0, 0, 0, 0}, Request::Query, {101, 0, 0, 0x12, 0xC0}},
        {{1, 0, 0, 0x96, 0}, Request::Line, {101, 0, 0, 0x96, 0}},
        {{1, 0x96}, Request::Line, {101, 0, 0, 0x12, 0xC0}}, // malformed: kept
        {{2, 9}, Request::Line, {102, 8}},
        {{2, 5}, Request::Line, {102, 5}},
        {{3, 4}, Request::Line, {103, 2}}, // mark parity: kept odd
        {{3, 3}, Request::Line, {103, 3}},
        {{4, 3}, Request::Line, {104, 1}}, // 1.5 stop bits: kept one
        {{5, 1}, Request::Control, {105, 1}},
        {{5, 9}, Request::Control, {105, 8}},   // DTR off: kept on
        {{5, 12}, Request::Control, {105, 11}}, // RTS off: kept on
        {{12, 3}, Request::Purge, {112, 3}},
        {{107, 0}, Request::None, {207, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.in[0]));
        platform::LineSettings wanted;
        // wanted comes back complete, with now's values wherever the request changes nothing. The
        // answer below relies on this, since it is built from wanted alone.
        EXPECT_EQ(read_request(message(r.in), now, wanted), r.q);
        Bytes out;
        answer_request(message(r.in), wanted, out);
        // The expected frame is put together without doubling, which works because no ack in the
        // table contains 0xFF.
        Bytes expect{kIac, kSb, kComPort};
        expect.insert(expect.end(), r.ack.begin(), r.ack.end());
        expect.insert(expect.end(), {kIac, kSe});
        EXPECT_EQ(out, expect);
    }
}

} // namespace
