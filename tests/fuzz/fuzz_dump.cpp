// korb_dump's whole path, parse, decode and JSON: every output line is one valid JSON object,
// and how the bytes arrive (one read or many) never changes the output.
#include "fuzz_util.h"

#include "tests/tools/json_check.h"
#include "tools/dump_core.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

namespace {

using korb::dump::Format;

std::string decode(std::span<const std::uint8_t> bytes, Format format, std::size_t chunk) {
    korb::dump::StreamDecoder dec(format);
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += chunk)
        dec.feed(bytes.subspan(i, std::min(chunk, bytes.size() - i)), out);
    dec.finish(out);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string json = decode(bytes, Format::Json, size == 0 ? 1 : size);
    fuzz::require(json.empty() || json.back() == '\n', "output does not end with a line end");
    std::string_view rest(json);
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        if (!korb::test::JsonCheck::line(line)) {
            std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
            fuzz::fail("line is not one JSON object");
        }
        rest.remove_prefix(nl + 1);
    }
    // A read size taken from the input itself, so the fuzzer explores the boundaries.
    const std::size_t chunk = size == 0 ? 1 : 1 + data[0] % 17;
    fuzz::require(decode(bytes, Format::Json, chunk) == json, "output depends on the read size");

    const std::string text = decode(bytes, Format::Text, chunk);
    fuzz::require(text == decode(bytes, Format::Text, size == 0 ? 1 : size),
                  "text output depends on the read size");
    fuzz::require(text.empty() || text.back() == '\n', "text does not end with a line end");
    // One line per packet or text run in either format.
    fuzz::require(std::count(text.begin(), text.end(), '\n') ==
                      std::count(json.begin(), json.end(), '\n'),
                  "the formats disagree on the number of lines");
    return 0;
}
