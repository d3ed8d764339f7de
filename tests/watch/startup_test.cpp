// Start-up: switches, the enabled ports, the port prompt and the saved choice.
#include "watch/About.h"
#include "watch/Comm.h"
#include "watch/m3watch.h"
#include "watch/registry.h"

#include "config_home.h"
#include "pty.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace watch;

// Settings live in a fresh config folder per test.
struct ConfigHome : testing::Test {
    watch_test::TempConfigHome home;
    std::string file_text() const { return home.file_text(); }
};

// Builds a port map from a "COMn=path,..." list as the environment would supply it. An empty
// string gives a map without ports.
platform::PortMap map_of(const char* env) {
    platform::PortSources src;
    src.ports_env = env;
    platform::PortMap map;
    platform::load_port_map(src, map);
    return map;
}

// Turns the list into a vector for comparison. A negative count means there is no list and becomes
// {-1}, which can't be mistaken for an empty list. Entries of com beyond count are left out.
std::vector<int> list_of(const EnabledPorts& e) {
    if (e.count < 0)
        return {-1};
    return {e.com.begin(), e.com.begin() + e.count};
}

TEST(CommandLine, Switches) {
    struct Case {
        std::vector<const char*> args;
        StartupOptions want;
    };
    // The expected values are positional: -e sets the first, -d and xm together the second and
    // third, -c<n> the fourth, -o the fifth. Arguments that can't be used are skipped without
    // complaint and leave the defaults.
    const Case cases[] = {
        {{"-c5", "-e"}, {true, false, false, 5}},
        {{"-e", "-c5"}, {true, false, false, 5}},
        {{"/d", "xm"}, {false, true, true, 0}},
        {{"-C5"}, {}},         // capital letters are not switches
        {{"-c17"}, {}},        // out of range
        {{"-c"}, {}},          // no number
        {{"-c17", "-c3"}, {}}, // the first c counts, even when invalid
        {{"-c3", "-c4"}, {false, false, false, 3}},
        {{"-e", "", "e", "-"}, {true, false, false, 0}},
        {{"-o", "-c2"}, {false, false, false, 2, true}},
    };
    for (const Case& c : cases) {
        // args[0] needs at least one argument in each row, so a row with an empty list can't be
        // added here as it is in the next test.
        EXPECT_EQ(parse_command_line(c.args), c.want) << c.args[0];
    }
}

// The strict counterpart of parse_command_line: what the parser skips, such as -C5 or -c17, is
// refused here with a message that quotes the argument.
TEST(CommandLine, CheckedBeforeStart) {
    using Action = CommandLineCheck::Action;
    struct Case {
        std::vector<const char*> args;
        Action want;
        // An empty part is found in any message, so the rows with "" check just the action.
        const char* message; // a part of it
    };
    // xm is accepted without a dash while a bare e is refused. Each c switch is checked, although
    // the parser uses the first one: "-c3 -cx" is an error because of -cx.
    const Case cases[] = {
        {{}, Action::Run, ""},
        {{"-c5", "/e", "xm", "-diag", "-o", "-c16"}, Action::Run, ""},
        {{"-c3", "--help"}, Action::Help, ""},
        {{"-h"}, Action::Help, ""},
        {{"-q", "--version"}, Action::Version, ""}, // asked for: answered, not refused
        {{"-x"}, Action::Error, "unknown switch '-x'"},
        {{"-C5"}, Action::Error, "unknown switch '-C5'"},
        {{"--verbose"}, Action::Error, "unknown switch '--verbose'"},
        {{"-m", ""}, Action::Error, "unknown switch ''"},
        {{"e"}, Action::Error, "unknown switch 'e'"},
        {{"-c"}, Action::Error, "'-c': the port after c must be a number from 1 to 16"},
        {{"-c0"}, Action::Error, "from 1 to 16"},
        {{"-c17"}, Action::Error, "from 1 to 16"},
        {{"-c-3"}, Action::Error, "from 1 to 16"},
        {{"-c 3"}, Action::Error, "from 1 to 16"},
        {{"-c3", "-cx"}, Action::Error, "'-cx'"},
    };
    for (const Case& c : cases) {
        const CommandLineCheck got = check_command_line(c.args);
        // The first row has no arguments, so args[0] can't be read without this test.
        EXPECT_EQ(got.action, c.want) << (c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_NE(got.message.find(c.message), std::string::npos) << got.message;
    }
    EXPECT_NE(std::string(kM3WatchUsage).find("-c<n>"), std::string::npos);
}

TEST(CommandLine, EnabledPorts) {
    EnabledPorts e;
    startup_enabled_ports(parse_command_line(std::vector<const char*>{"-c5", "-e"}),
                          map_of("COM1=/dev/null"), e);
    // With -e the count is 16 although the system reports COM1 alone.
    EXPECT_EQ(e.count, 16);

    // The system's ports sorted, the command line's port added in place.
    EnabledPorts s;
    startup_enabled_ports(parse_command_line(std::vector<const char*>{"-c3"}),
                          map_of("COM4=/dev/a,COM2=/dev/b,COM9=/dev/c"), s);
    EXPECT_EQ(list_of(s), (std::vector<int>{2, 3, 4, 9}));

    // No system ports: no list, and the command line's port is not added to it.
    EnabledPorts n;
    startup_enabled_ports(parse_command_line(std::vector<const char*>{"-c3"}), map_of(""), n);
    EXPECT_EQ(n.count, -1);
}

TEST(SerialPortList, FilterAndOrder) {
    std::array<int, 16> list{};
    EXPECT_EQ(read_serial_port_list(list, 16, map_of("COM4=/dev/a,COM2=/dev/b")), 2);
    EXPECT_EQ(list[0], 2);
    EXPECT_EQ(list[1], 4);
    // The second argument is the highest COM number let through, itself included: with 3, COM1 and
    // COM3 stay and COM16 is dropped.
    EXPECT_EQ(read_serial_port_list(list, 3, map_of("COM1=/dev/a,COM3=/dev/b,COM16=/dev/c")), 2);
    EXPECT_EQ(list[1], 3);
    EXPECT_EQ(read_serial_port_list(list, 16, map_of("")), -1);
}

TEST_F(ConfigHome, PromptChoiceIsSavedAsCommAndCutTo19Characters) {
    // The config folder is still empty, and -1 stands for "no saved choice".
    EXPECT_EQ(load_prompt_choice(), -1);
    save_prompt_choice(3);
    EXPECT_EQ(file_text(), "Comm=3\n");
    EXPECT_EQ(load_prompt_choice(), 3);

    // Cut to 19 characters before it is read as a number.
    registry_write_string(kRootLocalMachine, kSettingsKey, "Comm", "00000000000000000012345");
    std::array<char, kRegistryTextBytes> text{};
    EXPECT_EQ(registry_read_string(kRootLocalMachine, kSettingsKey, "Comm", text), 1);
    // Eighteen zeros and the 1 make up the 19 characters kept, so the number read below is 1 and
    // not 12345.
    EXPECT_STREQ(text.data(), "0000000000000000001");
    EXPECT_EQ(load_prompt_choice(), 1);

    registry_write_string(kRootLocalMachine, kSettingsKey, "Comm", "x2");
    // Text that isn't a number counts the same as no saved choice.
    EXPECT_EQ(load_prompt_choice(), -1);
    registry_write_string(kRootLocalMachine, kSettingsKey, "Comm", "");
    // An empty value reads as 0, the same result as the unknown root gets below.
    EXPECT_EQ(registry_read_string(kRootLocalMachine, kSettingsKey, "Comm", text), 0);

    // Unknown roots and keys fail quietly and touch nothing.
    registry_write_string(6, kSettingsKey, "Comm", "7");
    registry_write_string(kRootLocalMachine, "Software\\Other", "Comm", "7");
    EXPECT_EQ(registry_read_string(6, kSettingsKey, "Comm", text), 0);
    // The file still holds the empty value written above, so neither of the two writes of "7"
    // reached it.
    EXPECT_EQ(file_text(), "Comm=\n");
}

// The "user" of the prompt: picks an entry (or leaves it) and presses a button.
struct PromptUser {
    int pick = -2; // -2: leave the selection
    bool ok = true;
    // Starts at a value that no check expects, so a prompt that didn't open fails the test.
    int shown_index = -3;
    std::vector<std::string> shown_items;
    void operator()(ui::Form& f) {
        // The cast to a reference throws std::bad_cast if some other form is shown.
        auto& form = dynamic_cast<TForm_Comm&>(f);
        // The selection and items are recorded before the pick, so they show what the prompt
        // itself set up.
        shown_index = form.ComboBox_Com.item_index();
        shown_items = form.ComboBox_Com.items();
        if (pick != -2)
            form.ComboBox_Com.user_select(pick);
        (ok ? form.Button_OK : form.Button_Cancel).user_click();
    }
};

TEST_F(ConfigHome, PortPrompt) {
    ui::ScriptedModalForm modal;
    PromptUser user;
    // std::ref makes the script use this very object: later changes to pick and ok take effect,
    // and the recorded values come back to the test.
    modal.script = std::ref(user);
    EnabledPorts none;

    // No list: the design items, COM number = position + 1.
    user.pick = 2;
    EXPECT_EQ(run_port_prompt(none, modal), 3);
    EXPECT_EQ(user.shown_items, (std::vector<std::string>{"COM 1", "COM 2", "COM 3", "COM 4"}));
    EXPECT_EQ(user.shown_index, 0);
    // What is saved is the position in the list, 2, and not the COM number 3.
    EXPECT_EQ(load_prompt_choice(), 2);

    // The saved position selects the entry; the chosen COM comes from the list.
    EnabledPorts e;
    e.count = 3;
    e.com = {2, 5, 7};
    user.pick = -2;
    // Depends on the position 2 saved by the step above: it selects the third entry, COM7, and the
    // user presses OK without picking.
    EXPECT_EQ(run_port_prompt(e, modal), 7);
    EXPECT_EQ(user.shown_items, (std::vector<std::string>{"COM2", "COM5", "COM7"}));
    EXPECT_EQ(user.shown_index, 2);

    // A saved position past the end starts on the first entry.
    save_prompt_choice(3);
    // The three entries have positions 0 to 2, so the saved 3 has no entry and OK returns the
    // first port, COM2.
    EXPECT_EQ(run_port_prompt(e, modal), 2);
    EXPECT_EQ(user.shown_index, 0);

    // Cancel, and the close box, end with 0 and save nothing.
    save_prompt_choice(1);
    user.ok = false;
    // Picks an entry other than the saved 1, so a Cancel that saved its choice would show up in
    // the check below.
    user.pick = 2;
    EXPECT_EQ(run_port_prompt(e, modal), 0);
    // A script that presses nothing ends the form as its close box would.
    modal.script = [](ui::Form&) {};
    EXPECT_EQ(run_port_prompt(e, modal), 0);
    EXPECT_EQ(load_prompt_choice(), 1);
    EXPECT_EQ(modal.shown.back(), "Form_Comm");

    // A port from the command line skips the prompt.
    StartupOptions opt;
    opt.displayed_port = 4;
    const std::size_t shown = modal.shown.size();
    EXPECT_EQ(startup_displayed_port(opt, e, modal), 4);
    // An unchanged number of shown forms proves that the prompt didn't open.
    EXPECT_EQ(modal.shown.size(), shown);
}

TEST(AboutBox, CaptionVersionAndOk) {
    TForm_About about;
    about.show();
    EXPECT_EQ(about.caption(), "About K7_Watch");
    EXPECT_EQ(about.Version.caption(), "Version 1.36");
    EXPECT_EQ(about.Button_OK.caption(), "&OK");
    about.Button_OK.user_click();
    EXPECT_FALSE(about.visible());
}

} // namespace

namespace {

TEST_F(ConfigHome, OpenAllAtStartMonitorsEveryEnabledPort) {
    // Pseudo-terminals are used because the ports are really opened here, and /dev/null is refused
    // as not being a serial device.
    watch_test::Pty com[3];
    std::string env;
    for (int i = 0; i < 3; ++i)
        env += (i ? ",COM" : "COM") + std::to_string(i + 1) + "=" + com[i].path();
    platform::PortSources sources;
    // Points into env, which must stay alive and unchanged while sources is in use.
    sources.ports_env = env.c_str();
    ui::ScriptedMessageBox box;
    ui::ScriptedModalForm modal;
    for (const bool open_all : {false, true}) {
        const char* with[] = {"-c1", "-o"};
        watch::M3Watch w(box, modal);
        // The span covers one argument or both, so -o is passed in the second round alone.
        ASSERT_TRUE(w.start(std::span(with, open_all ? 2 : 1), sources));
        for (int i = 0; i < 3; ++i) {
            const PortRecord& r = w.ports->port[static_cast<std::size_t>(i)];
            // Without -o not even the displayed COM1 is both open and monitored.
            EXPECT_EQ(r.open && r.monitored, open_all) << "COM" << i + 1;
            EXPECT_EQ(w.main->Panel_MonCom[static_cast<std::size_t>(i)].color() == ui::kYellow,
                      open_all)
                << "COM" << i + 1;
        }
        // Ends this monitor before the next round builds another on the same three terminals.
        w.finish();
    }
}

TEST_F(ConfigHome, ProgramStartEndsOnACancelledPromptOrAnUnusablePort) {
    ui::ScriptedMessageBox box;
    ui::ScriptedModalForm modal;
    platform::PortSources sources;
    sources.ports_env = "COM2=/dev/null,COM4=/dev/null";
    // No -c switch is given, so the port has to come from the prompt.
    const char* none[] = {"-d"};
    {
        watch::M3Watch w(box, modal); // the script presses nothing: the close box
        EXPECT_FALSE(w.start(none, sources));
        EXPECT_EQ(modal.shown, (std::vector<std::string>{"Form_Comm"}));
        // The main form isn't created when the prompt is left without a choice.
        EXPECT_EQ(w.main, nullptr);
    }
    // The prompt offers the system's ports; the chosen one cannot serve as a serial line.
    modal.script = [](ui::Form& f) {
        auto& c = dynamic_cast<watch::TForm_Comm&>(f);
        EXPECT_EQ(c.ComboBox_Com.items(), (std::vector<std::string>{"COM2", "COM4"}));
        c.ComboBox_Com.user_select(1);
        c.Button_OK.user_click();
    };
    watch::M3Watch w(box, modal);
    EXPECT_FALSE(w.start(none, sources));
    // Has to be an ASSERT, because the next checks read the first entry.
    ASSERT_EQ(box.asked.size(), 1u);
    EXPECT_EQ(box.asked[0].text, "Could not initialize COM4.\n/dev/null: not a serial device");
    EXPECT_EQ(box.asked[0].caption, "Serial Port Error");
    EXPECT_TRUE(w.app.terminated);
    // The choice is saved when OK is pressed, before the port is tried, so it stays although COM4
    // failed. It is again the position, 1.
    EXPECT_EQ(watch::load_prompt_choice(), 1);
}

} // namespace
