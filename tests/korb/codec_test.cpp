// Byte-order codecs of both faces against known wire bytes.
#include "korb/k_codec.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace {

using Bytes8 = std::array<std::uint8_t, 8>;

// Wire order is big-endian: the most significant byte comes first. The same four bytes FF FF FF FE
// read as 4294967294 unsigned and as -2 signed, so these checks also pin which getter applies the
// sign. 3F 80 00 00 and 3F F0 followed by six zero bytes are the IEEE 754 encodings of 1.0.
TEST(Codec, GetsKnownValues) {
    const std::uint8_t s[] = {0xFF, 0xFE};
    const std::uint8_t ul[] = {0xFF, 0xFF, 0xFF, 0xFE};
    const std::uint8_t f[] = {0x3F, 0x80, 0x00, 0x00};
    const std::uint8_t d[] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(korb::console::bGetShort(s), -2);
    EXPECT_EQ(korb::console::bGetULong(ul), 4294967294u);
    EXPECT_EQ(korb::console::bGetLong(ul), -2);
    EXPECT_EQ(korb::console::bGetSingle(f), 1.0f);
    EXPECT_EQ(korb::console::bGetDouble(d), 1.0);
    EXPECT_EQ(korb::monitor::bGetShort(s), -2);
    EXPECT_EQ(korb::monitor::bGetULong(ul), 4294967294u);
    EXPECT_EQ(korb::monitor::bGetSingle(f), 1.0f);
    EXPECT_EQ(korb::monitor::bGetDouble(d), 1.0);
}

TEST(Codec, PutsWriteExactlyTheWireBytes) {
    // Both buffers start zeroed and are compared whole, so a nonzero byte written past the value's
    // own width fails the comparison too.
    Bytes8 c{}, m{};
    const std::int16_t s = -2;
    korb::console::bPutShort(&s, c.data());
    // The console writer takes a pointer to the value, while the monitor writer takes the value
    // itself; the cast turns -2 into 65534, which is FF FE on the wire.
    korb::monitor::bPutShort(static_cast<std::uint16_t>(s), m.data());
    EXPECT_EQ(c, (Bytes8{0xFF, 0xFE}));
    EXPECT_EQ(m, c);

    c = m = {};
    const std::uint32_t ul = 4294967294u;
    korb::console::bPutULong(&ul, c.data());
    korb::monitor::bPutULong(ul, m.data());
    EXPECT_EQ(c, (Bytes8{0xFF, 0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(m, c);

    // The expected bytes equal those of the previous case, so without this reset a writer that
    // stored nothing would still pass.
    c = m = {};
    const std::int32_t neg = -2; // a signed value goes out by its bit pattern
    korb::console::bPutULong(&neg, c.data());
    EXPECT_EQ(c, (Bytes8{0xFF, 0xFF, 0xFF, 0xFE}));

    c = m = {};
    const float f = 1.0f;
    korb::console::bPutFloat(&f, c.data());
    korb::monitor::bPutFloat(f, m.data());
    EXPECT_EQ(c, (Bytes8{0x3F, 0x80, 0x00, 0x00}));
    EXPECT_EQ(m, c);

    c = m = {};
    const double d = 1.0;
    korb::console::bPutDouble(&d, c.data());
    korb::monitor::bPutDouble(d, m.data());
    EXPECT_EQ(c, (Bytes8{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(m, c);
}

TEST(Codec, RoundTripsKeepEveryBit) {
    Bytes8 b{};
    // These values expose loss that ordinary numbers hide: the sign of zero, a long mantissa, the
    // lowest bit alone, and an all-ones exponent.
    for (double d : {-0.0, 6378137.123456789, std::numeric_limits<double>::denorm_min(),
                     std::numeric_limits<double>::infinity()}) {
        korb::monitor::bPutDouble(d, b.data());
        // Bit patterns are compared because -0.0 == 0.0 holds, so a lost sign would pass a plain
        // comparison.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(korb::monitor::bGetDouble(b.data())),
                  std::bit_cast<std::uint64_t>(d));
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    korb::monitor::bPutFloat(nan, b.data());
    // NaN is unequal even to itself, so the check asks for NaN-ness and leaves the payload bits
    // open.
    EXPECT_TRUE(std::isnan(korb::monitor::bGetSingle(b.data())));
}

} // namespace
