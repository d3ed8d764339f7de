// K7_TALK's -a switch and the driver settings a detected line turns into.
#include "talk/k_detect.h"

#include <gtest/gtest.h>

namespace {

TEST(TalkDetect, TheSwitchIsAOnItsOwnInEitherCaseAndEitherPrefix) {
    struct Case {
        std::vector<const char*> args;
        // detect_switch must find the option among the arguments after argv[0], so the last row,
        // where only the program path looks like the switch, gives false.
        bool on;
    } cases[] = {
        {{"/check/K7_TALK", "-a", "-c1"}, true},
        {{"K7_TALK", "-c1", "/A"}, true},
        {{"K7_TALK", "-c1"}, false},
        {{"K7_TALK", "-ab", "-c1"}, false},
        {{"/a", "-c1"}, false}, // the program path is no switch
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        // The failure text reads args[1], so a new row needs at least two arguments.
        EXPECT_EQ(talk::detect_switch(static_cast<int>(argv.size()), argv.data()), c.on)
            << c.args[1];
    }
}

// Worked row: 38400 baud, 8 data bits, even parity and 2 stop bits give baud code 9, data code 3,
// stop code 1 (stop bits less one) and parity code 24.
TEST(TalkDetect, FoundLinesBecomeTheDriversCodesUpTo38400) {
    struct Case {
        rx::LineSetting line;
        bool ok;
        std::int16_t baud, data, stop, parity;
    } cases[] = {
        {{4800, 8, 'O', 1}, true, 6, 3, 0, 8},    {{9600, 8, 'N', 1}, true, 7, 3, 0, 0},
        {{38400, 8, 'E', 2}, true, 9, 3, 1, 24},  {{57600, 8, 'O', 1}, false, 0, 0, 0, 0},
        {{115200, 8, 'N', 1}, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        talk::PORT_DEF p{};
        ASSERT_EQ(talk::port_def_for(c.line, p), c.ok) << rx::line_text(c.line);
        // Refused lines stop here, so the zeros in their rows are never compared.
        if (!c.ok)
            continue;
        EXPECT_EQ(p.baud_code, c.baud);
        EXPECT_EQ(p.databits, c.data);
        EXPECT_EQ(p.stopbits, c.stop);
        EXPECT_EQ(p.parity_code, c.parity);
    }
}

} // namespace
