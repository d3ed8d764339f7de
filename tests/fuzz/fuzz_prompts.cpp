// The console's prompt parsers fed any keys. The first byte picks the prompt and its sizes;
// the rest are the keys, with a zero byte before a scan code as the keyboard sends them.
#include "fuzz_util.h"

#include "talk/korb_utl.h"

#include <array>
#include <memory>

namespace {

void hex_string(std::uint8_t sel) {
    // Buffers of 0..20 bytes and limits of -1..30 characters.
    const std::size_t room = sel % 21u;
    const int maxchar = static_cast<int>((sel * 7u) % 32u) - 1;
    const auto buf = std::make_unique<std::uint8_t[]>(room == 0 ? 1 : room);
    const int n = talk::ask_hex_string("Hex: ", {buf.get(), room}, maxchar);
    fuzz::require(n >= 0 && n <= static_cast<int>(room) && (n == 0 || n <= maxchar),
                  "more hex bytes than the buffer or the limit");
    fuzz::require(n > 0 || talk::cmd_esc() != 0 || room == 0 || maxchar <= 0,
                  "nothing stored but no abort");
}

void choose(std::uint8_t sel) {
    // Up to 12 options, some missing or empty, and a count that may exceed them.
    static constexpr std::array<const char*, 12> names{
        "zero", "one", "", "three", "four", nullptr, "six", "seven", "", "nine", "ten", "eleven"};
    const std::size_t given = sel % 13u;
    const int nopts = static_cast<int>(sel / 13u % 16u) - 2;
    const int i = talk::pick_one("Pick: ", {names.data(), given}, nopts);
    if (talk::cmd_esc() != 0) {
        fuzz::require(i == 0, "aborted but an option returned");
        return;
    }
    fuzz::require(i >= 0 && i < nopts && static_cast<std::size_t>(i) < given,
                  "picked an option that is not there");
    fuzz::require(names[static_cast<std::size_t>(i)] != nullptr &&
                      names[static_cast<std::size_t>(i)][0] != '\0',
                  "picked an option that cannot be chosen");
}

template <typename T> void aborted_gives_zero(T v) {
    fuzz::require(talk::cmd_esc() == 0 || v == T{0}, "aborted prompt returned a number");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    platform::conio::MemoryConsole screen;
    for (std::size_t i = 1; i < size; ++i)
        screen.push_key(data[i]);
    talk::set_console(screen);
    talk::set_key_wait(nullptr); // keys from the script; none left reads as -1
    talk::curr_win = talk::kAutoWindow;
    talk::initialize_screen();
    talk::switch_window(talk::kCmdWindow);
    talk::set_cmd_esc(0);

    const std::uint8_t sel = data[0];
    switch (sel % 5) {
    case 0: hex_string(sel / 5); break;
    case 1: aborted_gives_zero(talk::ask_byte("Byte: ")); break;
    case 2: aborted_gives_zero(talk::ask_long("Long: ")); break;
    case 3: aborted_gives_zero(talk::ask_dbl("Double: ")); break;
    default: choose(sel / 5); break;
    }
    return 0;
}
