// A main window on three pseudo-terminal ports (COM1..COM3), COM1 displayed, with scripted
// message boxes.
#pragma once

#include "watch/main.h"

#include "pty.h"

#include <gtest/gtest.h>

#include <memory>

namespace watch_test {

struct MainFixture : testing::Test {
    Pty com[3];
    std::unique_ptr<watch::PortTable> ports = std::make_unique<watch::PortTable>();
    watch::EnabledPorts enabled;
    watch::Application app;
    ui::ScriptedMessageBox box;
    std::unique_ptr<watch::TForm_Main> form;

    void SetUp() override {
        for (const Pty& p : com)
            ASSERT_TRUE(p.master.valid());
        map_ptys(ports->map, {&com[0], &com[1], &com[2]});
        enabled.count = 3;
        enabled.com = {1, 2, 3};
        form = std::make_unique<watch::TForm_Main>(*ports, enabled, 1, app, box);
        ASSERT_TRUE(form->FormCreate());
    }
    void TearDown() override {
        if (form)
            form->FormDestroy();
    }
    watch::PortRecord& rec(int i) { return ports->port[static_cast<std::size_t>(i)]; }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i)
            form->Timer_KORB.fire();
    }
    // Bytes the monitor wrote to COMn (1-based), or none within a short wait.
    Bytes wire(int n, bool expect_some = true) { return com[n - 1].take(expect_some ? 500 : 30); }
    // The displayed port past its detection, quiet, with Auto Query off.
    void quiet_start() {
        rec(0).detection_countdown = 0;
        form->LoggingAutoQuery.user_click();
        wire(1, false);
    }
};

// A whole packet as it travels on the wire.
inline Bytes frame(const Bytes& packet) {
    Bytes f{0x10};
    for (std::uint8_t b : packet) {
        if (b == 0x10)
            f.push_back(0x10);
        f.push_back(b);
    }
    f.push_back(0x10);
    f.push_back(0x03);
    return f;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace watch_test
