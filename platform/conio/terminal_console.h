// The real terminal back end of the console (curses). The only unit that includes curses.
#pragma once

#include "console.h"

#include <deque>
#include <memory>
#include <string>

namespace platform::conio {

class TerminalConsole : public Console {
public:
    // Takes over the terminal; on failure returns null and says why in error.
    static std::unique_ptr<TerminalConsole> open(std::string& error);
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    bool kbhit() override;
    int getch() override;
    void flush() override;
    int input_fd() const override;

    // Gives the terminal back (idempotent); the destructor does it too.
    void restore();

    // The terminal must hold the 80x25 screen. Checked at start and after every resize.
    bool size_ok() const;
    std::string size_message() const; // empty when the size is fine
    // True once after the terminal was resized.
    bool take_resized();
    const char* take_size_warning() override;

protected:
    void cell_changed(int x, int y) override;

private:
    TerminalConsole() = default;
    void paint(int x, int y);
    void read_keys();

    std::deque<int> pending_;
    bool active_ = false;
    bool colors_ = false;
    bool resized_ = false;
    std::string size_warning_;
    void* screen_ = nullptr; // the curses SCREEN
};

} // namespace platform::conio
