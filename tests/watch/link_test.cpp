// The serial link and the sending path on pseudo-terminals.
#include "watch/Track_send.h"
#include "watch/link.h"

#include "pty.h"
#include "ui/form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace watch;
using watch_test::Bytes;
using watch_test::Pty;

// The tests play the receiver on the master ends of two pseudo-terminals while the link code opens
// the other ends as COM1 and COM2. SetUp maps just these two, so port index 2, which is COM3, has
// no device behind it.
struct LinkFixture : testing::Test {
    Pty com1, com2;
    std::unique_ptr<PortTable> table = std::make_unique<PortTable>();
    std::vector<std::pair<int, Bytes>> packets; // identifier, data

    void SetUp() override {
        ASSERT_TRUE(com1.master.valid() && com2.master.valid());
        watch_test::map_ptys(table->map, {&com1, &com2});
    }
    PortRecord& rec(int i) { return table->port[static_cast<std::size_t>(i)]; }
    // The data is copied out because it lies in the record's collector, which goes on to gather
    // the next packet. The handler holds this fixture's address and must not outlive it.
    PacketHandler collect() {
        return [this](PortRecord& r) {
            auto d = r.collector.packet();
            packets.emplace_back(r.collector.code, Bytes(d.begin(), d.end()));
        };
    }
};

TEST_F(LinkFixture, OpenPortOpensOnceAndRefusesASecondOpen) {
    ASSERT_EQ(open_port(*table, 0), 0);
    EXPECT_EQ(rec(0).open, 1);
    EXPECT_EQ(rec(0).detection_countdown, 9);
    EXPECT_EQ(rec(0).port_index, 0);
    EXPECT_EQ(rec(0).monitored, 0);

    // Opening it again changes nothing: still open, countdown where the tick left it.
    rec(0).detection_countdown = 3;
    EXPECT_FALSE(probe_port(*table, 0));
    EXPECT_EQ(open_port(*table, 0), -1);
    EXPECT_EQ(rec(0).open, 1);
    EXPECT_EQ(rec(0).detection_countdown, 3);

    // Another record of this program cannot take the same device either (the lock holds).
    PortRecord other;
    EXPECT_EQ(link_open(other, com1.path(), 1), -1);
    EXPECT_EQ(other.open, 0);

    EXPECT_EQ(link_close(rec(0)), 0);
    EXPECT_EQ(rec(0).open, 0);
    EXPECT_EQ(open_port(*table, 0), 0);
}

TEST_F(LinkFixture, FailedOpensNameTheirReason) {
    char text[kLinkMessageBytes];
    // Held by another program that locks the device.
    platform::UniqueFd holder(::open(com2.path(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    ASSERT_TRUE(holder.valid());
    // flock belongs to the open file description and not to the process, so this second descriptor
    // in the same process counts as another program.
    ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(open_port(*table, 1), -1);
    EXPECT_EQ(rec(1).open, 0);
    EXPECT_EQ(std::string(link_trouble_text(*table, 1, text)),
              std::string(com2.path()) + ": held by another program");

    // No device assigned to COM3.
    EXPECT_FALSE(probe_port(*table, 2));
    // With no device there is no path to show, so the text falls back on the port's name, counted
    // from 1: index 2 gives COM3.
    EXPECT_EQ(open_port(*table, 2), -1);
    EXPECT_NE(std::string(link_trouble_text(*table, 2, text)).find("COM3"), std::string::npos);

    EXPECT_FALSE(probe_port(*table, -1));
    EXPECT_FALSE(probe_port(*table, 16));
}

TEST_F(LinkFixture, NoPermissionAsksForTheDialoutGroup) {
    // Root opens anything; a child that drops to an unprivileged user does not.
    ASSERT_EQ(::chmod(com1.path(), 0600), 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // A process cannot take back a full drop of its privileges, so a child does it and sends the
    // message back through the pipe.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        char text[kLinkMessageBytes] = "setuid failed";
        // The group goes first, since after setuid the child may no longer change it. If either
        // call fails, as it does when the tests run without root, the text keeps its first value
        // and shows up in the parent's comparison.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0 && open_port(*table, 0) != 0)
            link_trouble_text(*table, 0, text);
        const ssize_t n = ::write(out[1], text, std::strlen(text));
        ::_exit(n > 0 ? 0 : 1);
    }
    ::close(out[1]);
    char got[kLinkMessageBytes] = {};
    // The parent has closed its write end, so a child that dies silently gives 0 here and not an
    // endless wait. The last byte of got is left out of the read and stays zero to end the text.
    ASSERT_GT(::read(out[0], got, sizeof got - 1), 0);
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(std::string(got),
              std::string(com1.path()) + ": no permission (you are not in the dialout group)");
}

TEST_F(LinkFixture, DrainCallsTheHandlerPerPacketInOrderAndKeepsSplitPackets) {
    ASSERT_EQ(open_port(*table, 0), 0);
    // Empty queue: no read, no handler.
    link_drain(rec(0), collect(), false);
    EXPECT_TRUE(packets.empty());

    // Two packets and the first half of a third (with a doubled DLE) in one read.
    com1.send(
        {0x10, 0x41, 0x01, 0x02, 0x10, 0x03, 0x10, 0x45, 0x10, 0x10, 0x10, 0x03, 0x10, 0x46, 0x07});
    // The third frame breaks off after its first data byte, 0x07, and has to wait in the collector
    // until the next drain.
    watch_test::settle();
    link_drain(rec(0), collect(), false);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0], (std::pair<int, Bytes>{0x41, {0x01, 0x02}}));
    EXPECT_EQ(packets[1], (std::pair<int, Bytes>{0x45, {0x10}}));

    com1.send({0x08, 0x10, 0x03});
    watch_test::settle();
    link_drain(rec(0), collect(), false);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[2], (std::pair<int, Bytes>{0x46, {0x07, 0x08}}));
}

TEST_F(LinkFixture, DrainReadsTheLineUntilItWouldBlock) {
    ASSERT_EQ(open_port(*table, 0), 0);
    // Half again what one read buffer holds, as a 230400-baud line brings in a tick and a half.
    const Bytes one{0x10, 0x47, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x03};
    Bytes many;
    while (many.size() < kReadBufBytes * 3 / 2)
        many.insert(many.end(), one.begin(), one.end());
    com1.send(many);
    watch_test::settle();
    link_drain(rec(0), collect(), false);
    EXPECT_EQ(packets.size(), many.size() / one.size());
    // bytes_in counts the line's bytes, framing included: 11 for each packet of 7 data bytes.
    EXPECT_EQ(rec(0).counters.bytes_in, many.size());
}

TEST_F(LinkFixture, StopSignalDiscardsTheRestOfTheRead) {
    ASSERT_EQ(open_port(*table, 0), 0);
    com1.send({0x10, 0x41, 0x01, 0x10, 0x03, 0x10, 0x42, 0x02, 0x10, 0x03});
    watch_test::settle();
    // Passing true makes the drain heed the signal. It is raised inside the handler for 0x41, so
    // the 0x42 already read from the line is thrown away.
    link_drain(
        rec(0),
        [&](PortRecord& r) {
            collect()(r);
            raise_stop_signal();
        },
        true);
    // The signal belongs to no port and would stay up for later drains. It is lowered before the
    // assertion, which leaves the test at once on failure.
    lower_stop_signal();
    ASSERT_EQ(packets.size(), 1u);
    // The unparsed rest is not read again: an empty queue means no read at all.
    link_drain(rec(0), collect(), true);
    EXPECT_EQ(packets.size(), 1u);

    // The tick's drain ignores the signal.
    com1.send({0x10, 0x41, 0x01, 0x10, 0x03, 0x10, 0x42, 0x02, 0x10, 0x03});
    watch_test::settle();
    raise_stop_signal();
    link_drain(rec(0), collect(), false);
    lower_stop_signal();
    EXPECT_EQ(packets.size(), 3u);
}

TEST_F(LinkFixture, WritePacketFramesWithDoubledDle) {
    ASSERT_EQ(open_port(*table, 0), 0);
    const Bytes packet{0x8E, 0x10, 0x15};
    EXPECT_EQ(write_packet(rec(0), packet), 0);
    // The frame is 10, then identifier and data with the 0x10 doubled, then 10 03. Doubling keeps
    // a data byte from being read as the start of the end mark.
    EXPECT_EQ(com1.take(), (Bytes{0x10, 0x8E, 0x10, 0x10, 0x15, 0x10, 0x03}));
    EXPECT_EQ(write_packet(rec(0), {}), -1);
}

TEST_F(LinkFixture, AFrameTheReceiverDoesNotTakeIsFinishedInOrderLater) {
    ASSERT_EQ(open_port(*table, 0), 0);
    // Nobody reads the master: the pty fills up and the rest waits in the queue.
    Bytes big(200, 0x55);
    big[0] = 0x7E;
    Bytes big_frame{0x10};
    big_frame.insert(big_frame.end(), big.begin(), big.end());
    big_frame.insert(big_frame.end(), {0x10, 0x03});
    Bytes expected;
    // queued_output stays 0 as long as the pty takes whole frames. The byte limit ends the loop on
    // a system whose pty does not fill, and the assertion below then fails.
    while (rec(0).device.queued_output() == 0 && expected.size() < 1000000) {
        ASSERT_EQ(write_packet(rec(0), big), 0);
        expected.insert(expected.end(), big_frame.begin(), big_frame.end());
    }
    ASSERT_GT(rec(0).device.queued_output(), 0u);
    // This short frame comes while part of a big one is still waiting; going straight to the
    // device, it would land inside that frame.
    ASSERT_EQ(write_packet(rec(0), Bytes{0x21}), 0);
    expected.insert(expected.end(), {0x10, 0x21, 0x10, 0x03});
    // Each drain hands more of the queue on as the receiver reads.
    Bytes got;
    for (int i = 0; i < 2000 && got.size() < expected.size(); ++i) {
        // link_drain also writes queued output, so alternating it with take lets both sides move
        // on. The 2000 rounds bound the wait if nothing more arrives.
        link_drain(rec(0), collect(), false);
        Bytes part = com1.take(5);
        got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(rec(0).device.dropped_frames(), 0u);
}

TEST_F(LinkFixture, UnpluggedDeviceFallsSilentAndIsNamedOnce) {
    ASSERT_EQ(open_port(*table, 0), 0);
    com1.master.reset();
    link_drain(rec(0), collect(), false);
    char text[kLinkMessageBytes];
    ASSERT_TRUE(take_link_gone(*table, 0, text));
    EXPECT_NE(std::string(text).find("unplugged"), std::string::npos) << text;
    EXPECT_FALSE(take_link_gone(*table, 0, text));
    EXPECT_EQ(rec(0).open, 1); // a silent port stays open until the user closes it
}

// ---- send_packet --------------------------------------------------------------------------

struct SendFixture : LinkFixture {
    ui::Form form{"Form_Main"};
    ui::Shape tx_all{form, "Shape_TxAll"};
    ui::Shape tx_led{form, "Shape_TxLED"};
    int displayed = 1;
    // The sender is built last because it takes the members above, and it sees later changes to
    // displayed, as a test relies on when it sets 2.
    Sender sender{*table, displayed, tx_all, tx_led};

    void SetUp() override {
        LinkFixture::SetUp();
        tx_all.set_color(ui::kGrey);
        tx_led.set_color(ui::kGrey);
    }
};

TEST_F(SendFixture, ClosedDisplayPortGetsNothingAndNothingChanges) {
    ASSERT_EQ(open_port(*table, 1), 0);
    send_0x1F(sender, PortSelectDisplay);
    EXPECT_EQ(tx_led.color(), ui::kGrey);
    EXPECT_EQ(sender.pauses, 0u);
    EXPECT_TRUE(com2.take(50).empty());
}

TEST_F(SendFixture, DisplayOrOnePortSelectorWritesAndLightsTheLamp) {
    ASSERT_EQ(open_port(*table, 0), 0);
    ASSERT_EQ(open_port(*table, 1), 0);
    displayed = 2;
    send_0x62q(sender, PortSelectDisplay);
    send_0x35q(sender, PortSelectDisplay);
    send_0x8E15q(sender, PortSelectDisplay);
    send_0x21(sender, PortSelectDisplay);
    EXPECT_EQ(tx_led.color(), ui::kLime);
    EXPECT_EQ(sender.pauses, 4u);
    // One action's commands arrive in their order.
    EXPECT_EQ(com2.take(), (Bytes{0x10, 0x62, 0x04, 0x10, 0x03, 0x10, 0x35, 0x10, 0x03, 0x10, 0x8E,
                                  0x15, 0x10, 0x03, 0x10, 0x21, 0x10, 0x03}));
    EXPECT_TRUE(com1.take(50).empty());
    // A selector that names a port counts from 0, unlike displayed: 0 is COM1 here, where
    // displayed = 2 meant COM2.
    send_0x1E(sender, 0, korb::kResetCold);
    EXPECT_EQ(com1.take(), (Bytes{0x10, 0x1E, 0x4B, 0x10, 0x03}));
}

TEST_F(SendFixture, TxAllSendsToEveryOpenPortAndLightsEvenWithNone) {
    tx_all.set_color(ui::kLime);
    send_0x26(sender, PortSelectDisplay);
    EXPECT_EQ(tx_led.color(), ui::kLime);
    EXPECT_EQ(sender.pauses, 1u);

    ASSERT_EQ(open_port(*table, 0), 0);
    ASSERT_EQ(open_port(*table, 1), 0);
    const std::uint8_t generic[] = {0xBC, 0x00};
    ASSERT_EQ(send_generic(sender, PortSelectDisplay, generic), 0);
    EXPECT_EQ(com1.take(), (Bytes{0x10, 0xBC, 0x00, 0x10, 0x03}));
    EXPECT_EQ(com2.take(), (Bytes{0x10, 0xBC, 0x00, 0x10, 0x03}));
    // A one-port selector ignores Tx All.
    send_0x3C(sender, 1);
    EXPECT_TRUE(com1.take(50).empty());
    EXPECT_EQ(com2.take(), (Bytes{0x10, 0x3C, 0x00, 0x10, 0x03}));
    EXPECT_EQ(send_generic(sender, 1, {}), -1);
}

TEST(LineCodes, TextsAndValues) {
    EXPECT_STREQ(baud_text(0), "0000");
    EXPECT_STREQ(baud_text(9), "38400");
    // A code without a rate gives "?" and not a null pointer, so the result can be printed as it
    // is.
    EXPECT_STREQ(baud_text(10), "?");
    EXPECT_STREQ(parity_text(2), "E");
    EXPECT_EQ(line_settings(k9600_8O1),
              (platform::LineSettings{9600, 8, platform::Parity::Odd, platform::StopBits::One}));
    EXPECT_EQ(line_settings(LineCodes{0, 0, 0, 1}),
              (platform::LineSettings{9600, 5, platform::Parity::None, platform::StopBits::Two}));
}

} // namespace
