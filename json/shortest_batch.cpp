// One value at a time through write_shortest where no vector implementation is available.
#include "json/shortest_batch.h"

#include "json/shortest_float.h"

#include <cstring>

namespace korb::json {
namespace {

// Straight into the slots, each text's room running on into the next slots, which are written
// after it; the last ones through a buffer. (Copying every text from a buffer would read it
// back before its pieces are stored, a stall each time.)
void write_texts_scalar(std::span<const float> values, FloatText* texts) {
    constexpr std::size_t kSlotsOfRoom =
        (kShortestFloatRoom + sizeof(FloatText) - 1) / sizeof(FloatText);
    const std::size_t n = values.size();
    std::size_t i = 0;
    for (; i + kSlotsOfRoom <= n; ++i) {
        char* p = texts[i].bytes;
        texts[i].size = static_cast<std::uint8_t>(write_shortest(p, values[i]) - p);
    }
    for (; i < n; ++i) {
        char b[kShortestFloatRoom];
        const auto size = static_cast<std::size_t>(write_shortest(b, values[i]) - b);
        std::memcpy(texts[i].bytes, b, sizeof texts[i].bytes);
        texts[i].size = static_cast<std::uint8_t>(size);
    }
}

} // namespace

BatchPath shortest_batch_path() {
    return BatchPath::Scalar;
}

void write_shortest_texts(std::span<const float> values, FloatText* texts, BatchPath path) {
    (void)path;
    write_texts_scalar(values, texts);
}

void write_shortest_texts(std::span<const float> values, FloatText* texts) {
    write_shortest_texts(values, texts, shortest_batch_path());
}

} // namespace korb::json
