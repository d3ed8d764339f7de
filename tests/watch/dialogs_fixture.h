// The main window on pseudo-terminals with the setting dialogs wired in, quiet, COM1 shown.
#pragma once

#include "main_fixture.h"
#include "watch/config_dialogs.h"

#include <termios.h>

namespace watch_test {

struct DialogsFixture : MainFixture {
    std::unique_ptr<watch::ConfigDialogs> dlg;

    void SetUp() override {
        MainFixture::SetUp();
        if (HasFatalFailure())
            return;
        dlg = std::make_unique<watch::ConfigDialogs>(*form);
        dlg->wire(*form);
        form->add_report_listener(*dlg);
        quiet_start();
    }
    // A report arriving on COMn and the tick that dispatches it.
    void report(const Bytes& packet, int n = 1) {
        com[n - 1].send(frame(packet));
        settle();
        tick();
    }
    // A second open port, past its detection.
    void open_com2() {
        ASSERT_EQ(watch::open_port(*ports, 1), 0);
        rec(1).detection_countdown = 0;
    }
    // The speed the PC side of COMn runs at.
    speed_t pc_speed(int n) {
        termios t{};
        ::tcgetattr(com[n - 1].master.get(), &t);
        return cfgetospeed(&t);
    }
};

} // namespace watch_test
