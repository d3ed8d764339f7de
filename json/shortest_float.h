// The shortest decimal text of a float or double that reads back as the same value, byte for
// byte what std::to_chars(first, last, v) writes, several times faster: exporting a capture
// formats millions of them.
#pragma once

namespace korb::json {

// The room write_shortest needs at p: no text is longer ("-1.1754944e-38" has 14 characters,
// "-2.2250738585072014e-308" 24) with a byte to spare.
inline constexpr int kShortestFloatRoom = 16;
inline constexpr int kShortestDoubleRoom = 32;

// Writes the text of a finite v at p and returns its end; the byte after the end may change.
char* write_shortest(char* p, float v);
char* write_shortest(char* p, double v);

} // namespace korb::json
