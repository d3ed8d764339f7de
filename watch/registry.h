// What the monitor keeps between runs (the port prompt's last choice, "Comm" in
// $XDG_CONFIG_HOME/Corvane/M3_Watch.conf) and the system's list of serial ports.
#pragma once

#include "platform/ports/port_map.h"

#include <span>

namespace watch {

// Root selectors 0..5 as the original's registry knew them; the monitor uses only this one.
inline constexpr int kRootLocalMachine = 2;
inline constexpr const char* kSettingsKey = "Software\\Corvane\\M3_Watch";
inline constexpr const char* kPromptChoiceValue = "Comm";
inline constexpr const char* kHistoryHoursValue = "HistoryHours";
// Texts read back hold at most 19 characters.
inline constexpr std::size_t kRegistryTextBytes = 20;

// A key "Software\Corvane\<Name>" is the file <config>/Corvane/<Name>.conf, and a value is
// one of its lines. 1 with the text (cut to 19 characters) when the value exists and is not
// empty, else 0 (also for an unknown root or key).
int registry_read_string(int root, const char* key, const char* value,
                         std::span<char, kRegistryTextBytes> out);
// Writes the value; a failure (unknown root or key, no writable folder) is silent.
void registry_write_string(int root, const char* key, const char* value, const char* text);

// The system's serial ports from the port map (which never opens a port): COM numbers from 1
// to highest, at most 16, ascending. The count, or -1 when none is found.
int read_serial_port_list(std::span<int, 16> list, int highest, const platform::PortMap& map);

// The saved list position of the port prompt, or -1.
int load_prompt_choice();
void save_prompt_choice(int position);
// The saved length of the ports' histories in hours (the charts window's choice), or -1.
int load_history_hours();
void save_history_hours(int hours);

} // namespace watch
