// The service's log lines.
#include "korbd/log.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace korbd {
namespace {

// JOURNAL_STREAM is "DEVICE:INODE" of the stream systemd connected to the journal.
bool is_journal(int fd) {
    const char* js = std::getenv("JOURNAL_STREAM");
    struct stat st {};
    if (!js || ::fstat(fd, &st) != 0)
        return false;
    unsigned long long dev = 0, ino = 0;
    if (std::sscanf(js, "%llu:%llu", &dev, &ino) != 2)
        return false;
    return dev == static_cast<unsigned long long>(st.st_dev) &&
           ino == static_cast<unsigned long long>(st.st_ino);
}

} // namespace

Log::Log(std::FILE* out) : out_(out) {
    const int fd = ::fileno(out);
    journal_ = fd >= 0 && is_journal(fd);
    const char* term = std::getenv("TERM");
    colour_ = !journal_ && fd >= 0 && ::isatty(fd) && std::getenv("NO_COLOR") == nullptr && term &&
              std::strcmp(term, "dumb") != 0;
}

void Log::write(LogLevel l, std::string_view text) {
    if (!enabled(l))
        return;
    std::string line;
    line.reserve(text.size() + 24);
    if (journal_) {
        // syslog priorities: err 3, warning 4, info 6, debug 7
        static constexpr const char* kPrio[] = {"<3>", "<4>", "<6>", "<7>"};
        line += kPrio[static_cast<int>(l)];
    } else {
        static constexpr const char* kWord[] = {"error: ", "warning: ", "", "debug: "};
        static constexpr const char* kColour[] = {"\033[31m", "\033[33m", "", "\033[2m"};
        if (colour_ && *kColour[static_cast<int>(l)])
            line += kColour[static_cast<int>(l)];
        line += "korbd: ";
        line += kWord[static_cast<int>(l)];
    }
    // One event, one line: embedded line ends would split it in the journal.
    for (const char c : text)
        line += (c == '\n' || c == '\r') ? ' ' : c;
    if (colour_ && !journal_ && l != LogLevel::Info)
        line += "\033[0m";
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
}

} // namespace korbd
