// The gpsd request parser on any bytes cut into any reads: every request it hands over is
// well formed or refused with a reason, and cutting only after terminators changes nothing.
#include "fuzz_util.h"

#include "korbd/gpsd_request.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

void check(const korbd::Request& r) {
    if (r.command == korbd::Command::Invalid) {
        fuzz::require(!r.error.empty(), "a refused request without its reason");
        fuzz::require(r.args.is_null(), "a refused request with arguments");
        return;
    }
    fuzz::require(r.error.empty(), "an accepted request with an error");
    fuzz::require(!r.name.empty() && r.name.size() < korbd::kMaxRequestChars,
                  "a request name empty or too long");
    for (const char c : r.name)
        fuzz::require((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'), "a name not letters");
    fuzz::require(r.args.is_null() || r.args.is_object(), "arguments that are no object");
}

std::string summary(const std::vector<korbd::Request>& rs) {
    std::string s;
    for (const auto& r : rs)
        s += std::to_string(static_cast<int>(r.command)) + r.name + r.args.dump() + r.error + "\n";
    return s;
}

bool is_terminator(char c) {
    return c == ';' || c == '\n';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte seeds the read sizes, the rest is what the client sends.
    unsigned seed = data[0];
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t n = size - 1;

    std::vector<korbd::Request> out;
    korbd::RequestParser cut;
    for (std::size_t at = 0; at < n;) {
        seed = seed * 1103515245U + 12345U;
        const std::size_t len = std::min<std::size_t>(n - at, 1 + (seed >> 16) % 97);
        cut.feed({text + at, len}, out);
        at += len;
    }
    for (const auto& r : out)
        check(r);
    // Requests are never invented: at most one per byte.
    fuzz::require(out.size() <= n, "more requests than bytes");

    // Reads that end only after a ';' or newline give the same requests as one read.
    std::vector<korbd::Request> whole, split;
    korbd::RequestParser a, b;
    a.feed({text, n}, whole);
    std::size_t from = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (is_terminator(text[i]) && (seed = seed * 1103515245U + 12345U, (seed >> 16) & 1)) {
            b.feed({text + from, i + 1 - from}, split);
            from = i + 1;
        }
    b.feed({text + from, n - from}, split);
    fuzz::require(summary(whole) == summary(split), "a read ending at a terminator changed it");
    return 0;
}
