// The shortest texts of many floats at once, each in a slot of its own: write_shortest's text,
// byte for byte, made several values at a time where the processor has wide vector registers.
// Exporting a capture turns millions of floats into text, three or four to a line; the line
// writer gathers a run of packets' floats, converts them here, then copies each slot's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korb::json {

// A float's text and its length: no text is longer than 15 characters ("-1.17549435e-38").
struct FloatText {
    char bytes[15];
    std::uint8_t size;
};
static_assert(sizeof(FloatText) == 16);

// texts[i] = the shortest text of values[i], which must be finite; texts holds values.size()
// slots and nothing past them is written.
void write_shortest_texts(std::span<const float> values, FloatText* texts);

// Which implementation write_shortest_texts uses: the vector one when the processor has it.
enum class BatchPath : std::uint8_t { Scalar, Vector };
BatchPath shortest_batch_path();
// For tests and benchmarks: the given implementation, whatever the processor (Vector only where
// shortest_batch_path() says it is there).
void write_shortest_texts(std::span<const float> values, FloatText* texts, BatchPath path);

} // namespace korb::json
