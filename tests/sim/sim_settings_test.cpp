// Settings state of the simulated receiver: set, query, "no change" values, resets and save.
#include "sim_fixture.h"

#include <cmath>

using simtest::Bench;
using simtest::f32;
using simtest::Packet;

namespace {

std::vector<std::uint8_t> op_params(std::uint8_t dyn, float el, float snr, float dop, float sw) {
    std::vector<std::uint8_t> c{0x2C, dyn};
    for (float f : {el, snr, dop, sw}) {
        const auto b = simtest::be_float(f);
        c.insert(c.end(), b.begin(), b.end());
    }
    return c;
}

Packet one(std::vector<Packet> v) {
    EXPECT_EQ(v.size(), 1u);
    return v.empty() ? Packet{} : v.front();
}

} // namespace

TEST(SimSettings, OperatingParametersKeepFieldsSentAsNoChange) {
    Bench b;
    const Packet set = one(b.cmd(op_params(3, 0.2f, 4.0f, 8.0f, 6.0f)));
    ASSERT_EQ(set.code, 0x4C);
    ASSERT_EQ(set.data.size(), 17u);
    EXPECT_EQ(set.data[0], 3);
    EXPECT_FLOAT_EQ(f32(set, 1), 0.2f);

    // The console's query form: dynamics 0 and four -1.0 floats change nothing.
    const Packet q = one(b.cmd(op_params(0, -1.0f, -1.0f, -1.0f, -1.0f)));
    EXPECT_EQ(q.data[0], 3);
    EXPECT_FLOAT_EQ(f32(q, 1), 0.2f); // not -1 rad, shown as -57.3 degrees
    EXPECT_FLOAT_EQ(f32(q, 5), 4.0f);
    EXPECT_FLOAT_EQ(f32(q, 9), 8.0f);
    EXPECT_FLOAT_EQ(f32(q, 13), 6.0f);

    // One field changed, the rest left alone.
    const Packet partial = one(b.cmd(op_params(0, -1.0f, 7.5f, -1.0f, -1.0f)));
    EXPECT_FLOAT_EQ(f32(partial, 1), 0.2f);
    EXPECT_FLOAT_EQ(f32(partial, 5), 7.5f);
}

TEST(SimSettings, ReceiverConfigurationNoChangeFormsOfBothPrograms) {
    Bench b;
    // Console, subcode 3: every byte cleared, -1.0 masks.
    std::vector<std::uint8_t> console(41, 0);
    console[0] = 0xBB;
    console[1] = 3;
    console[1 + 1] = 4; // operating mode 3-D
    console[1 + 2] = 1; // DGPS required
    console[1 + 3] = 2; // sea
    console[1 + 6] = 5; // tracking mode
    for (std::size_t off : {15u, 19u, 23u, 27u}) {
        const auto m1 = simtest::be_float(-1.0f);
        std::copy(m1.begin(), m1.end(), console.begin() + 1 + static_cast<std::ptrdiff_t>(off));
    }
    console[1 + 35] = 20;
    const Packet first = one(b.cmd(console));
    ASSERT_EQ(first.code, 0xBB);
    ASSERT_EQ(first.data.size(), 40u);
    EXPECT_EQ(first.data[1], 4);
    EXPECT_EQ(first.data[2], 1);
    EXPECT_EQ(first.data[3], 2);
    EXPECT_EQ(first.data[6], 5);
    EXPECT_FLOAT_EQ(f32(first, 15), 0.0872665f); // factory 5 degrees kept
    EXPECT_FLOAT_EQ(f32(first, 19), 2.0f);
    EXPECT_FLOAT_EQ(f32(first, 23), 12.0f);
    EXPECT_FLOAT_EQ(f32(first, 27), 5.0f);
    EXPECT_EQ(first.data[35], 20);

    // Monitor, subcode 3: 0xFF in the bytes it does not set, so the tracking mode stays.
    std::vector<std::uint8_t> mon(41, 0);
    mon[0] = 0xBB;
    mon[1] = 3;
    mon[2] = 7;
    mon[3] = 0;
    mon[4] = 1;
    for (std::size_t i = 4; i <= 14; ++i)
        mon[1 + i] = 0xFF;
    for (std::size_t i : {31u, 32u, 33u, 34u, 36u, 37u, 38u, 39u})
        mon[1 + i] = 0xFF;
    const float masks[] = {0.1745329f, 3.0f, 6.0f, 4.0f};
    for (std::size_t k = 0; k < 4; ++k) {
        const auto m = simtest::be_float(masks[k]);
        std::copy(m.begin(), m.end(), mon.begin() + 1 + 15 + 4 * static_cast<std::ptrdiff_t>(k));
    }
    mon[1 + 35] = 30;
    const Packet second = one(b.cmd(mon));
    EXPECT_EQ(second.data[1], 7);
    EXPECT_EQ(second.data[6], 5); // 0xFF: unchanged
    EXPECT_FLOAT_EQ(f32(second, 15), 0.1745329f);
    EXPECT_EQ(second.data[35], 30);

    // The query in the subcode-0 layout shows the same values at the other offsets.
    const Packet q0 = b.ask({0xBB, 0x00});
    EXPECT_EQ(q0.data[0], 0);
    EXPECT_EQ(q0.data[4], 5);
    EXPECT_FLOAT_EQ(f32(q0, 5), 0.1745329f);
    EXPECT_FLOAT_EQ(f32(q0, 17), 4.0f);
    EXPECT_EQ(q0.data[21], 30);
}

TEST(SimSettings, ResetsKeepReloadOrRestoreSettingsAndAnnounceTheRestart) {
    Bench b;
    b.run(6000);
    b.ask({0x35, 0x13, 0x03, 0x01, 0x08});
    b.ask({0x69, 0x01, 0xFF});
    EXPECT_EQ(b.ask({0x69}).data, (std::vector<std::uint8_t>{0, 1}));

    // Soft reset: settings kept, the pending sensitivity mode applied.
    EXPECT_EQ(b.ask({0x25}).code, 0x45);
    EXPECT_EQ(b.ask({0x35}).data, (std::vector<std::uint8_t>{0x13, 0x03, 0x01, 0x08}));
    EXPECT_EQ(b.ask({0x69}).data, (std::vector<std::uint8_t>{1, 1}));

    // Save, change, then the cold reset reloads the saved copy.
    const Packet saved = b.ask({0x8E, 0x26});
    EXPECT_EQ(saved.data, (std::vector<std::uint8_t>{0x26, 0, 0, 0, 0}));
    b.ask({0x35, 0x01, 0x00, 0x00, 0x00});
    EXPECT_EQ(b.ask({0x1E, 'K'}).code, 0x45);
    EXPECT_EQ(b.ask({0x35}).data, (std::vector<std::uint8_t>{0x13, 0x03, 0x01, 0x08}));
    // Battery-backed memory was erased: no GPS time until satellites give it again.
    const auto health = b.cmd({0x26});
    ASSERT_EQ(health.size(), 2u);
    EXPECT_EQ(health[0], (Packet{0x46, {0x01, 0x01}})); // no GPS time, RAM cleared
    EXPECT_EQ(health[1].code, 0x4B);

    // Factory reset restores the factory settings, also in the saved copy.
    EXPECT_EQ(b.ask({0x1E, 'F'}).code, 0x45);
    EXPECT_EQ(b.ask({0x35}).data, (std::vector<std::uint8_t>{0x02, 0x02, 0x00, 0x00}));
    EXPECT_EQ(b.ask({0x1E, 'K'}).code, 0x45);
    EXPECT_EQ(b.ask({0x35}).data, (std::vector<std::uint8_t>{0x02, 0x02, 0x00, 0x00}));
    EXPECT_EQ(b.ask({0x69}).data, (std::vector<std::uint8_t>{0, 0}));
}

TEST(SimSettings, TimeSetIsAcceptedOnlyBeforeTheReceiverHasGpsTime) {
    Bench b;
    const std::vector<std::uint8_t> set{0x2E, 0x48, 0x00, 0x00, 0x00, 0x09, 0x29};
    EXPECT_EQ(b.cmd(set), (std::vector<Packet>{{0x4E, {'Y'}}}));
    EXPECT_EQ(b.cmd(set), (std::vector<Packet>{{0x4E, {'N'}}}));
    Bench late;
    late.run(10000);
    EXPECT_EQ(late.cmd(set), (std::vector<Packet>{{0x4E, {'N'}}}));
}

TEST(SimSettings, UploadedPositionShortensTheSearchUntilMemoryIsErased) {
    auto status_after = [](bool upload, bool cold_reset) {
        Bench b;
        if (cold_reset) {
            b.cmd({0x2B, 0x3F, 0x41, 0x00, 0x00, 0x3E, 0x1B, 0x00, 0x00, 0x43, 0xD7, 0x00, 0x00});
            b.run(1000);
            b.cmd({0x1E, 'K'});
        }
        if (upload) {
            EXPECT_TRUE(b.cmd({0x32, 0x3F, 0x41, 0x00, 0x00, 0x3E, 0x1B, 0x00, 0x00, 0x43, 0xD7,
                               0x00, 0x00})
                            .empty());
        }
        b.run(2500);
        return b.rx().fix.status;
    };
    EXPECT_EQ(status_after(false, false), 1); // still searching: no GPS time
    EXPECT_EQ(status_after(true, false), 0);
    EXPECT_EQ(status_after(false, true), 1);
}

TEST(SimSettings, UnknownCommandsAndWrongLengthsAreIgnored) {
    Bench b;
    EXPECT_TRUE(b.cmd({0x99, 0x01}).empty());
    EXPECT_TRUE(b.cmd({0x35, 0x01}).empty());
    EXPECT_TRUE(b.cmd({0x8E, 0x77}).empty());
    EXPECT_TRUE(b.cmd({0xBB, 0x05, 0x00}).empty());
    EXPECT_EQ(b.ask({0x35}).data, (std::vector<std::uint8_t>{0x02, 0x02, 0x00, 0x00}));
}
