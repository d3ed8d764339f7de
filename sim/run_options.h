// korb_sim's command line: the receivers or recordings to run and how their time passes.
#pragma once

#include "sim_model.h"

#include <string>
#include <utility>
#include <vector>

namespace sim {

struct RunOptions {
    std::vector<std::string> kinds{"nav"}; // one receiver personality per COM number
    std::vector<std::string> replay;       // capture files, one replayed receiver each
    bool replay_loop = false;
    double replay_start_s = 0;
    std::string link_dir, record_path;
    double speed = 1.0;    // receiver seconds per wall second; 0 with --replay: as fast as read
    bool realtime = false; // receiver time is the host's clock as GPS time
    Config base;
    std::vector<std::pair<int, std::string>> faults; // COM number (0: all) and fault text
};

// Reads the command line into o. Returns -1 to run, or the exit status: 0 after --help or
// --version (written to standard output), 2 after a usage error (named on standard error).
int parse_options(int argc, char** argv, RunOptions& o);

// Applies one fault text to c; false when it is not understood.
bool parse_fault(std::string_view s, Config& c);

// Error line "korb_sim: ..." on standard error; returns 2, the status of a usage error.
int fail(const char* fmt, const char* a = "", const char* b = "");
// The same for a failure while running (a file, a link, a pseudo-terminal): returns 1.
int fail_run(const char* fmt, const char* a = "", const char* b = "");

} // namespace sim
