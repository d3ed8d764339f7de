// K7_TALK on a real terminal.
#include "korb_detect.h"
#include "korb_utl.h"
#include "korb_version.h"
#include "korbtalk.h"
#include "platform/conio/terminal_console.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

std::unique_ptr<platform::conio::TerminalConsole> terminal;

void restore_terminal() {
    if (terminal)
        terminal->restore();
}

} // namespace

int main(int argc, char** argv) {
    // Everything the command line decides alone is done before the terminal is touched, so that
    // it works with output redirected and in any terminal size.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            talk::print_help(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("K7_TALK %s\n", KORB_VERSION);
            return 0;
        }
    }
    if (talk::check_command_line(argc, argv) != 0) {
        talk::print_syntax_error(stdout);
        return talk::kUsageStatus;
    }
    // Detection reports on standard output while the terminal is still the user's.
    if (talk::detect_asked(argc, argv) &&
        talk::detect_line_settings(talk::command_line_port(argc, argv), stdout) != 0)
        return 1;

    std::string error;
    terminal = platform::conio::TerminalConsole::open(error);
    if (!terminal) {
        std::fprintf(stderr, "K7_TALK: %s\n", error.c_str());
        return 1;
    }
    if (!terminal->size_ok()) {
        const std::string msg = terminal->size_message();
        terminal->restore();
        std::fprintf(stderr, "%s\n", msg.c_str());
        return 1;
    }
    talk::set_console(*terminal);
    talk::set_shutdown_hook(restore_terminal);
    const int status = talk::talk_main(argc, argv);
    restore_terminal();
    return status;
}
