// A float's shortest text against std::to_chars, which it stands in for: the forms at their
// edges (the switch between fixed and scientific, whole numbers past 2^24, subnormals, the
// largest values, powers of two whose lower neighbour is nearer) and a sweep over the bit
// patterns with the neighbours of each power of ten.
#include "json/shortest_float.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

std::string ours(float v) {
    char b[korb::json::kShortestFloatRoom];
    return std::string(b, korb::json::write_shortest(b, v));
}

std::string standard(float v) {
    char b[64];
    return std::string(b, std::to_chars(b, b + sizeof b, v).ptr);
}

TEST(ShortestFloat, EdgesOfEachForm) {
    const struct {
        float v;
        const char* text;
    } cases[] = {
        {0.0f, "0"},
        {-0.0f, "-0"},
        {1.0f, "1"},
        {0.1f, "0.1"},
        {-44.061523f, "-44.061523"},
        {0.001f, "0.001"},  // fixed wins the tie with 1e-03
        {0.0001f, "1e-04"}, // scientific: shorter
        {1e4f, "10000"},
        {1e5f, "1e+05"},
        {1.5e6f, "1500000"},       // fixed wins the tie
        {33614328.0f, "33614328"}, // a whole number shows its exact digits
        {16777217.0f, "16777216"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::min(), "1.1754944e-38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {-std::numeric_limits<float>::denorm_min(), "-1e-45"},
        {8.589973e9f, "8589973504"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ours(c.v), c.text) << c.text;
        EXPECT_EQ(ours(c.v), standard(c.v)) << c.text;
    }
}

TEST(ShortestFloat, MatchesStandardOverTheBitPatterns) {
    int checked = 0;
    auto check = [&](std::uint32_t bits) {
        const float v = std::bit_cast<float>(bits);
        if (!std::isfinite(v))
            return;
        ++checked;
        ASSERT_EQ(ours(v), standard(v)) << std::hex << bits;
    };
    // A prime stride reaches every exponent and many fraction patterns, both signs.
    for (std::uint64_t bits = 0; bits < (1ull << 32); bits += 65521)
        check(static_cast<std::uint32_t>(bits));
    // The powers of two (nearer lower neighbour) and of ten, with their neighbours.
    for (std::uint32_t e = 0; e < 255; ++e)
        for (std::uint32_t d = 0; d < 3; ++d)
            check((e << 23) + d), check((e << 23) - d - 1);
    for (float p = 1e-45f; std::isfinite(p); p *= 10) {
        const auto bits = std::bit_cast<std::uint32_t>(p);
        for (std::uint32_t d = 0; d < 5; ++d)
            check(bits + d), check(bits - d);
    }
    EXPECT_GT(checked, 65000);
}

} // namespace
