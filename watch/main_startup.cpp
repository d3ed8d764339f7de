// Start-up: command-line switches, the enabled-port list and the displayed port.
#include "watch/main.h"

#include "watch/registry.h"

#include <cstdlib>

namespace watch {

// Turns the command-line switches into start-up options, which then settle the enabled ports and
// the displayed port. A switch is known by its second character alone, so -e and /e act alike. A
// port given with c is both enabled and displayed; without one, run_port_prompt works from the
// enabled list, so that list has to be filled first.
StartupOptions parse_command_line(std::span<const char* const> args) {
    StartupOptions opt;
    for (const char* a : args) {
        if (a == nullptr || a[0] == '\0')
            continue;
        switch (a[1]) {
        case 'e': opt.enable_all = true; break;
        case 'd': opt.diagnostics = true; break;
        case 'm': opt.multiport = true; break;
        default: break;
        }
    }
    for (const char* a : args) {
        if (a == nullptr || a[0] == '\0' || a[1] != 'c')
            continue;
        char* end = nullptr;
        const long n = std::strtol(a + 2, &end, 10);
        if (end != a + 2 && n >= 1 && n <= 16)
            opt.displayed_port = static_cast<int>(n);
        // The first c switch ends the search even when its number is rejected: -c20 -c3 leaves
        // displayed_port at its default.
        break;
    }
    return opt;
}

void startup_enabled_ports(const StartupOptions& opt, const platform::PortMap& map,
                           EnabledPorts& enabled) {
    if (opt.enable_all) {
        enabled.enable_all();
    } else {
        enabled.count = read_serial_port_list(enabled.com, 16, map);
    }
    if (opt.displayed_port >= 1 && opt.displayed_port <= 16)
        enabled.add_sorted(opt.displayed_port);
}

int startup_displayed_port(const StartupOptions& opt, const EnabledPorts& enabled,
                           ui::ModalFormService& modal) {
    if (opt.displayed_port >= 1 && opt.displayed_port <= 16)
        return opt.displayed_port;
    return run_port_prompt(enabled, modal);
}

} // namespace watch
