// Remote port entries on any text: taken ones name a host and a port in range and read back
// the same when written out again; refused ones say why; device paths stay device paths.
#include "fuzz_util.h"

#include "platform/ports/port_url.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view entry(reinterpret_cast<const char*>(data), size);
    platform::PortUrl url;
    const char* error = platform::parse_port_url(entry, url);
    const platform::PortScheme scheme = platform::port_scheme(entry);
    if (error) {
        fuzz::require(*error != '\0', "a refusal without its reason");
        fuzz::require(scheme != platform::PortScheme::Device, "a device path refused");
        return 0;
    }
    fuzz::require(url.scheme == scheme, "the parse and the scheme disagree");
    if (url.scheme == platform::PortScheme::Device) {
        fuzz::require(url.host.empty() && url.port == 0, "a device path with a host or port");
        return 0;
    }
    fuzz::require(!url.host.empty() && url.port >= 1, "a remote entry without host or port");
    for (const char c : url.host)
        fuzz::require(static_cast<unsigned char>(c) > 0x20 && c != '/' && c != 0x7f,
                      "a host with blanks, control bytes or a slash");
    // Written out as a port map would hold it, it parses to the same.
    const bool v6 = url.host.find(':') != std::string::npos;
    const std::string again =
        std::string(url.scheme == platform::PortScheme::Tcp ? "tcp://" : "rfc2217://") +
        (v6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
    platform::PortUrl back;
    fuzz::require(platform::parse_port_url(again, back) == nullptr && back.scheme == url.scheme &&
                      back.host == url.host && back.port == url.port,
                  "a remote entry that does not read back");
    return 0;
}
