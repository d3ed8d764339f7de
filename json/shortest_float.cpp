// Shortest round-trip digits with one multiplication: the upper bound of the values that round
// to the number is scaled by a power of ten chosen so that the interval is between 10^kappa and
// 10^(kappa+1) units wide; dividing it by 10^(kappa+1) gives the shortest digits when the
// remainder is below the interval's width (the lower bound's parity is needed only when the
// two are equal), and else the nearest digits one place longer follow from the remainder.
// Powers of two, whose lower neighbour is nearer, take the Schubfach method instead. The text
// is std::to_chars' (shortest form, fixed on a tie, whole numbers with all their digits),
// written without branches on the form from the first digit and words of eight digit bytes,
// stored past the end within the room. The rare cases are out of line.
#include "json/shortest_float.h"

#include "json/digit_pairs.h"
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

constexpr int kMinPow32 = -31, kMaxPow32 = 46;
// 10^k is exact in 64 bits for these k (5^27 < 2^64 <= 5^28).
constexpr bool exact_pow10_32(int k) {
    return k >= 0 && k <= 27;
}

// ceil(10^k * 2^(63 - floor_log2_pow10(k))): 10^k with its 64 leading bits, rounded up.
constexpr std::uint64_t scaled_pow10(int k) {
    const int shift = 63 - floor_log2_pow10(k);
    if (k >= 0) {
        // 10^k = 5^k * 2^k, and 5^46 fits 128 bits.
        u128 five = 1;
        for (int i = 0; i < k; ++i)
            five *= 5;
        const int s = shift + k;
        if (s >= 0)
            return static_cast<std::uint64_t>(five << s);
        const bool lost = (five & ((u128{1} << -s) - 1)) != 0;
        return static_cast<std::uint64_t>(five >> -s) + (lost ? 1 : 0);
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
    return q + (r != 0 ? 1 : 0);
}

constexpr auto kPow10For32 = [] {
    std::array<std::uint64_t, kMaxPow32 - kMinPow32 + 1> t{};
    for (int k = kMinPow32; k <= kMaxPow32; ++k)
        t[static_cast<std::size_t>(k - kMinPow32)] = scaled_pow10(k);
    return t;
}();
// The same rounding as the doubles' table, whose 64 high bits these are (rounded up).
static_assert(kPow10For32[0 - kMinPow32] == 0x8000000000000000u);
static_assert(kPow10For32[-1 - kMinPow32] == detail::kPow10Bits[-1 - detail::kPow10Min].hi + 1);
static_assert(kPow10For32[28 - kMinPow32] == detail::kPow10Bits[28 - detail::kPow10Min].hi + 1);
static_assert(kPow10For32[27 - kMinPow32] == detail::kPow10Bits[27 - detail::kPow10Min].hi);

// A product's integer part and whether its fraction is zero; a product's last integer bit.
template <typename D> struct Product {
    D integer;
    bool is_integer;
};
struct Parity {
    bool odd, is_integer;
};

struct Float32 {
    using Bits = std::uint32_t;
    using Digits = std::uint32_t;
    using Cache = std::uint64_t;
    static constexpr int kFractionBits = 23, kBias = 127 + 23, kExponentMask = 0xFF;
    static constexpr int kKappa = 1; // 10^kappa: the scaled interval's width, at least

    static constexpr Cache cache(int k) {
        return kPow10For32[static_cast<std::size_t>(k - kMinPow32)];
    }
    // u * cache / 2^64: u has 32 bits, so the 64x64 product's high word is the integer part.
    static Product<Digits> mul(Digits u, Cache c) {
        const u128 p = static_cast<u128>(c) * u;
        return {static_cast<Digits>(p >> 64), static_cast<std::uint32_t>(p >> 32) == 0};
    }
    // The interval's width, cache / 2^(63 - beta).
    static constexpr std::uint32_t delta(Cache c, int beta) {
        return static_cast<std::uint32_t>(c >> (63 - beta));
    }
    // Of two_f * cache / 2^(64 - beta): the low 64 bits of the product hold all that matters.
    static Parity parity(Digits two_f, Cache c, int beta) {
        const std::uint64_t r = two_f * c;
        return {((r >> (64 - beta)) & 1) != 0, static_cast<std::uint32_t>(r >> (32 - beta)) == 0};
    }

    // The high bits of g * cp / 2^32, g = floor(10^k 2^...) + 1 (the Schubfach rounding), the
    // lost bits kept as an odd last bit.
    static Digits round_to_odd(int k, std::uint32_t cp) {
        const std::uint64_t g = cache(k) + (exact_pow10_32(k) ? 1 : 0);
        const u128 p = static_cast<u128>(g) * cp;
        const auto hi = static_cast<std::uint32_t>(p >> 64);
        const auto mid = static_cast<std::uint32_t>(p >> 32);
        return hi | (mid > 1 ? 1u : 0u);
    }
};

struct Float64 {
    using Bits = std::uint64_t;
    using Digits = std::uint64_t;
    using Cache = detail::Pow10Bits;
    static constexpr int kFractionBits = 52, kBias = 1023 + 52, kExponentMask = 0x7FF;
    static constexpr int kKappa = 2;

    static Cache cache(int k) {
        return detail::kPow10Bits[static_cast<std::size_t>(k - detail::kPow10Min)];
    }
    // The high 128 bits of the 192-bit u * cache: its high word is the integer part.
    static Product<Digits> mul(Digits u, Cache c) {
        const u128 r = static_cast<u128>(u) * c.hi + ((static_cast<u128>(u) * c.lo) >> 64);
        return {static_cast<Digits>(r >> 64), static_cast<std::uint64_t>(r) == 0};
    }
    static std::uint32_t delta(Cache c, int beta) {
        return static_cast<std::uint32_t>(c.hi >> (63 - beta));
    }
    // The low 128 bits of the 192-bit two_f * cache.
    static Parity parity(Digits two_f, Cache c, int beta) {
        const std::uint64_t high =
            two_f * c.hi + static_cast<std::uint64_t>((static_cast<u128>(two_f) * c.lo) >> 64);
        const std::uint64_t low = two_f * c.lo;
        return {((high >> (64 - beta)) & 1) != 0, ((high << beta) | (low >> (64 - beta))) == 0};
    }

    static Digits round_to_odd(int k, std::uint64_t cp) {
        const Cache c = cache(k);
        const u128 g =
            ((static_cast<u128>(c.hi) << 64) | c.lo) + (k >= 0 && k <= 55 ? 1 : 0); // floor + 1
        const u128 x = static_cast<u128>(static_cast<std::uint64_t>(g)) * cp;
        const u128 y = static_cast<u128>(static_cast<std::uint64_t>(g >> 64)) * cp + (x >> 64);
        const auto hi = static_cast<std::uint64_t>(y >> 64);
        const auto mid = static_cast<std::uint64_t>(y);
        return hi | (mid > 1 ? 1u : 0u);
    }
};

// The power of ten that scales a number of binary exponent e, 10^-minus_k, with the shift
// beta that goes with it and the interval's width delta after scaling.
template <typename Cache> struct Scale {
    Cache cache;
    std::uint32_t delta;
    std::int16_t beta, minus_k;
};

template <typename F> constexpr Scale<typename F::Cache> scale_for(int e) {
    const int minus_k = floor_log10_pow2(e, false) - F::kKappa;
    const auto cache = F::cache(-minus_k);
    const int beta = e + floor_log2_pow10(-minus_k);
    return {cache, F::delta(cache, beta), static_cast<std::int16_t>(beta),
            static_cast<std::int16_t>(minus_k)};
}

// A float's, by its biased exponent: one load in place of a chain of multiplications.
constexpr auto kFloatScales = [] {
    std::array<Scale<std::uint64_t>, 255> t{};
    for (int biased = 0; biased < 255; ++biased)
        t[static_cast<std::size_t>(biased)] =
            scale_for<Float32>(biased == 0 ? 1 - Float32::kBias : biased - Float32::kBias);
    return t;
}();

Scale<std::uint64_t> scale(Float32, int biased) {
    return kFloatScales[static_cast<std::size_t>(biased)];
}
Scale<detail::Pow10Bits> scale(Float64, int biased) {
    return scale_for<Float64>(biased == 0 ? 1 - Float64::kBias : biased - Float64::kBias);
}

template <typename D> struct Decimal {
    D digits;
    int exponent; // value = digits * 10^exponent
};

// The shortest digits of a positive finite number whose neighbours are equally far, the
// nearest of them (the even one on a tie) when several are that short; trailing zeros kept.
template <typename F>
[[gnu::noinline]] Decimal<typename F::Digits> nearest_shortest_all_rules(typename F::Bits fraction,
                                                                         int biased) {
    using D = typename F::Digits;
    constexpr std::uint32_t kBig = F::kKappa == 1 ? 100 : 1000, kSmall = kBig / 10;
    const D fc = fraction | (D{biased != 0} << F::kFractionBits);
    // Round half to even reads back the interval's ends when fc is even.
    const bool even = (fc & 1) == 0;
    const auto [cache, delta, beta, minus_k] = scale(F{}, biased);
    const D two_fc = fc << 1;
    // The upper bound (fc + 1/2) * 2^e * 10^-minus_k.
    const Product<D> z = F::mul(static_cast<D>((two_fc | 1) << beta), cache);
    D s = z.integer / kBig;
    auto r = static_cast<std::uint32_t>(z.integer - kBig * s);
    const bool below = r < delta;
    // The upper bound itself is a candidate only if it belongs to the interval.
    bool shortest = below && (r != 0 || !z.is_integer || even);
    if (r == delta) {
        // s * kBig is the lower bound's integer part: is it inside the interval?
        const Parity x = F::parity(two_fc - 1, cache, beta);
        shortest = x.odd | (x.is_integer & even);
    }
    // The upper bound excluded: the digits below it, one divisor further from it.
    const bool excluded = below & !shortest;
    s -= D{excluded};
    r += (kBig - r) & (0u - std::uint32_t{excluded});
    // Else one digit longer: the nearest to the value, from its distance to the upper bound.
    const std::uint32_t dist = r - delta / 2 + kSmall / 2;
    D longer = s * 10 + dist / kSmall;
    if (dist % kSmall == 0) {
        // The estimate can be one too high, or the value sits half way: the value's own
        // product decides.
        const bool approx_y_odd = ((dist ^ (kSmall / 2)) & 1) != 0;
        const Parity y = F::parity(two_fc, cache, beta);
        longer -= static_cast<D>((y.odd != approx_y_odd) | (((longer & 1) != 0) & y.is_integer));
    }
    return shortest ? Decimal<D>{s, minus_k + F::kKappa + 1}
                    : Decimal<D>{longer, minus_k + F::kKappa};
}

// The same on the common path: the remainder not equal to the width and, if 0, the upper bound
// not exactly a multiple, or the rules above out of line. Both outcomes are computed and one
// is picked without a branch: which one it is depends on the value's low bits and would be
// mispredicted half the time.
template <typename F>
[[gnu::always_inline]] inline Decimal<typename F::Digits>
nearest_shortest(typename F::Bits fraction, int biased) {
    using D = typename F::Digits;
    constexpr std::uint32_t kBig = F::kKappa == 1 ? 100 : 1000, kSmall = kBig / 10;
    const auto [cache, delta, beta, minus_k] = scale(F{}, biased);
    const D two_fc = (fraction | (D{biased != 0} << F::kFractionBits)) << 1;
    const Product<D> z = F::mul(static_cast<D>((two_fc | 1) << beta), cache);
    const D s = z.integer / kBig;
    const auto r = static_cast<std::uint32_t>(z.integer - kBig * s);
    // Bitwise & and | on the conditions: && and || would be compiled to branches.
    if ((r == delta) | ((r == 0) & z.is_integer)) [[unlikely]]
        return nearest_shortest_all_rules<F>(fraction, biased);
    const bool shortest = r < delta;
    // s * 10 + dist / kSmall of the rules above, from z at once: s * kBig is a multiple of
    // kSmall, and even.
    const D dist = z.integer - delta / 2 + kSmall / 2;
    D longer = dist / kSmall;
    if (dist % kSmall == 0) [[unlikely]] {
        const bool approx_y_odd = ((dist ^ (kSmall / 2)) & 1) != 0;
        const Parity y = F::parity(two_fc, cache, beta);
        longer -= static_cast<D>((y.odd != approx_y_odd) | (((longer & 1) != 0) & y.is_integer));
    }
    const D pick = D{0} - D{shortest}; // all ones for the shorter digits
    return {(s & pick) | (longer & ~pick), minus_k + F::kKappa + int{shortest}};
}

// Out of line, as are the other rare paths: the common one keeps fewer registers.
template <typename D> [[gnu::noinline]] Decimal<D> without_trailing_zeros(Decimal<D> d) {
    while (d.digits % 10 == 0) {
        d.digits /= 10;
        ++d.exponent;
    }
    return d;
}

// The shortest digits of a power of two (fraction 0 above the smallest normal exponent), the
// nearest of them, by the Schubfach method: the bounds of the values that round to the number,
// scaled by the leading bits of a power of ten, tell at once whether a digit can be dropped.
// Trailing zeros removed.
template <typename F>
[[gnu::noinline]] Decimal<typename F::Digits> power_of_two_shortest(int biased) {
    using D = typename F::Digits;
    const D c = D{1} << F::kFractionBits;
    const int q = biased - F::kBias;
    // Below a power of two the next number down is half as far.
    const D cbl = 4 * c - 1;
    const D cb = 4 * c;
    const D cbr = 4 * c + 2;
    const int k = floor_log10_pow2(q, true);
    const int h = q + floor_log2_pow10(-k) + 1;
    const D vbl = F::round_to_odd(-k, cbl << h);
    const D vb = F::round_to_odd(-k, cb << h);
    const D vbr = F::round_to_odd(-k, cbr << h);
    const D lower = vbl; // c is even: the bounds belong to the interval
    const D upper = vbr;
    const D s = vb / 4;
    Decimal<D> d;
    const D sp = s / 10;
    const bool up_inside = lower <= 40 * sp;
    const bool wp_inside = 40 * sp + 40 <= upper;
    if (s >= 10 && up_inside != wp_inside) {
        d = {sp + D{wp_inside}, k + 1};
    } else {
        // The digits of s or s + 1: the one inside the interval, or the nearer one.
        const bool u_inside = lower <= 4 * s;
        const bool w_inside = 4 * s + 4 <= upper;
        const D mid = 4 * s + 2;
        const bool round_up = (vb > mid) || (vb == mid && (s & 1) != 0);
        d = {s + D{u_inside != w_inside ? w_inside : round_up}, k};
    }
    return without_trailing_zeros(d);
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

// Digits of v > 0: the bit width gives the count or one more.
int digit_count(std::uint64_t v) {
    const int approx = (static_cast<int>(std::bit_width(v)) * 1233) >> 12;
    return approx + (v >= kPow10Int[static_cast<std::size_t>(approx)] ? 1 : 0);
}

// Digits of v > 0 below 2^32: v plus a constant by its bit width carries into bit 32 once
// for each power of ten it reaches. One bit scan and a load: the multiplication and compare
// of digit_count would lengthen the float's chain from digits to text.
constexpr auto kDigitCountSteps = [] {
    std::array<std::uint64_t, 32> t{};
    for (int i = 0; i < 32; ++i) {
        int digits = 1;
        std::uint64_t ten = 10;
        while (ten <= (std::uint64_t{1} << i)) {
            ++digits;
            ten *= 10;
        }
        // 10^10 is past 2^32: all such v have ten digits.
        t[static_cast<std::size_t>(i)] =
            (std::uint64_t(digits + 1) << 32) - (ten < (1ull << 32) ? ten : (1ull << 32));
    }
    return t;
}();

inline int digit_count32(std::uint32_t v) {
    const int log2 = std::bit_width(v | 1) - 1;
    return static_cast<int>((v + kDigitCountSteps[static_cast<std::size_t>(log2)]) >> 32);
}

// Exactly `count` digits of v, leading zeros included, ending at end.
template <typename D> void put_digits(char* end, D v, int count) {
    for (; count >= 2; count -= 2) {
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * (v % 100), 2);
        v /= 100;
    }
    if (count)
        end[-1] = static_cast<char>('0' + v);
}

// A whole number in the fixed form shows all its digits exactly, as std::to_chars does: the
// fraction shifted by the binary exponent. Below 10^22 here, so 128 bits hold it.
template <typename F> [[gnu::noinline]] char* put_whole(char* p, typename F::Bits bits) {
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
// at once in place of a chain of divisions. Each step splits the lanes in two by a quotient q
// and adds q * (lane unit - divisor), in place of subtracting q * divisor and shifting q up;
// that leaves the digits last first, hence the byte swap. v may have a ninth digit, `above`
// (v / 10^8): the first step drops it.
inline std::uint64_t digit_bytes8(std::uint32_t v, std::uint32_t above = 0) {
    // efgh and abcd in 32-bit lanes, then gh ef cd ab in 16-bit ones, then one digit a byte.
    std::uint64_t x = v + std::uint64_t{v / 10000} * ((1ull << 32) - 10000) -
                      (std::uint64_t{above} * 10000 << 32);
    x += (((x * 10486) >> 20) & 0x0000007F0000007Fu) * ((1u << 16) - 100);
    x += (((x * 103) >> 10) & 0x000F000F000F000Fu) * ((1u << 8) - 10);
    return __builtin_bswap64(x);
}

constexpr std::uint64_t kAsciiZeros = 0x3030303030303030u;
constexpr std::uint64_t kZeroPoint = 0x303030303030'2E30u; // "0.000000"

inline void store8(char* p, std::uint64_t v) {
    std::memcpy(p, &v, 8);
}

// The exponent of the scientific form, "e-45" to "e+38", as four bytes in memory order.
constexpr auto kFloatExponents = [] {
    std::array<std::uint32_t, 45 + 38 + 1> t{};
    for (int e = -45; e <= 38; ++e) {
        const int a = e < 0 ? -e : e;
        const std::uint32_t sign = e < 0 ? '-' : '+';
        t[static_cast<std::size_t>(e + 45)] = 'e' | sign << 8 |
                                              static_cast<std::uint32_t>('0' + a / 10) << 16 |
                                              static_cast<std::uint32_t>('0' + a % 10) << 24;
    }
    return t;
}();

// The text of a float's digits (below 10^9, the most its shortest digits have; trailing zeros
// only if kTrailingZeros): the length, the form and the end follow from the digit count,
// before the digit bytes are done. The digits are stored as the first and a word of eight, and
// stored again one further after the point, rather than moved.
template <bool kTrailingZeros>
[[gnu::always_inline]] inline char* put_float_digits(char* p, Decimal<std::uint32_t> d, int biased,
                                                     std::uint32_t bits) {
    // The furthest byte written: the last of the digits after "0.000", p + 13 (after a sign).
    static_assert(1 + 14 <= kShortestFloatRoom);
    // Offsets as pointer-sized integers: no sign extensions before each address.
    using Offset = std::ptrdiff_t;
    const int count = digit_count32(d.digits);
    const Offset e = d.exponent + count - 1; // of the first digit
    // Scaled to nine digits: the first, then a word of eight with zeros after the last.
    const auto v =
        static_cast<std::uint32_t>(d.digits * kPow10Int[static_cast<std::size_t>(9 - count)]);
    const std::uint32_t first = v / 100000000;
    const char lead = static_cast<char>(first | '0');
    std::uint64_t rest = digit_bytes8(v, first);
    // With trailing zeros the digits end at the zero bytes at the top of the word (all 8 of 0:
    // the first digit alone).
    const Offset n = kTrailingZeros ? 9 - std::countl_zero(rest) / 8 : count;
    rest |= kAsciiZeros;
    // The fixed form is no longer than the scientific one from 0.001 (0.0001 with two or more
    // digits) up to four zeros after the digits (five with two or more digits).
    const Offset two = n > 1 ? 1 : 0;
    if (static_cast<unsigned>(e + 3 + two) <= static_cast<unsigned>(n + 6 + 2 * two)) {
        if (e >= n - 1) {
            // A whole number: its digits are these, zeros after them, while the number is
            // below 2^24; above, they are the exact value's.
            if (biased > Float32::kBias) [[unlikely]]
                return put_whole<Float32>(p, bits);
            p[0] = lead;
            store8(p + 1, rest);
            return p + e + 1;
        }
        // The point after e + 1 digits, or "0." and -e - 1 zeros before all of them: one
        // path for both without a branch, as numbers around 1 take either. "0.000000", the
        // digits over it from p (or from after the zeros), the point, then the digits from the
        // point on again one further: the word shifted down by e bytes (below 1 the same
        // bytes again, at |e| + 2 = e + 2 + 2 * pad).
        const Offset below = e >> 63; // all ones below 1
        const Offset pad = -e & below;
        store8(p, kZeroPoint);
        char* digits = p + ((1 - e) & below);
        digits[0] = lead;
        store8(digits + 1, rest);
        const Offset point = e + 1 + pad;
        p[point] = '.';
        store8(p + 2 + e + 2 * pad, rest >> (8 * point - 8)); // the zero bytes: past the end
        return p + n + 1 + pad;
    }
    // The first digit, the point, the others, then the exponent.
    p[0] = lead;
    p[1] = '.';
    store8(p + 2, rest);
    p += n + two;
    std::memcpy(p, &kFloatExponents[static_cast<std::size_t>(e + 45)], 4);
    return p + 4;
}

[[gnu::noinline]] char* put_float_with_zeros(char* p, Decimal<std::uint32_t> d, int biased,
                                             std::uint32_t bits) {
    return put_float_digits<true>(p, d, biased, bits);
}

// Trailing zeros come only from the shorter digits (few of a capture's floats, once its whole
// numbers are written as integers; few of random ones): out of line, so that on the common
// path the length, the form and the end follow from the digit count alone, before the digits.
[[gnu::always_inline]] inline char* put_float(char* p, Decimal<std::uint32_t> d, int biased,
                                              std::uint32_t bits) {
    if (d.digits % 10 == 0) [[unlikely]]
        return put_float_with_zeros(p, d, biased, bits);
    return put_float_digits<false>(p, d, biased, bits);
}

// Zero and the powers of two, out of line: a tail call keeps the common path free of saved
// registers.
[[gnu::noinline]] char* write_float_special(char* p, std::uint32_t bits) {
    const int biased = static_cast<int>(bits >> 23) & 0xFF;
    if (biased == 0) {
        *p = '0';
        return p + 1;
    }
    const Decimal<std::uint32_t> d =
        biased > 1 ? power_of_two_shortest<Float32>(biased) : nearest_shortest<Float32>(0, biased);
    return put_float(p, d, biased, bits);
}

// A whole number below 2^24 (a count or a time of week, a quarter of a capture's floats): its
// shortest digits are all of its own, as no other number of its digits, or fewer, is nearer
// than the neighbours, and its text is the integer's unless five or more trailing zeros make
// the scientific form shorter (or as short, for one digit and four). Eight digit bytes less
// the leading zeros, with the end known from the digit count alone.
[[gnu::always_inline]] inline char* put_small_whole(char* p, std::uint32_t i) {
    const int count = digit_count32(i);
    store8(p, (digit_bytes8(i) | kAsciiZeros) >> (64 - 8 * count));
    return p + count;
}

char* write_float(char* p, float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    *p = '-';
    p += bits >> 31; // without a branch: signs alternate
    const std::uint32_t fraction = bits & ((1u << 23) - 1);
    const int biased = static_cast<int>(bits >> 23) & 0xFF;
    if (fraction == 0) [[unlikely]]
        return write_float_special(p, bits);
    // The fraction bits below the point, when the point is inside the fraction (from 1 up).
    const std::uint32_t below_point = static_cast<std::uint32_t>(Float32::kBias - biased);
    const std::uint32_t whole = (fraction | (1u << 23)) >> (below_point & 31);
    if ((below_point < 24) & ((fraction & ((1u << (below_point & 31)) - 1)) == 0)) {
        if (whole % 100000 != 0)
            return put_small_whole(p, whole);
    }
    return put_float(p, nearest_shortest<Float32>(fraction, biased), biased, bits);
}

// The text of a double's digits (below 10^17, no trailing zeros), as put_float's: scaled to
// seventeen digits, the first and two words of eight.
[[gnu::always_inline]] inline char* put_double_digits(char* p, Decimal<std::uint64_t> d, int biased,
                                                      std::uint64_t bits) {
    // The furthest byte written: the whole number's digits put_whole writes with 24 bytes of
    // room (22 at most), or the digits after 16 before the point, p + 24 (after a sign).
    static_assert(1 + 25 <= kShortestDoubleRoom);
    const int n = digit_count(d.digits);
    const int e = d.exponent + n - 1; // of the first digit
    const std::uint64_t v = d.digits * kPow10Int[static_cast<std::size_t>(17 - n)];
    const std::uint64_t high = v / 100000000; // nine digits
    const auto first = static_cast<std::uint32_t>(high / 100000000);
    const char lead = static_cast<char>(first | '0');
    const std::uint64_t w1 = digit_bytes8(static_cast<std::uint32_t>(high), first) | kAsciiZeros;
    const std::uint64_t w2 =
        digit_bytes8(static_cast<std::uint32_t>(v - high * 100000000)) | kAsciiZeros;
    const int two = n > 1 ? 1 : 0;
    if (static_cast<unsigned>(e + 3 + two) <= static_cast<unsigned>(n + 6 + 2 * two)) {
        if (e >= n - 1) {
            // Whole numbers below 2^53 show these digits, above it the exact value's.
            if (biased > Float64::kBias) [[unlikely]]
                return put_whole<Float64>(p, bits);
            p[0] = lead;
            store8(p + 1, w1);
            store8(p + 9, w2);
            return p + e + 1;
        }
        if (e < 8) {
            // As put_float's: "0.000000", the digits over it from p or from after the zeros,
            // the point, then the digits after it again one further (below 1 the same bytes
            // again): the first word shifted down by e bytes (e + 2 is |e| + 2 below 1),
            // the second one at p + 10, one byte on.
            const int below = e >> 31; // all ones below 1
            const int pad = -e & below;
            store8(p, kZeroPoint);
            char* digits = p + ((1 - e) & below);
            digits[0] = lead;
            store8(digits + 1, w1);
            store8(digits + 9, w2);
            const int point = e + 1 + pad;
            p[point] = '.';
            store8(p + 2 + e + 2 * pad, w1 >> (8 * point - 8)); // the zero bytes: under w2
            store8(p + 10 + pad, w2);
            return p + n + 1 + pad;
        }
        // Nine or more digits before the point: the second word shifted.
        p[0] = lead;
        store8(p + 1, w1);
        store8(p + 9, w2);
        p[e + 1] = '.';
        store8(p + e + 2, w2 >> (8 * e - 64));
        return p + n + 1;
    }
    // The first digit, the point, the others, then the exponent.
    p[0] = lead;
    p[1] = '.';
    store8(p + 2, w1);
    store8(p + 10, w2);
    p += n + two;
    p[0] = 'e';
    p[1] = e < 0 ? '-' : '+';
    const int abs_exp = e < 0 ? -e : e;
    if (abs_exp >= 100) {
        p[2] = static_cast<char>('0' + abs_exp / 100);
        std::memcpy(p + 3, kDigitPairs + 2 * (abs_exp % 100), 2);
        return p + 5;
    }
    std::memcpy(p + 2, kDigitPairs + 2 * abs_exp, 2);
    return p + 4;
}

[[gnu::noinline]] char* put_double_trimmed(char* p, Decimal<std::uint64_t> d, int biased,
                                           std::uint64_t bits) {
    return put_double_digits(p, without_trailing_zeros(d), biased, bits);
}

[[gnu::noinline]] char* write_double_special(char* p, std::uint64_t bits) {
    const int biased = static_cast<int>(bits >> 52) & 0x7FF;
    if (biased == 0) {
        *p = '0';
        return p + 1;
    }
    const Decimal<std::uint64_t> d =
        biased > 1 ? power_of_two_shortest<Float64>(biased) : nearest_shortest<Float64>(0, biased);
    return put_double_trimmed(p, d, biased, bits);
}

char* write_double(char* p, double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    *p = '-';
    p += bits >> 63; // without a branch: signs alternate
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const int biased = static_cast<int>(bits >> 52) & 0x7FF;
    if (fraction == 0) [[unlikely]]
        return write_double_special(p, bits);
    const Decimal<std::uint64_t> d = nearest_shortest<Float64>(fraction, biased);
    if (d.digits % 10 == 0) [[unlikely]]
        return put_double_trimmed(p, d, biased, bits);
    return put_double_digits(p, d, biased, bits);
}

} // namespace

char* write_shortest(char* p, float v) {
    return write_float(p, v);
}

char* write_shortest(char* p, double v) {
    return write_double(p, v);
}

} // namespace korb::json
