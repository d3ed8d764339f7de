// The shortest decimal text of a float that reads back as the same float, byte for byte what
// std::to_chars(first, last, v) writes, several times faster: exporting a capture formats
// millions of them.
#pragma once

namespace korb::json {

// The room write_shortest needs at p: no float's text is longer ("-1.1754944e-38" has 14
// characters, the fixed form at most as many).
inline constexpr int kShortestFloatRoom = 16;

// Writes the text of a finite v at p and returns its end; the byte after the end may change.
char* write_shortest(char* p, float v);

} // namespace korb::json
