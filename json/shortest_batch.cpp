// One value at a time through write_shortest where no vector implementation is available.
#include "json/shortest_batch.h"

#include "json/shortest_float.h"

#include <cstring>

namespace korb::json {
namespace {

void write_texts_scalar(std::span<const float> values, FloatText* texts) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        char b[kShortestFloatRoom];
        const auto n = static_cast<std::size_t>(write_shortest(b, values[i]) - b);
        std::memcpy(texts[i].bytes, b, sizeof texts[i].bytes);
        texts[i].size = static_cast<std::uint8_t>(n);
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
