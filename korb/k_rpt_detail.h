// Helpers shared by the report decoders: the address of a data byte, and fixed arrays of decoded
// values into a FieldSink.
#pragma once

#include "k_report_table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korb::detail {

// Address of data byte `offset`; callers have checked len first.
inline const std::uint8_t* at(const KORBPKT& rpt, std::size_t offset) {
    return rpt.buf.data() + offset;
}

template <typename T, std::size_t N>
void emit_ints(FieldSink& sink, const char* name, const std::array<T, N>& values) {
    sink.begin_array(name);
    for (const T v : values)
        sink.integer(nullptr, v);
    sink.end_array();
}

template <std::size_t N>
void emit_reals(FieldSink& sink, const char* name, const std::array<double, N>& values) {
    sink.begin_array(name);
    for (const double v : values)
        sink.real(nullptr, v);
    sink.end_array();
}

// Characters as the receiver sent them, zero bytes included.
template <std::size_t N>
void emit_chars(FieldSink& sink, const char* name, const std::array<char, N>& chars) {
    sink.text(name, std::string_view(chars.data(), N));
}

} // namespace korb::detail
