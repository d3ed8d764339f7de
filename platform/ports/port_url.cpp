// Parsing of tcp:// and rfc2217:// port entries.
#include "platform/ports/port_url.h"

namespace platform {

namespace {

// Splits a remote port entry into scheme, host and port, or names the first thing wrong with it in
// a fixed text. The scheme test comes first: an entry with neither prefix counts as a device path
// and ends the parse at once. Otherwise the host is cut off the front, in brackets or up to the
// first colon, and what remains must be a colon and decimal digits. Host and port are stored only
// after the last check, so a failed parse leaves just the scheme set.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
        // Only s is folded, so prefix must be given in lower case.
        if (c != prefix[i])
            return false;
    }
    return true;
}

bool host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

} // namespace

PortScheme port_scheme(std::string_view entry) {
    if (starts_with_nocase(entry, "tcp://"))
        return PortScheme::Tcp;
    if (starts_with_nocase(entry, "rfc2217://"))
        return PortScheme::Rfc2217;
    return PortScheme::Device;
}

const char* parse_port_url(std::string_view entry, PortUrl& out) {
    out = PortUrl{};
    out.scheme = port_scheme(entry);
    if (out.scheme == PortScheme::Device)
        return nullptr;
    std::string_view rest = entry.substr(entry.find("//") + 2);
    std::string_view host;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return "no ']' after the IPv6 address";
        host = rest.substr(1, close - 1);
        for (char c : host)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                  c == ':' || c == '.'))
                return "not an IPv6 address between '[' and ']'";
        rest.remove_prefix(close + 1);
    } else {
        const std::size_t colon = rest.find(':');
        host = rest.substr(0, colon);
        // The colon stays in front of rest for the port check; without one, rest becomes empty and
        // is reported there.
        rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon);
        for (char c : host)
            if (!host_char(c))
                return c == '/' || c == '@' || c == '?'
                           ? "only HOST:PORT may follow the scheme (no path, user or options)"
                           : "the host holds a character that no host name has";
    }
    if (host.empty())
        return "no host after the scheme";
    if (rest.empty() || rest.front() != ':')
        return "no port after the host (write HOST:PORT)";
    rest.remove_prefix(1);
    if (rest.empty())
        return "no port after the host (write HOST:PORT)";
    unsigned long port = 0;
    for (char c : rest) {
        if (c < '0' || c > '9')
            return c == '/' || c == '?'
                       ? "only HOST:PORT may follow the scheme (no path or options)"
                       : "the port is not a number";
        port = port * 10 + static_cast<unsigned long>(c - '0');
        // Checked after each digit, so the value never passes 655359 and a long run of digits
        // cannot wrap round into the valid range.
        if (port > 65535)
            return "port out of range (1..65535)";
    }
    if (port == 0)
        return "port out of range (1..65535)";
    out.host = std::string(host);
    out.port = static_cast<std::uint16_t>(port);
    return nullptr;
}

} // namespace platform
