// The shortest text of floats and doubles against std::to_chars, which it stands in for: the
// forms at their edges (the switch between fixed and scientific, whole numbers past the exact
// digits, subnormals, the largest values, powers of two whose lower neighbour is nearer), a
// sweep over the float bit patterns and random doubles of every kind.
#include "json/shortest_float.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace {

std::string ours(float v) {
    char b[korb::json::kShortestFloatRoom];
    return std::string(b, korb::json::write_shortest(b, v));
}

std::string ours(double v) {
    char b[korb::json::kShortestDoubleRoom];
    return std::string(b, korb::json::write_shortest(b, v));
}

template <typename Real> std::string standard(Real v) {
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
        {1.5e6f, "1500000"}, // fixed wins the tie
        {3.0f, "3"},         // whole numbers below 2^24: the integer's digits
        {302401.0f, "302401"},
        {1230000.0f, "1230000"},
        {12000000.0f, "1.2e+07"}, // five trailing zeros or more: scientific
        {16777215.0f, "16777215"},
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
    // A prime stride reaches every exponent and a million fraction patterns, both signs: among
    // them thousands of the rare cases (a remainder equal to the interval's width, an exact
    // upper bound, digits with trailing zeros, values half way between two digits).
    for (std::uint64_t bits = 0; bits < (1ull << 32); bits += 4093)
        check(static_cast<std::uint32_t>(bits));
    // Every 7th value of binades of each form: around 0.001, below 1, above 1, whole numbers
    // with and without their exact digits (2^24 on).
    for (const float low : {0.001f, 0.5f, 1.0f, 65536.0f, 8388608.0f, 16777216.0f}) {
        const auto first = std::bit_cast<std::uint32_t>(low);
        for (std::uint32_t bits = first; bits < first + (1u << 23); bits += 7)
            check(bits);
    }
    // The powers of two (nearer lower neighbour) and of ten, with their neighbours.
    for (std::uint32_t e = 0; e < 255; ++e)
        for (std::uint32_t d = 0; d < 3; ++d)
            check((e << 23) + d), check((e << 23) - d - 1);
    for (float p = 1e-45f; std::isfinite(p); p *= 10) {
        const auto bits = std::bit_cast<std::uint32_t>(p);
        for (std::uint32_t d = 0; d < 5; ++d)
            check(bits + d), check(bits - d);
    }
    EXPECT_GT(checked, 4000000);
}

TEST(ShortestDouble, EdgesOfEachForm) {
    using L = std::numeric_limits<double>;
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {0.1, "0.1"},
        {0.5999999905608014, "0.5999999905608014"},
        {249.31479698316278, "249.31479698316278"},
        {0.001, "0.001"},
        {0.0001, "1e-04"},
        {1e5, "1e+05"},
        {1e22, "1e+22"},
        {9007199254740993.0, "9007199254740992"},
        {1.2345678901234567e21, "1234567890123456774144"}, // exact digits past 2^64
        {1e-100, "1e-100"},
        {123456789.12345679, "123456789.12345679"}, // nine digits before the point
        {1234567890123456.8, "1234567890123456.8"},
        {1e16, "1e+16"},
        {0.00001, "1e-05"},
        {0.000123456789, "0.000123456789"},
        {-0.6000000238418579, "-0.6000000238418579"},
        {-1.5e300, "-1.5e+300"},
        {L::max(), "1.7976931348623157e+308"},
        {L::min(), "2.2250738585072014e-308"},
        {L::denorm_min(), "5e-324"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ours(c.v), c.text) << c.text;
        EXPECT_EQ(ours(c.v), standard(c.v)) << c.text;
    }
}

TEST(ShortestDouble, MatchesStandardOnRandomValues) {
    std::mt19937_64 rng(20240817);
    std::uniform_real_distribution<double> measurement(-1000, 1000);
    auto check = [](double v) {
        if (std::isfinite(v)) {
            ASSERT_EQ(ours(v), standard(v)) << std::hexfloat << v;
        }
    };
    for (int i = 0; i < 100000; ++i) {
        check(std::bit_cast<double>(rng()));
        check(measurement(rng));
        // Powers of two and of ten, and whole numbers near the exact limit and past 2^64.
        check(std::ldexp(1.0, static_cast<int>(rng() % 2098) - 1074));
        const double ten = std::pow(10.0, static_cast<int>(rng() % 630) - 320);
        check(ten);
        check(std::nextafter(ten, 0.0));
        check(static_cast<double>(rng() % 100000000000000000ull) *
              std::pow(10.0, static_cast<int>(rng() % 8)));
        // Up to 17 digits with the point anywhere in them or up to five zeros before them,
        // and floats widened (as the capture's values are).
        const auto digits = static_cast<double>(rng() % 100000000000000000ull);
        check(digits / std::pow(10.0, static_cast<int>(rng() % 23)));
        check(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(rng()))));
    }
}

} // namespace
