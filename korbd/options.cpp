// korbd's switches.
#include "korbd/options.h"

#include <cstring>
#include <string_view>

namespace korbd {

// Turns argv into an Options value and lays that over a Config. parse_options stores each value in
// o.values and marks its key in o.set; apply_switches then copies the marked keys and leaves the
// rest alone. A switch therefore wins over the config file only if apply_switches runs after the
// file's keys are in the Config. Help and version are merely flagged here, and acting on them is
// left to the caller.
const char* usage_text() {
    return "usage: korbd [--config FILE] [--foreground] [--ports COM1,COM3|all]\n"
           "             [--gpsd ADDR:PORT[,ADDR:PORT...]] [--max-clients N]\n"
           "             [--log-level error|warning|info|debug] [--http ADDR:PORT|off]\n"
           "Owns the receivers of the port map (KORB_PORTS or ports.conf) and serves them to\n"
           "gpsd clients, to Prometheus and to browsers. Switches win over the config file\n"
           "(default $XDG_CONFIG_HOME/Corvane/korbd.conf).\n"
           "  --config FILE      read FILE instead of the default config file\n"
           "  --foreground       stay in the foreground (always the case; for init scripts)\n"
           "  --ports LIST       the ports to own: COM numbers separated by ',' or all\n"
           "  --gpsd LIST        gpsd listen addresses (default 127.0.0.1:2947,[::1]:2947)\n"
           "  --max-clients N    gpsd clients served at once (default 64)\n"
           "  --log-level LEVEL  error, warning, info (default) or debug\n"
           "  --http LIST        metrics and web page addresses (default 127.0.0.1:9947), or off\n"
           "  --help             show this text\n"
           "  --version          show the version\n"
           "SIGHUP rereads the config file and the port map; SIGTERM and SIGINT stop.\n";
}

// Goes through the arguments from left to right and stops at the first error, with o holding
// whatever was stored up to then, so o is to be used only when the result is empty.
std::string parse_options(int argc, const char* const* argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        std::string_view value;
        bool has_value = false;
        // Splits at the first '=': "--http=off" becomes the switch "--http" with the value "off".
        // "--gpsd=" still counts as having a value, an empty one, so the next argument is not
        // taken for it.
        if (a.starts_with("--")) {
            if (const auto eq = a.find('='); eq != std::string_view::npos) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
                has_value = true;
            }
        }
        // Moves i past a value given as its own argument, so it may run only once per switch. The
        // next argument is taken whatever it looks like: "--config --help" names a file "--help".
        auto need_value = [&](std::string& error) {
            if (has_value)
                return true;
            if (i + 1 >= argc) {
                error = std::string(a) + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        std::string error;
        auto flag = [&](bool& target) {
            if (has_value)
                return std::string(a) + " takes no value";
            target = true;
            return std::string();
        };
        if (a == "--help" || a == "-h") {
            error = flag(o.help);
        } else if (a == "--version") {
            error = flag(o.version);
        } else if (a == "--foreground") {
            error = flag(o.foreground);
        } else if (a == "--config") {
            if (need_value(error)) {
                // An empty config_path stands for the default file, so an empty name has to be an
                // error.
                if (value.empty())
                    error = "--config needs a file name";
                o.config_path = std::string(value);
            }
        } else if (a == "--ports") {
            if (need_value(error)) {
                // The key is marked even when its parser reports an error; the check at the end of
                // the loop returns that error.
                error = parse_ports(value, o.values.ports);
                o.set.ports = true;
            }
        } else if (a == "--gpsd") {
            if (need_value(error)) {
                error = parse_listen(value, o.values.gpsd);
                o.set.gpsd = true;
            }
        } else if (a == "--http") {
            if (need_value(error)) {
                error = parse_http(value, o.values.http);
                o.set.http = true;
            }
        } else if (a == "--max-clients") {
            if (need_value(error)) {
                error = parse_max_clients(value, o.values.max_clients);
                o.set.max_clients = true;
            }
        } else if (a == "--log-level") {
            if (need_value(error)) {
                error = parse_log_level(value, o.values.log_level);
                o.set.log_level = true;
            }
        } else {
            error = "unknown option '" + std::string(argv[i]) + "'";
        }
        // Messages that already name the switch go out as they are; those from the value parsers
        // get the switch put in front.
        if (!error.empty())
            return error.starts_with("--") || error.starts_with("unknown")
                       ? error
                       : std::string(a) + ": " + error;
    }
    return {};
}

// A marked key replaces the file's value as a whole. A Config that is read again needs this call
// again.
void apply_switches(const Options& o, Config& cfg) {
    if (o.set.ports)
        cfg.ports = o.values.ports;
    if (o.set.gpsd)
        cfg.gpsd = o.values.gpsd;
    if (o.set.max_clients)
        cfg.max_clients = o.values.max_clients;
    if (o.set.log_level)
        cfg.log_level = o.values.log_level;
    if (o.set.http)
        cfg.http = o.values.http;
}

} // namespace korbd
