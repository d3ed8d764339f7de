// One line per event on standard error, journald-friendly: a priority prefix ("<3>") when
// standard error is the journal, a level word otherwise, colour only on a terminal.
#pragma once

#include "korbd/config.h"

#include <cstdio>
#include <string_view>

namespace korbd {

class Log {
public:
    // Decides the form from the stream: the journal (JOURNAL_STREAM matches it), a terminal,
    // or anything else.
    explicit Log(std::FILE* out = stderr);

    void set_level(LogLevel l) { level_ = l; }
    LogLevel level() const { return level_; }
    bool enabled(LogLevel l) const { return l <= level_; }

    void write(LogLevel l, std::string_view text);
    void error(std::string_view t) { write(LogLevel::Error, t); }
    void warning(std::string_view t) { write(LogLevel::Warning, t); }
    void info(std::string_view t) { write(LogLevel::Info, t); }
    void debug(std::string_view t) { write(LogLevel::Debug, t); }

private:
    std::FILE* out_;
    LogLevel level_ = LogLevel::Info;
    bool journal_ = false;
    bool colour_ = false;
};

} // namespace korbd
