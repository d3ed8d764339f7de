// Settings kept between runs, on the settings file, and the system's port list.
#include "watch/registry.h"

#include "platform/settings/settings_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace watch {

namespace {

constexpr std::string_view kKeyPrefix = "Software\\Corvane\\";

// The settings file standing for a registry key, or empty when there is none.
std::string key_file(int root, const char* key) {
    if (root < 0 || root > 5 || key == nullptr)
        return {};
    const std::string_view k(key);
    if (!k.starts_with(kKeyPrefix))
        return {};
    const std::string_view name = k.substr(kKeyPrefix.size());
    if (name.empty() || name.find_first_of("\\/.") != std::string_view::npos)
        return {};
    return platform::settings::config_path(std::string(name) + ".conf");
}

} // namespace

int registry_read_string(int root, const char* key, const char* value,
                         std::span<char, kRegistryTextBytes> out) {
    out[0] = '\0';
    const std::string path = key_file(root, key);
    if (path.empty() || value == nullptr)
        return 0;
    platform::settings::SettingsFile file(path);
    std::string error;
    file.load(error); // a damaged file still yields its well-formed lines
    const auto text = file.get(value);
    if (!text || text->empty())
        return 0;
    const std::size_t n = std::min(text->size(), out.size() - 1);
    std::memcpy(out.data(), text->data(), n);
    out[n] = '\0';
    return 1;
}

void registry_write_string(int root, const char* key, const char* value, const char* text) {
    const std::string path = key_file(root, key);
    if (path.empty() || value == nullptr || text == nullptr)
        return;
    platform::settings::SettingsFile file(path);
    std::string error;
    file.load(error);
    // The setting is a convenience, not worth a box; but a file the store refuses to write
    // over (too large, not a regular file) or cannot write is named where the user can see it.
    if (file.set(value, text) && file.save(error) != 0)
        std::fprintf(stderr, "M3_Watch: setting %s not saved: %s\n", value, error.c_str());
}

int read_serial_port_list(std::span<int, 16> list, int highest, const platform::PortMap& map) {
    std::array<platform::PortInfo, platform::kMaxComNumber> found{};
    const std::size_t n = platform::list_ports(map, found);
    int count = 0;
    for (std::size_t i = 0; i < n && count < static_cast<int>(list.size()); ++i)
        if (found[i].com >= 1 && found[i].com <= highest)
            list[static_cast<std::size_t>(count++)] = found[i].com;
    std::sort(list.begin(), list.begin() + count);
    return count == 0 ? -1 : count;
}

namespace {

// An integer setting of the monitor's key, or -1 when missing or not a number.
int load_int(const char* value) {
    std::array<char, kRegistryTextBytes> text{};
    if (registry_read_string(kRootLocalMachine, kSettingsKey, value, text) != 1)
        return -1;
    int n = -1;
    if (std::sscanf(text.data(), "%d", &n) != 1)
        return -1;
    return n;
}

void save_int(const char* value, int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", n);
    registry_write_string(kRootLocalMachine, kSettingsKey, value, text);
}

} // namespace

int load_prompt_choice() {
    return load_int(kPromptChoiceValue);
}

void save_prompt_choice(int position) {
    save_int(kPromptChoiceValue, position);
}

int load_history_hours() {
    return load_int(kHistoryHoursValue);
}

void save_history_hours(int hours) {
    save_int(kHistoryHoursValue, hours);
}

} // namespace watch
