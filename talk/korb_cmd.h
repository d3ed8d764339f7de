// Keystroke tables of K7_TALK, the help screen, and the dispatcher that runs a key's dialogue
// to fill a command record.
#pragma once

#include "korb/k_struct.h"
#include "talk/talk_state.h"

#include <cstdint>
#include <span>

namespace talk {

using CmdFn = void (*)(korb::KORBPKT& cmd);

struct KB_CMD {
    std::uint8_t kbch;       // key; control keys are 1..26
    std::uint16_t cmdcode;   // packet sent (0x8E subcode in that table); 0x10 local; 0 ends
    std::uint16_t replycode; // report key awaited, 0 none
    char cmdtext[18];        // blank-padded to 17 characters
    CmdFn cmdfn;
};

inline constexpr std::uint16_t kLocalKey = 0x10;
inline constexpr int kMaxMenu = 100;

// Menu selectors of get_menu.
inline constexpr int kMainMenu = -1;
inline constexpr int kSuperMenu = 0x8E;
inline constexpr int kRepeatMenu = -2;

// The table for a selector, or null for any other selector.
const KB_CMD* get_menu(int menu);
void display_cmds(int menu);
void confirm_keystroke(int menu, KB_CMD& rec);
int menu_cmd_prompt(int menu, KB_CMD& rec); // 1 when the result is Esc
void proc_kbd(korb::KORBPKT& cmd, int key, std::span<std::int16_t> reply);
int prn_valid(int prn);

// Key T: sends the PC clock as GPS time.
void set_time(korb::KORBPKT& cmd);

} // namespace talk
