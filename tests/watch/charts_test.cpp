// The charts window's history length: the choice reaches every port's history, those already
// recording too, and the next run finds it again.
#include "config_home.h"
#include "main_fixture.h"
#include "watch/Charts.h"
#include "watch/Ports.h"
#include "watch/port_history.h"
#include "watch/registry.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kT0 = 1798156800; // 2026-12-24T00:00:00Z

// The monitor's settings in a fresh config folder.
struct ChartsHistory : watch_test::MainFixture {
    watch_test::TempConfigHome home;
};

TEST_F(ChartsHistory, TheChosenLengthReachesEveryPortAndTheNextRun) {
    watch::TForm_Ports ports_window(*form);
    {
        watch::PortHistories histories(ports_window);
        watch::TForm_Charts charts(*form, histories, nullptr);
        EXPECT_EQ(charts.ComboBox_History.selected_text(), "6 h"); // nothing saved yet: the default
        EXPECT_EQ(histories.mutable_history(0).length(), 6h);
        for (std::int64_t s = 0; s < 90; ++s)
            histories.record(0, kT0 + s, rx::MonoTime{} + std::chrono::seconds(s));

        charts.ComboBox_History.user_select(3);
        EXPECT_EQ(charts.ComboBox_History.selected_text(), "24 h");
        EXPECT_EQ(histories.history(0).length(), 24h);
        EXPECT_EQ(histories.history(0).size(), 90u);           // what was kept stays
        EXPECT_EQ(histories.mutable_history(2).length(), 24h); // a port that starts later

        charts.ComboBox_History.user_select(0); // shorter than what is kept: the newest stay
        EXPECT_EQ(histories.history(0).length(), 1h);
        EXPECT_EQ(histories.history(0).size(), 90u);
        charts.ComboBox_History.user_select(2);
    }
    EXPECT_EQ(watch::load_history_hours(), 12);
    watch::PortHistories next_run(ports_window);
    watch::TForm_Charts charts(*form, next_run, nullptr);
    EXPECT_EQ(charts.ComboBox_History.selected_text(), "12 h");
    EXPECT_EQ(next_run.mutable_history(1).length(), 12h);
}

TEST_F(ChartsHistory, ASavedLengthNotOnTheListGivesTheDefault) {
    watch::TForm_Ports ports_window(*form);
    for (const char* saved : {"7", "48", "-1", "x"}) {
        watch::registry_write_string(watch::kRootLocalMachine, watch::kSettingsKey,
                                     watch::kHistoryHoursValue, saved);
        watch::PortHistories histories(ports_window);
        watch::TForm_Charts charts(*form, histories, nullptr);
        EXPECT_EQ(charts.ComboBox_History.selected_text(), "6 h") << saved;
        EXPECT_EQ(histories.mutable_history(0).length(), 6h) << saved;
    }
}

} // namespace
