// Packet bytes for tests, identifier first, built from big-endian fields.
#pragma once

#include "korb/k_codec.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace watch_test {

// Appends fields to the vector b one after another, each call returning the builder so that a
// packet can be written as one chain in wire order. The numeric fields go through the project's
// own codec, and b is read out at the end.
struct P {
    std::vector<std::uint8_t> b;
    explicit P(std::initializer_list<std::uint8_t> head) : b(head) {}
    P& u8(std::uint8_t v) {
        b.push_back(v);
        return *this;
    }
    P& u16(std::uint16_t v) {
        // Grow first, then take the address: resize may move the storage.
        b.resize(b.size() + 2);
        korb::monitor::bPutShort(v, &b[b.size() - 2]);
        return *this;
    }
    P& u32(std::uint32_t v) {
        b.resize(b.size() + 4);
        korb::monitor::bPutULong(v, &b[b.size() - 4]);
        return *this;
    }
    P& sgl(float v) {
        b.resize(b.size() + 4);
        korb::monitor::bPutFloat(v, &b[b.size() - 4]);
        return *this;
    }
    P& dbl(double v) {
        b.resize(b.size() + 8);
        korb::monitor::bPutDouble(v, &b[b.size() - 8]);
        return *this;
    }
    P& zeros(std::size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
};

} // namespace watch_test
