// The korbd config file on any text: it is taken or refused line by line with the file and
// line named, and what it takes in stays in range.
#include "fuzz_util.h"

#include "korbd/config.h"

#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    korbd::Config cfg;
    korbd::KeysSet set;
    std::vector<std::string> errors;
    const bool ok = korbd::parse_config(text, "f.conf", cfg, set, errors);
    fuzz::require(ok == errors.empty(), "the result disagrees with the errors");
    for (const auto& e : errors) {
        fuzz::require(e.starts_with("f.conf:"), "an error without the file named");
        fuzz::require(e.size() > 8 && e[7] >= '1' && e[7] <= '9', "an error without its line");
    }
    fuzz::require(cfg.max_clients >= 1, "a client limit below one");
    for (const auto& a : cfg.gpsd) {
        fuzz::require(!a.host.empty(), "a listen address without host");
        // What was taken in prints as text that parses back to the same address.
        std::vector<korbd::ListenAddress> again;
        fuzz::require(korbd::parse_listen(korbd::listen_text(a), again).empty() &&
                          again.size() == 1 && again[0] == a,
                      "a listen address that does not read back");
    }
    korbd::PortSelection back;
    fuzz::require(korbd::parse_ports(korbd::ports_text(cfg.ports), back).empty() &&
                      back == cfg.ports,
                  "a port selection that does not read back");
    for (const auto& p : cfg.port)
        fuzz::require(p.delay == p.delay, "a delay that is not a number");
    return 0;
}
