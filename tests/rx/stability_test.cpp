// Stability functions against the published NBS test sets, and how gaps split a series.
#include "rx/stability.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

using rx::Deviation;

// The value as printed with the digits the reference gives ("%.6e" or "%.7g").
std::string printed(double v, const char* format) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

struct Vector {
    Deviation kind;
    std::size_t m;
    const char* expect;
};

// 1000 frequency points of the NBS generator: n_0 = 1234567890, n_{i+1} = 16807 n_i mod
// 2^31 - 1, y_i = n_i / (2^31 - 1) for i = 0..999.
std::vector<double> nbs1000_frequency() {
    std::vector<double> y;
    std::uint64_t n = 1234567890;
    for (int i = 0; i < 1000; ++i) {
        y.push_back(static_cast<double>(n) / 2147483647.0);
        n = 16807 * n % 2147483647;
    }
    return y;
}

TEST(Stability, Nbs1000Point) {
    const auto y = nbs1000_frequency();
    ASSERT_EQ(static_cast<std::uint64_t>(std::llround(y[1] * 2147483647.0)), 395529916u);
    const auto x = rx::phase_from_frequency(y, 1.0);
    const Vector vectors[] = {
        {Deviation::Adev, 1, "2.922319e-01"},    {Deviation::Adev, 10, "9.965736e-02"},
        {Deviation::Adev, 100, "3.897804e-02"},  {Deviation::Oadev, 1, "2.922319e-01"},
        {Deviation::Oadev, 10, "9.159953e-02"},  {Deviation::Oadev, 100, "3.241343e-02"},
        {Deviation::Mdev, 1, "2.922319e-01"},    {Deviation::Mdev, 10, "6.172376e-02"},
        {Deviation::Mdev, 100, "2.170921e-02"},  {Deviation::Tdev, 1, "1.687202e-01"},
        {Deviation::Tdev, 10, "3.563623e-01"},   {Deviation::Tdev, 100, "1.253382e+00"},
        {Deviation::Ohdev, 1, "2.943883e-01"},   {Deviation::Ohdev, 10, "9.581083e-02"},
        {Deviation::Ohdev, 100, "3.237638e-02"},
    };
    for (const Vector& v : vectors) {
        const auto p = rx::deviation(v.kind, x, 1.0, v.m);
        ASSERT_TRUE(p) << rx::deviation_name(v.kind) << " " << v.m;
        EXPECT_EQ(printed(p->value, "%.6e"), v.expect) << rx::deviation_name(v.kind) << " " << v.m;
        EXPECT_DOUBLE_EQ(p->tau, static_cast<double>(v.m));
    }
}

TEST(Stability, Nbs10Point) {
    const std::vector<double> x{0,        103.11111, 123.22222, 157.33333, 166.44444,
                                48.55555, -96.33333, -2.22222,  111.88889, 0};
    // The phase set is the nine frequency points integrated.
    const auto from_freq = rx::phase_from_frequency(
        std::vector<double>{103.11111, 20.11111, 34.11111, 9.11111, -117.88889, -144.88888,
                            94.11111, 114.11111, -111.88889},
        1.0);
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(from_freq[i], x[i], 1e-4);
    const Vector vectors[] = {
        {Deviation::Adev, 1, "91.22945"},  {Deviation::Adev, 2, "115.8082"},
        {Deviation::Oadev, 1, "91.22945"}, {Deviation::Oadev, 2, "85.95287"},
        {Deviation::Mdev, 1, "91.22945"},  {Deviation::Mdev, 2, "74.78849"},
        {Deviation::Tdev, 1, "52.67135"},  {Deviation::Tdev, 2, "86.35831"},
        {Deviation::Ohdev, 1, "70.80607"}, {Deviation::Ohdev, 2, "85.61487"},
    };
    for (const Vector& v : vectors) {
        const auto p = rx::deviation(v.kind, x, 1.0, v.m);
        ASSERT_TRUE(p);
        EXPECT_EQ(printed(p->value, "%.7g"), v.expect) << rx::deviation_name(v.kind) << " " << v.m;
        if (v.kind == Deviation::Tdev) {
            const auto from_mdev = rx::tdev_of(*rx::deviation(Deviation::Mdev, x, 1.0, v.m));
            EXPECT_EQ(printed(from_mdev.value, "%.7g"), v.expect);
        }
    }
    // Terms: N - 2m for OADEV, N - 3m + 1 for MDEV, N - 3m for OHDEV, decimated for ADEV.
    EXPECT_EQ(rx::deviation(Deviation::Oadev, x, 1.0, 2)->terms, 6u);
    EXPECT_EQ(rx::deviation(Deviation::Mdev, x, 1.0, 2)->terms, 5u);
    EXPECT_EQ(rx::deviation(Deviation::Ohdev, x, 1.0, 2)->terms, 4u);
    EXPECT_EQ(rx::deviation(Deviation::Adev, x, 1.0, 2)->terms, 3u);
    EXPECT_FALSE(rx::deviation(Deviation::Mdev, x, 1.0, 4));
}

TEST(Stability, OctaveFactorsToAThirdOfTheSpan) {
    EXPECT_EQ(rx::octave_factors(10), (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(rx::octave_factors(2), std::vector<std::size_t>{});
    EXPECT_EQ(rx::octave_factors(86400).back(), 16384u);
    const auto curve = rx::stability_curve(Deviation::Oadev, std::vector<double>(30, 1.0), 1.0);
    ASSERT_EQ(curve.size(), 4u); // 1, 2, 4, 8
    EXPECT_DOUBLE_EQ(curve[3].tau, 8.0);
    EXPECT_EQ(curve[3].value, 0.0);
}

// A gap splits the series: the pieces pool their terms, and a step across the gap (a phase
// jump while the receiver was away) never enters a difference.
TEST(Stability, GapsSplitTheSeries) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> a, b;
    for (int i = 0; i < 50; ++i)
        a.push_back(0.001 * i + 1e-4 * std::sin(i));
    for (int i = 0; i < 40; ++i)
        b.push_back(1e6 + 0.001 * i + 1e-4 * std::cos(i));
    std::vector<double> joined = a;
    joined.push_back(nan);
    joined.insert(joined.end(), b.begin(), b.end());
    for (Deviation kind :
         {Deviation::Adev, Deviation::Oadev, Deviation::Mdev, Deviation::Tdev, Deviation::Ohdev}) {
        for (std::size_t m : {1u, 4u, 13u}) {
            const auto pa = rx::deviation(kind, a, 1.0, m);
            const auto pb = rx::deviation(kind, b, 1.0, m);
            const auto pj = rx::deviation(kind, joined, 1.0, m);
            ASSERT_TRUE(pa && pb && pj);
            EXPECT_EQ(pj->terms, pa->terms + pb->terms);
            // Pooled mean square: each piece weighted by its terms.
            const double pooled =
                std::sqrt((pa->value * pa->value * static_cast<double>(pa->terms) +
                           pb->value * pb->value * static_cast<double>(pb->terms)) /
                          static_cast<double>(pa->terms + pb->terms));
            EXPECT_NEAR(pj->value, pooled, 1e-12 + 1e-9 * pooled)
                << rx::deviation_name(kind) << " " << m;
            EXPECT_LT(pj->value, 1.0) << "the jump across the gap leaked in";
        }
    }
    // A piece shorter than one term adds nothing; nothing at all gives no value.
    EXPECT_FALSE(rx::deviation(Deviation::Oadev, std::vector<double>{1, nan, 2, nan, 3}, 1, 1));
}

} // namespace
