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
    // Both candidates are computed and one is picked without a branch: which one it is
    // depends on the value's bits and would be mispredicted half the time.
    // One digit fewer, when just one of its two neighbours lies in the interval.
    const D sp = s / 10;
    const bool up_inside = lower <= 40 * sp;
    const bool wp_inside = 40 * sp + 40 <= upper;
    const bool shorter = (s >= 10) & (up_inside != wp_inside);
    // Else the digits of s or s + 1: the one inside the interval, or the nearer one.
    const bool u_inside = lower <= 4 * s;
    const bool w_inside = 4 * s + 4 <= upper;
    const D mid = 4 * s + 2;
    const bool round_up = (vb > mid) | ((vb == mid) & ((s & 1) != 0));
    const bool up = u_inside != w_inside ? w_inside : round_up;
    const D longer = s + D{up};
    const D fewer = sp + D{wp_inside};
    const D pick = D{0} - D{shorter}; // all ones for the shorter digits
    return {(fewer & pick) | (longer & ~pick), k + int{shorter}};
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

// The eight decimal digits of v < 10^8, leading zeros included, as the bytes 0..9 of a word in
// memory order (the first digit in the lowest byte): a few multiplications on all the digits
// at once in place of a chain of divisions.
inline std::uint64_t digit_bytes8(std::uint32_t v) {
    // abcd and efgh in 32-bit lanes, then ab cd ef gh in 16-bit ones, then one digit a byte.
    const std::uint64_t abcd_efgh = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);
    std::uint64_t pairs = ((abcd_efgh * 10486) >> 20) & 0x0000007F0000007Fu;
    pairs |= (abcd_efgh - pairs * 100) << 16;
    std::uint64_t digits = ((pairs * 103) >> 10) & 0x000F000F000F000Fu;
    digits |= (pairs - digits * 10) << 8;
    return digits;
}

constexpr std::uint64_t kAsciiZeros = 0x3030303030303030u;

// The digits of v as text in t, right-aligned to t + Width with '0' before them (Width 16: a
// float's, v < 10^10; 24: a double's, v < 10^18), and how many of them end the number as
// zeros (v > 0).
template <int Width> int put_digit_text(char* t, std::uint64_t v) {
    static_assert(Width == 16 || Width == 24);
    std::uint64_t w[3];
    int i = Width / 8 - 1;
    for (int k = i; k > 0; --k) {
        w[k] = digit_bytes8(static_cast<std::uint32_t>(v % 100000000u));
        v /= 100000000u;
    }
    // No more than two digits above the last eight (float) or sixteen (double).
    w[0] = ((v / 10) << 48) | ((v % 10) << 56);
    for (int k = 0; k < Width / 8; ++k) {
        const std::uint64_t text = w[k] | kAsciiZeros;
        std::memcpy(t + 8 * k, &text, 8);
    }
    // The last digit sits in the highest byte: zero bytes at the top are trailing zeros.
    int zeros = 0;
    while (w[i] == 0) {
        zeros += 8;
        --i;
    }
    return zeros + std::countl_zero(w[i]) / 8;
}

template <typename F, typename V> char* write(char* p, V v) {
    using Bits = typename F::Bits;
    constexpr bool kDouble = sizeof(Bits) == 8;
    // The digit text is copied in pieces of this size, past its end: hence the rooms.
    constexpr int kCopy = kDouble ? 24 : 16;
    constexpr int kWidth = kDouble ? 24 : 16;
    static_assert(1 + 17 + 1 + kCopy <= kShortestDoubleRoom &&
                  1 + 9 + 1 + 16 <= kShortestFloatRoom);
    const auto bits = std::bit_cast<Bits>(v);
    *p = '-';
    p += bits >> (sizeof(Bits) * 8 - 1); // without a branch: signs alternate
    const Bits fraction = bits & ((Bits{1} << F::kFractionBits) - 1);
    const int biased = static_cast<int>(bits >> F::kFractionBits) & F::kExponentMask;
    if (fraction == 0 && biased == 0) {
        *p = '0';
        return p + 1;
    }
    if constexpr (!kDouble) {
        // Whole numbers below 2^24 (counts, codes, whole seconds), their digits exact: the
        // integer, the shortest form unless five or more trailing zeros make the exponent
        // form shorter.
        const int e = biased - 127;
        if (static_cast<unsigned>(e) <= 23 && (bits << 9) << e == 0) {
            const std::uint32_t whole = (fraction | (1u << 23)) >> (23 - e);
            if (whole < 100) {
                std::memcpy(p, kPairs.data() + 2 * whole, 2);
                return whole < 10 ? (p[0] = p[1], p + 1) : p + 2;
            }
            if (whole % 100000 != 0)
                return std::to_chars(p, p + 8, whole).ptr;
        }
    }
    const auto d = to_decimal<F>(fraction, biased);
    char t[kWidth + kCopy];
    std::memset(t + kWidth, '0', kCopy); // copied past the digits, never kept
    const int zeros = put_digit_text<kWidth>(t, d.digits);
    const char* digits = t + kWidth - digit_count(d.digits);
    const int n = static_cast<int>(t + kWidth - digits) - zeros;
    const int exponent = d.exponent + zeros;
    const int sci_exp = exponent + n - 1;
    const int abs_exp = sci_exp < 0 ? -sci_exp : sci_exp;
    // The shorter of the two forms, the fixed one on a tie.
    const int sci_len = n + (n > 1 ? 1 : 0) + (abs_exp >= 100 ? 5 : 4);
    const int fixed_len = exponent >= 0   ? n + exponent
                          : -exponent < n ? n + 1
                                          : 2 - exponent; // "0." and -exponent digits
    if (sci_len < fixed_len) {
        // The first digit, the point, the others.
        p[0] = digits[0];
        p[1] = '.';
        std::memcpy(p + 2, digits + 1, kCopy);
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
    if (exponent >= 0)
        return put_whole<F>(p, bits);
    // Digits before the point, or "0." and at most three zeros (more and the scientific form
    // is shorter) before the digits: the zeros are in t already, before the digits. One path
    // for both, as numbers around 1 take either.
    const int whole = n + exponent;
    const int lead = whole > 0 ? 0 : 1 - whole;
    const int point = whole > 0 ? whole : 1;
    const char* text = digits - lead;
    std::memcpy(p, text, kCopy);
    p[point] = '.';
    std::memcpy(p + point + 1, text + point, kCopy);
    return p + n + lead + 1;
}

} // namespace

char* write_shortest(char* p, float v) {
    return write<Float32>(p, v);
}

char* write_shortest(char* p, double v) {
    return write<Float64>(p, v);
}

} // namespace korb::json
