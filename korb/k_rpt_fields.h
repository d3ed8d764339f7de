// Helpers of the parse operations: bounded-offset field reads (callers have tested len), and
// typed emitters for the report table's adapters.
#pragma once

#include "k_codec.h"
#include "k_report_row.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korb::field {

// Address of data byte offset; callers have checked len first.
inline const std::uint8_t* at(const KORBPKT& rpt, std::size_t offset) {
    return rpt.buf.data() + offset;
}

inline std::uint16_t get_u16(const KORBPKT& rpt, std::size_t off) {
    return static_cast<std::uint16_t>(console::bGetShort(rpt.buf.data() + off));
}
inline std::int16_t get_i16(const KORBPKT& rpt, std::size_t off) {
    return console::bGetShort(rpt.buf.data() + off);
}
inline std::uint32_t get_u32(const KORBPKT& rpt, std::size_t off) {
    return console::bGetULong(rpt.buf.data() + off);
}
inline std::int32_t get_i32(const KORBPKT& rpt, std::size_t off) {
    return console::bGetLong(rpt.buf.data() + off);
}
inline float get_sgl(const KORBPKT& rpt, std::size_t off) {
    return console::bGetSingle(rpt.buf.data() + off);
}
inline double get_dbl(const KORBPKT& rpt, std::size_t off) {
    return console::bGetDouble(rpt.buf.data() + off);
}

inline void put(FieldSink& s, const char* n, std::uint8_t v) {
    s.integer(n, v);
}
inline void put(FieldSink& s, const char* n, std::int8_t v) {
    s.integer(n, v);
}
inline void put(FieldSink& s, const char* n, std::uint16_t v) {
    s.integer(n, v);
}
inline void put(FieldSink& s, const char* n, std::int16_t v) {
    s.integer(n, v);
}
inline void put(FieldSink& s, const char* n, std::uint32_t v) {
    s.integer(n, v);
}
inline void put(FieldSink& s, const char* n, std::int32_t v) {
    s.integer(n, v);
}
inline void put(FieldSink& s, const char* n, float v) {
    s.single(n, v);
}
inline void put(FieldSink& s, const char* n, double v) {
    s.real(n, v);
}

// The first count entries (never more than the array holds).
template <typename T, std::size_t N>
void put_array(FieldSink& s, const char* n, const std::array<T, N>& a, std::size_t count = N) {
    s.begin_array(n);
    for (std::size_t i = 0; i < std::min(count, N); ++i)
        put(s, nullptr, a[i]);
    s.end_array();
}

// Characters as the receiver sent them, zero bytes included.
template <std::size_t N>
void put_chars(FieldSink& s, const char* n, const std::array<char, N>& chars) {
    s.text(n, std::string_view(chars.data(), N));
}

} // namespace korb::field
