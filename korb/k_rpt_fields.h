// Helpers of the parse operations: bounded-offset field reads (callers have tested len).
#pragma once

#include "k_codec.h"
#include "k_struct.h"

#include <array>
#include <cstddef>
#include <cstdint>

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

} // namespace korb::field
