// Qt's own command-line options, told apart from the monitor's switches before Qt starts.
#include "qt_options.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace qtui {

namespace {

// Options Qt's application objects and the xcb platform read, with a value ("-style fusion"
// or "-style=fusion") or without one; one or two leading hyphens.
constexpr std::array<std::string_view, 17> kWithValue = {
    "platform",    "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "style",  "stylesheet",
    "display",     "geometry",           "title",         "name",   "icon",
    "visual",      "qmljsdebugger"};
constexpr std::array<std::string_view, 6> kFlags = {"reverse", "widgetcount", "nograb",
                                                    "dograb",  "sync",        "testability"};

bool listed(std::span<const std::string_view> names, std::string_view n) {
    return std::find(names.begin(), names.end(), n) != names.end();
}

} // namespace

std::vector<const char*> without_qt_options(std::span<const char* const> args) {
    std::vector<const char*> own;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i] == nullptr ? std::string_view() : args[i];
        if (a.size() < 2 || a[0] != '-') {
            own.push_back(args[i]);
            continue;
        }
        a.remove_prefix(a[1] == '-' ? 2 : 1);
        const std::size_t eq = a.find('=');
        const std::string_view name = a.substr(0, eq);
        if (listed(kFlags, name) && eq == std::string_view::npos)
            continue;
        if (listed(kWithValue, name)) {
            if (eq == std::string_view::npos && i + 1 < args.size())
                ++i; // its value
            continue;
        }
        own.push_back(args[i]);
    }
    return own;
}

} // namespace qtui
