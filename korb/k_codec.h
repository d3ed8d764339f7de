// Big-endian field codecs: the console face works on addresses, the monitor face on values.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace korb {
namespace detail {

// Converts between big-endian packet bytes and host integers, floats and doubles. The load and
// store helpers do the byte work, swapping only on a little-endian host, and the typed functions
// of both faces reinterpret the bits on top of them. Reads in the monitor face forward to the
// console face, while its writes go straight to the store helpers.
inline std::uint16_t load16(const std::uint8_t* p) {
    std::uint16_t v;
    // memcpy lets p have any alignment, as fields in a packet do; reading through a cast pointer
    // would not.
    std::memcpy(&v, p, 2);
    // On a little-endian host the bytes 01 02 load as 0x0201 and the swap gives 0x0102, or 258. A
    // big-endian host already has the right value.
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap16(v);
    return v;
}
inline std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap32(v);
    return v;
}
inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    return v;
}
inline void store16(std::uint16_t v, std::uint8_t* p) {
    // v is a copy, so swapping it in place leaves the caller's value alone.
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap16(v);
    std::memcpy(p, &v, 2);
}
// Writes the most significant byte first: 0x01020304 becomes 01 02 03 04 on any supported host.
inline void store32(std::uint32_t v, std::uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}
inline void store64(std::uint64_t v, std::uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

} // namespace detail

// None of the codecs checks bounds: every caller stays inside its own buffer.

// Console face (k_parser / k_format): put operations take the address of the host value.
namespace console {

// The cast keeps the bits and brings back the sign: FF FE loads as 0xFFFE and returns -2.
inline std::int16_t bGetShort(const std::uint8_t* bp) {
    return static_cast<std::int16_t>(detail::load16(bp));
}
inline std::int32_t bGetLong(const std::uint8_t* bp) {
    return static_cast<std::int32_t>(detail::load32(bp));
}
inline std::uint32_t bGetULong(const std::uint8_t* bp) {
    return detail::load32(bp);
}
// Reinterprets the bits rather than converting the number: 3F 80 00 00 gives 1.0f, where a plain
// cast would give about 1.07e9.
inline float bGetSingle(const std::uint8_t* bp) {
    return std::bit_cast<float>(detail::load32(bp));
}
inline double bGetDouble(const std::uint8_t* bp) {
    return std::bit_cast<double>(detail::load64(bp));
}
// The pointer overloads for signed and unsigned let callers pass either field type without a cast;
// both write the same bits.
inline void bPutShort(const std::int16_t* in, std::uint8_t* out) {
    detail::store16(static_cast<std::uint16_t>(*in), out);
}
inline void bPutShort(const std::uint16_t* in, std::uint8_t* out) {
    detail::store16(*in, out);
}
inline void bPutULong(const std::uint32_t* in, std::uint8_t* out) {
    detail::store32(*in, out);
}
inline void bPutULong(const std::int32_t* in, std::uint8_t* out) {
    detail::store32(static_cast<std::uint32_t>(*in), out);
}
// The bit pattern is stored unchanged, so bGetSingle reads back the same float.
inline void bPutFloat(const float* in, std::uint8_t* out) {
    detail::store32(std::bit_cast<std::uint32_t>(*in), out);
}
inline void bPutDouble(const double* in, std::uint8_t* out) {
    detail::store64(std::bit_cast<std::uint64_t>(*in), out);
}

} // namespace console

// Monitor face: the same conversions on plain values.
namespace monitor {

inline std::int16_t bGetShort(const std::uint8_t* bp) {
    return console::bGetShort(bp);
}
inline std::int32_t bGetLong(const std::uint8_t* bp) {
    return console::bGetLong(bp);
}
inline std::uint32_t bGetULong(const std::uint8_t* bp) {
    return console::bGetULong(bp);
}
inline float bGetSingle(const std::uint8_t* bp) {
    return console::bGetSingle(bp);
}
inline double bGetDouble(const std::uint8_t* bp) {
    return console::bGetDouble(bp);
}
// One unsigned version is enough here, because a signed argument converts modulo 65536: -2 becomes
// 0xFFFE, the same bytes as the console face writes.
inline void bPutShort(std::uint16_t in, std::uint8_t* out) {
    detail::store16(in, out);
}
inline void bPutULong(std::uint32_t in, std::uint8_t* out) {
    detail::store32(in, out);
}
// Takes the value as a float, so a double argument is rounded to float first; bPutDouble keeps all
// eight bytes.
inline void bPutFloat(float in, std::uint8_t* out) {
    detail::store32(std::bit_cast<std::uint32_t>(in), out);
}
inline void bPutDouble(double in, std::uint8_t* out) {
    detail::store64(std::bit_cast<std::uint64_t>(in), out);
}

} // namespace monitor
} // namespace korb
