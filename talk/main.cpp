// K7_TALK on a real terminal.
#include "korb_utl.h"
#include "korbtalk.h"
#include "platform/conio/terminal_console.h"

#include <cstdio>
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
