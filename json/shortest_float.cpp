// A float's shortest round-trip digits by the Schubfach method: the bounds of the values that
// round to the float, scaled by a 64-bit power of ten, tell at once whether a digit can be
// dropped; then std::to_chars' choice between the fixed and the scientific form.
#include "json/shortest_float.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace korb::json {
namespace {

__extension__ using u128 = unsigned __int128;

// floor(e * log2(10)), floor(e * log10(2)) and floor(e * log10(3/4 * 2)) for the exponents
// of a float.
constexpr int floor_log2_pow10(int e) {
    return (e * 1741647) >> 19;
}
constexpr int floor_log10_pow2(int e, bool three_quarters) {
    return (e * 1262611 - (three_quarters ? 524031 : 0)) >> 22;
}

constexpr int kMinPow = -31, kMaxPow = 45;

// floor(10^k * 2^(63 - floor_log2_pow10(k))) + 1: 10^k with its 64 leading bits, rounded up.
constexpr std::uint64_t scaled_pow10(int k) {
    const int shift = 63 - floor_log2_pow10(k);
    if (k >= 0) {
        // 10^k = 5^k * 2^k, and 5^45 fits 128 bits.
        u128 five = 1;
        for (int i = 0; i < k; ++i)
            five *= 5;
        const int s = shift + k;
        return static_cast<std::uint64_t>(s >= 0 ? five << s : five >> -s) + 1;
    }
    // 2^shift / 10^-k by long division: the quotient has 64 bits, the divisor below 2^104.
    u128 d = 1;
    for (int i = 0; i < -k; ++i)
        d *= 10;
    u128 r = 0;
    std::uint64_t q = 0;
    for (int bit = shift; bit >= 0; --bit) {
        r = (r << 1) | (bit == shift ? 1 : 0);
        q <<= 1;
        if (r >= d) {
            r -= d;
            q |= 1;
        }
    }
    return q + 1;
}

constexpr auto kPow10 = [] {
    std::array<std::uint64_t, kMaxPow - kMinPow + 1> t{};
    for (int k = kMinPow; k <= kMaxPow; ++k)
        t[static_cast<std::size_t>(k - kMinPow)] = scaled_pow10(k);
    return t;
}();
static_assert(kPow10[0 - kMinPow] == 0x8000000000000001u);

// The high 32 bits of g * cp / 2^32, the lost bits kept as an odd last bit.
std::uint32_t round_to_odd(std::uint64_t g, std::uint32_t cp) {
    const u128 p = static_cast<u128>(g) * cp;
    const auto hi = static_cast<std::uint32_t>(p >> 64);
    const auto mid = static_cast<std::uint32_t>(p >> 32);
    return hi | (mid > 1 ? 1u : 0u);
}

struct Decimal {
    std::uint32_t digits;
    int exponent; // value = digits * 10^exponent
};

// The shortest digits of a positive finite float, the closest of them when several are.
Decimal to_decimal(std::uint32_t fraction, std::uint32_t biased) {
    std::uint32_t c;
    int q;
    if (biased != 0) {
        c = fraction | (1u << 23);
        q = static_cast<int>(biased) - 150;
    } else {
        c = fraction;
        q = -149;
    }
    const bool even = (c & 1) == 0;
    // Below a power of two the next float down is half as far.
    const bool closer_below = fraction == 0 && biased > 1;
    const std::uint32_t cbl = 4 * c - 2 + (closer_below ? 1 : 0);
    const std::uint32_t cb = 4 * c;
    const std::uint32_t cbr = 4 * c + 2;
    const int k = floor_log10_pow2(q, closer_below);
    const int h = q + floor_log2_pow10(-k) + 1;
    const std::uint64_t g = kPow10[static_cast<std::size_t>(-k - kMinPow)];
    const std::uint32_t vbl = round_to_odd(g, cbl << h);
    const std::uint32_t vb = round_to_odd(g, cb << h);
    const std::uint32_t vbr = round_to_odd(g, cbr << h);
    const std::uint32_t lower = vbl + (even ? 0 : 1);
    const std::uint32_t upper = vbr - (even ? 0 : 1);
    const std::uint32_t s = vb / 4;
    if (s >= 10) {
        // One digit fewer, when just one of its two neighbours lies in the interval.
        const std::uint32_t sp = s / 10;
        const bool up_inside = lower <= 40 * sp;
        const bool wp_inside = 40 * sp + 40 <= upper;
        if (up_inside != wp_inside)
            return {sp + (wp_inside ? 1u : 0u), k + 1};
    }
    const bool u_inside = lower <= 4 * s;
    const bool w_inside = 4 * s + 4 <= upper;
    if (u_inside != w_inside)
        return {s + (w_inside ? 1u : 0u), k};
    const std::uint32_t mid = 4 * s + 2;
    const bool round_up = vb > mid || (vb == mid && (s & 1) != 0);
    return {s + (round_up ? 1u : 0u), k};
}

constexpr std::uint32_t kPow10Int[] = {1,      10,      100,      1000,      10000,
                                       100000, 1000000, 10000000, 100000000, 1000000000};

// Digits of v (below 2^32): the bit width gives the count or one more.
int digit_count(std::uint32_t v) {
    const int approx = (static_cast<int>(std::bit_width(v)) * 1233) >> 12;
    return approx + (v >= kPow10Int[approx] ? 1 : 0);
}

constexpr auto kPairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

// The digits of v ending at end, two at a time.
void put_digits(char* end, std::uint32_t v) {
    while (v >= 100) {
        end -= 2;
        std::memcpy(end, kPairs.data() + 2 * (v % 100), 2);
        v /= 100;
    }
    if (v >= 10) {
        end -= 2;
        std::memcpy(end, kPairs.data() + 2 * v, 2);
    } else {
        *--end = static_cast<char>('0' + v);
    }
}

// Exactly `count` digits of v, leading zeros included, ending at end.
void put_digits(char* end, std::uint32_t v, int count) {
    for (; count >= 2; count -= 2) {
        end -= 2;
        std::memcpy(end, kPairs.data() + 2 * (v % 100), 2);
        v /= 100;
    }
    if (count)
        end[-1] = static_cast<char>('0' + v);
}

} // namespace

char* write_shortest(char* p, float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    if (bits >> 31)
        *p++ = '-';
    const std::uint32_t fraction = bits & 0x7FFFFF;
    const std::uint32_t biased = (bits >> 23) & 0xFF;
    if (fraction == 0 && biased == 0) {
        *p = '0';
        return p + 1;
    }
    Decimal d = to_decimal(fraction, biased);
    while (d.digits % 10 == 0) {
        d.digits /= 10;
        ++d.exponent;
    }
    const int n = digit_count(d.digits);
    const int sci_exp = d.exponent + n - 1;
    // The shorter of the two forms, the fixed one on a tie; a float's exponent has two digits.
    const int sci_len = n + (n > 1 ? 1 : 0) + 4;
    const int fixed_len = d.exponent >= 0   ? n + d.exponent
                          : -d.exponent < n ? n + 1
                                            : 2 - d.exponent; // "0." and -exponent digits
    if (sci_len < fixed_len) {
        // The first digit, the point, the others.
        const std::uint32_t scale = kPow10Int[n - 1];
        p[0] = static_cast<char>('0' + d.digits / scale);
        p[1] = '.';
        put_digits(p + n + 1, d.digits % scale, n - 1);
        p += n > 1 ? n + 1 : 1;
        p[0] = 'e';
        p[1] = sci_exp < 0 ? '-' : '+';
        const int e = sci_exp < 0 ? -sci_exp : sci_exp;
        std::memcpy(p + 2, kPairs.data() + 2 * e, 2);
        return p + 4;
    }
    if (d.exponent >= 0) {
        // A whole number in the fixed form shows all its digits exactly, as std::to_chars
        // does; here it is below 10^14.
        const auto whole = static_cast<std::uint64_t>(v < 0 ? -v : v);
        return std::to_chars(p, p + kShortestFloatRoom, whole).ptr;
    }
    const int whole = n + d.exponent; // digits before the point
    if (whole > 0) {
        const std::uint32_t scale = kPow10Int[n - whole];
        put_digits(p + whole, d.digits / scale);
        p[whole] = '.';
        put_digits(p + n + 1, d.digits % scale, n - whole);
        return p + n + 1;
    }
    // "0.", at most three zeros (more and the scientific form is shorter), the digits.
    p[0] = '0';
    p[1] = '.';
    std::memset(p + 2, '0', static_cast<std::size_t>(-whole));
    put_digits(p + 2 - whole + n, d.digits);
    return p + 2 - d.exponent;
}

} // namespace korb::json
