// korbd's command line: the switches that set the same things as the config file keys.
#pragma once

#include "korbd/config.h"

#include <string>

namespace korbd {

struct Options {
    std::string config_path; // --config, or empty for the default file
    bool foreground = false; // accepted for init scripts; korbd never forks
    bool help = false, version = false;
    Config values; // what the switches set, in the keys marked in `set`
    KeysSet set;
};

// Parses argv. Returns an empty string, or the usage error to print (exit status 2).
std::string parse_options(int argc, const char* const* argv, Options& out);

// The --help text.
const char* usage_text();

// The file's keys, then every key the switches set on top.
void apply_switches(const Options& o, Config& cfg);

} // namespace korbd
