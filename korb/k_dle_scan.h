// The search for the next DLE that the span parsers' inner loops run on: sixteen bytes a step
// where SSE2 is there (every x86-64), else eight in a 64-bit word. Packets are short (a few
// dozen bytes), so a library call per run would cost more than the scan itself, and a wide
// first step ends most runs without a second one.
#pragma once

#include "k_struct.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korb::dle_scan {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ull;
inline constexpr std::uint64_t kDles = kOnes * DLE;
inline constexpr bool kWordScan = std::endian::native == std::endian::little;

// Non-zero when a byte of x is a DLE; its lowest set bit is the high bit of the first one.
inline std::uint64_t dle_bits(std::uint64_t x) {
    const std::uint64_t t = x ^ kDles;
    return (t - kOnes) & ~t & kHighs;
}

// 32 bytes of 0xFF, then 32 of zero: sixteen bytes read from 32 - k keep the first k.
inline constexpr std::array<std::uint8_t, 64> kKeepMasks = [] {
    std::array<std::uint8_t, 64> t{};
    for (std::size_t j = 0; j < 32; ++j)
        t[j] = 0xFF;
    return t;
}();

// Index of the first DLE in src[0, n), or n.
[[gnu::always_inline]] inline std::size_t find_dle(const std::uint8_t* src, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i dles = _mm_set1_epi8(static_cast<char>(DLE));
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        if (const int m = _mm_movemask_epi8(_mm_cmpeq_epi8(x, dles)))
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(m)));
    }
#endif
    if constexpr (kWordScan) {
        for (; i + 8 <= n; i += 8) {
            std::uint64_t x;
            std::memcpy(&x, src + i, 8);
            if (const std::uint64_t m = dle_bits(x))
                return i + static_cast<std::size_t>(std::countr_zero(m) / 8);
        }
    }
    while (i < n && src[i] != DLE)
        ++i;
    return i;
}

// Copies src[0, n) up to its first DLE into dst, which has room for n bytes; returns the
// bytes copied (the DLE's index, or n). dst beyond the copied bytes keeps what it held.
[[gnu::always_inline]] inline std::size_t copy_to_dle(std::uint8_t* dst, const std::uint8_t* src,
                                                      std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i dles = _mm_set1_epi8(static_cast<char>(DLE));
    // Blends the bytes of x before index k (0 to 31) into what out holds, one store, with dst
    // beyond the copied bytes unchanged; `half` 1 takes bytes 16 to 31 of the same run. The
    // mask is read from a table: building it from k in registers costs more.
    const auto put_before = [&](__m128i* out, __m128i x, int k, int half) {
        const __m128i keep = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(kKeepMasks.data() + 32 + 16 * half - k));
        const __m128i old = _mm_loadu_si128(out);
        _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(keep, x), _mm_andnot_si128(keep, old)));
    };
    // Thirty-two bytes a step, so that most runs end in the first one, without a second branch.
    for (; i + 32 <= n; i += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
        const auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, dles))) |
                       static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, dles))) << 16;
        auto* const out = reinterpret_cast<__m128i*>(dst + i);
        if (m != 0) {
            const int k = std::countr_zero(m);
            put_before(out, a, k, 0);
            put_before(out + 1, b, k, 1);
            return i + static_cast<std::size_t>(k);
        }
        _mm_storeu_si128(out, a);
        _mm_storeu_si128(out + 1, b);
    }
    if (i + 16 <= n) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        auto* const out = reinterpret_cast<__m128i*>(dst + i);
        if (const int m = _mm_movemask_epi8(_mm_cmpeq_epi8(x, dles))) {
            const int k = std::countr_zero(static_cast<unsigned>(m));
            put_before(out, x, k, 0);
            return i + static_cast<std::size_t>(k);
        }
        _mm_storeu_si128(out, x);
        i += 16;
    }
#endif
    if constexpr (kWordScan) {
        for (; i + 8 <= n; i += 8) {
            std::uint64_t x;
            std::memcpy(&x, src + i, 8);
            if (const std::uint64_t m = dle_bits(x)) {
                const int k = std::countr_zero(m) / 8;
                // Blend the k data bytes into what dst holds: one store, exact.
                const std::uint64_t keep = k == 0 ? 0 : ~0ull >> (64 - 8 * k);
                std::uint64_t old;
                std::memcpy(&old, dst + i, 8);
                x = (x & keep) | (old & ~keep);
                std::memcpy(dst + i, &x, 8);
                return i + static_cast<std::size_t>(k);
            }
            std::memcpy(dst + i, &x, 8);
        }
    }
    for (; i < n && src[i] != DLE; ++i)
        dst[i] = src[i];
    return i;
}

} // namespace korb::dle_scan
