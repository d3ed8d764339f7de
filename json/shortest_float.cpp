// Shortest round-trip digits by the Schubfach method: the bounds of the values that round to
// the number, scaled by the leading bits of a power of ten, tell at once whether a digit can
// be dropped; then std::to_chars' choice between the fixed and the scientific form.
#include "json/shortest_float.h"

#include "json/pow10_table.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace korb::json {
namespace {

__extension__ using u128 = unsigned __int128;

// floor(e * log2(10)) and floor(q * log10(2)) (of 3/4 * 2^q when three_quarters), exact over
// the exponents of a double (scripts/gen-pow10-table checks them).
constexpr int floor_log2_pow10(int e) {
    return (e * 1741647) >> 19;
}
constexpr int floor_log10_pow2(int q, bool three_quarters) {
    return (q * 1262611 - (three_quarters ? 524031 : 0)) >> 22;
}

// ---- floats: 64 leading bits of the powers of ten, computed here --------------------------

constexpr int kMinPow32 = -31, kMaxPow32 = 45;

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

constexpr auto kPow10For32 = [] {
    std::array<std::uint64_t, kMaxPow32 - kMinPow32 + 1> t{};
    for (int k = kMinPow32; k <= kMaxPow32; ++k)
        t[static_cast<std::size_t>(k - kMinPow32)] = scaled_pow10(k);
    return t;
}();
// The same rounding as the doubles' table, whose 64 high bits these are (rounded up).
static_assert(kPow10For32[0 - kMinPow32] == 0x8000000000000001u);
static_assert(kPow10For32[1 - kMinPow32] == detail::kPow10Bits[1 - detail::kPow10Min].hi + 1);

struct Float32 {
    using Bits = std::uint32_t;
    using Digits = std::uint32_t;
    static constexpr int kFractionBits = 23, kBias = 127 + 23, kExponentMask = 0xFF;

    // The high bits of g * cp / 2^32, the lost bits kept as an odd last bit.
    static Digits round_to_odd(int minus_k, std::uint32_t cp) {
        const std::uint64_t g = kPow10For32[static_cast<std::size_t>(minus_k - kMinPow32)];
        const u128 p = static_cast<u128>(g) * cp;
        const auto hi = static_cast<std::uint32_t>(p >> 64);
        const auto mid = static_cast<std::uint32_t>(p >> 32);
        return hi | (mid > 1 ? 1u : 0u);
    }
};

struct Float64 {
    using Bits = std::uint64_t;
    using Digits = std::uint64_t;
    static constexpr int kFractionBits = 52, kBias = 1023 + 52, kExponentMask = 0x7FF;

    // The high bits of g * cp / 2^128, the lost bits kept as an odd last bit.
    static Digits round_to_odd(int minus_k, std::uint64_t cp) {
        const detail::Pow10Bits& g =
            detail::kPow10Bits[static_cast<std::size_t>(minus_k - detail::kPow10Min)];
        const u128 x = static_cast<u128>(g.lo) * cp;
        const u128 y = static_cast<u128>(g.hi) * cp + (x >> 64);
        const auto hi = static_cast<std::uint64_t>(y >> 64);
        const auto mid = static_cast<std::uint64_t>(y);
        return hi | (mid > 1 ? 1u : 0u);
    }
};

template <typename D> struct Decimal {
    D digits;
    int exponent; // value = digits * 10^exponent
};

// The shortest digits of a positive finite number, the closest of them when several are.
template <typename F>
Decimal<typename F::Digits> to_decimal(typename F::Bits fraction, int biased) {
    using D = typename F::Digits;
    D c;
    int q;
    if (biased != 0) {
        c = fraction | (D{1} << F::kFractionBits);
        q = biased - F::kBias;
    } else {
        c = fraction;
        q = 1 - F::kBias;
    }
    const bool even = (c & 1) == 0;
    // Below a power of two the next number down is half as far.
    const bool closer_below = fraction == 0 && biased > 1;
    const D cbl = 4 * c - 2 + (closer_below ? 1 : 0);
    const D cb = 4 * c;
    const D cbr = 4 * c + 2;
    const int k = floor_log10_pow2(q, closer_below);
    const int h = q + floor_log2_pow10(-k) + 1;
    const D vbl = F::round_to_odd(-k, cbl << h);
    const D vb = F::round_to_odd(-k, cb << h);
    const D vbr = F::round_to_odd(-k, cbr << h);
    const D lower = vbl + (even ? 0 : 1);
    const D upper = vbr - (even ? 0 : 1);
    const D s = vb / 4;
    if (s >= 10) {
        // One digit fewer, when just one of its two neighbours lies in the interval.
        const D sp = s / 10;
        const bool up_inside = lower <= 40 * sp;
        const bool wp_inside = 40 * sp + 40 <= upper;
        if (up_inside != wp_inside)
            return {sp + (wp_inside ? 1u : 0u), k + 1};
    }
    const bool u_inside = lower <= 4 * s;
    const bool w_inside = 4 * s + 4 <= upper;
    if (u_inside != w_inside)
        return {s + (w_inside ? 1u : 0u), k};
    const D mid = 4 * s + 2;
    const bool round_up = vb > mid || (vb == mid && (s & 1) != 0);
    return {s + (round_up ? 1u : 0u), k};
}

// ---- the text --------------------------------------------------------------------------------

constexpr auto kPow10Int = [] {
    std::array<std::uint64_t, 20> t{};
    std::uint64_t p = 1;
    for (auto& e : t) {
        e = p;
        p *= 10;
    }
    return t;
}();

// Digits of v: the bit width gives the count or one more.
int digit_count(std::uint64_t v) {
    const int approx = (static_cast<int>(std::bit_width(v)) * 1233) >> 12;
    return approx + (v >= kPow10Int[static_cast<std::size_t>(approx)] ? 1 : 0);
}

constexpr auto kPairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

// Exactly `count` digits of v, leading zeros included, ending at end.
template <typename D> void put_digits(char* end, D v, int count) {
    for (; count >= 2; count -= 2) {
        end -= 2;
        std::memcpy(end, kPairs.data() + 2 * (v % 100), 2);
        v /= 100;
    }
    if (count)
        end[-1] = static_cast<char>('0' + v);
}

// A whole number in the fixed form shows all its digits exactly, as std::to_chars does: the
// fraction shifted by the binary exponent. Below 10^22 here, so 128 bits hold it.
template <typename F> char* put_whole(char* p, typename F::Bits bits) {
    const int biased = static_cast<int>(bits >> F::kFractionBits) & F::kExponentMask;
    const u128 m = (bits & ((typename F::Bits{1} << F::kFractionBits) - 1)) |
                   (typename F::Bits{1} << F::kFractionBits);
    const int e = biased - F::kBias;
    const u128 v = e >= 0 ? m << e : m >> -e;
    if (v >> 64 == 0)
        return std::to_chars(p, p + 24, static_cast<std::uint64_t>(v)).ptr;
    const u128 low = v % kPow10Int[19];
    p = std::to_chars(p, p + 24, static_cast<std::uint64_t>(v / kPow10Int[19])).ptr;
    put_digits(p + 19, static_cast<std::uint64_t>(low), 19);
    return p + 19;
}

template <typename F, typename V> char* write(char* p, V v) {
    using Bits = typename F::Bits;
    const auto bits = std::bit_cast<Bits>(v);
    if (bits >> (sizeof(Bits) * 8 - 1))
        *p++ = '-';
    const Bits fraction = bits & ((Bits{1} << F::kFractionBits) - 1);
    const int biased = static_cast<int>(bits >> F::kFractionBits) & F::kExponentMask;
    if (fraction == 0 && biased == 0) {
        *p = '0';
        return p + 1;
    }
    auto d = to_decimal<F>(fraction, biased);
    while (d.digits % 10 == 0) {
        d.digits /= 10;
        ++d.exponent;
    }
    const int n = digit_count(d.digits);
    const int sci_exp = d.exponent + n - 1;
    const int abs_exp = sci_exp < 0 ? -sci_exp : sci_exp;
    // The shorter of the two forms, the fixed one on a tie.
    const int sci_len = n + (n > 1 ? 1 : 0) + (abs_exp >= 100 ? 5 : 4);
    const int fixed_len = d.exponent >= 0   ? n + d.exponent
                          : -d.exponent < n ? n + 1
                                            : 2 - d.exponent; // "0." and -exponent digits
    if (sci_len < fixed_len) {
        // The first digit, the point, the others.
        const auto scale =
            static_cast<typename F::Digits>(kPow10Int[static_cast<std::size_t>(n - 1)]);
        p[0] = static_cast<char>('0' + d.digits / scale);
        p[1] = '.';
        put_digits(p + n + 1, d.digits % scale, n - 1);
        p += n > 1 ? n + 1 : 1;
        p[0] = 'e';
        p[1] = sci_exp < 0 ? '-' : '+';
        if (abs_exp >= 100) {
            p[2] = static_cast<char>('0' + abs_exp / 100);
            std::memcpy(p + 3, kPairs.data() + 2 * (abs_exp % 100), 2);
            return p + 5;
        }
        std::memcpy(p + 2, kPairs.data() + 2 * abs_exp, 2);
        return p + 4;
    }
    if (d.exponent >= 0)
        return put_whole<F>(p, bits);
    const int whole = n + d.exponent; // digits before the point
    if (whole > 0) {
        const auto scale =
            static_cast<typename F::Digits>(kPow10Int[static_cast<std::size_t>(n - whole)]);
        put_digits(p + whole, d.digits / scale, whole);
        p[whole] = '.';
        put_digits(p + n + 1, d.digits % scale, n - whole);
        return p + n + 1;
    }
    // "0.", at most three zeros (more and the scientific form is shorter), the digits.
    p[0] = '0';
    p[1] = '.';
    std::memset(p + 2, '0', static_cast<std::size_t>(-whole));
    put_digits(p + 2 - whole + n, d.digits, n);
    return p + 2 - d.exponent;
}

} // namespace

char* write_shortest(char* p, float v) {
    return write<Float32>(p, v);
}

char* write_shortest(char* p, double v) {
    return write<Float64>(p, v);
}

} // namespace korb::json
