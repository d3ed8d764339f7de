// Qt's options are told apart from the monitor's switches, in every form Qt accepts.
#include "qtui/qt_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> own(std::vector<const char*> args) {
    const std::vector<const char*> got = qtui::without_qt_options(args);
    return {got.begin(), got.end()};
}

TEST(QtOptions, QtsOwnAreLeftToQt) {
    struct Case {
        std::vector<const char*> args;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {{"-c3", "-platform", "offscreen", "-m"}, {"-c3", "-m"}},
        {{"--platform", "xcb", "-style=fusion", "-reverse", "-e"}, {"-e"}},
        {{"-display", ":1", "-d"}, {"-d"}}, // X11's display, then the Diagnostics switch
        {{"-reversed", "-platforms", "x"}, {"-reversed", "-platforms", "x"}},
        {{"-reverse=1"}, {"-reverse=1"}}, // a flag takes no value
        {{"-c1", "-style"}, {"-c1"}},     // a missing value at the end
        {{"/display", "e", "-"}, {"/display", "e", "-"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(own(c.args), c.want) << c.args[0];
}

} // namespace
