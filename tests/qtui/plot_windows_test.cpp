// The plot windows against the simulator on Qt's offscreen platform: each opened from the
// Window menu, drawn (screenshot saved), the sky plot's marks where their azimuth and elevation
// put them, and the exports written through the file dialog.
#include "m3watch_fixture.h"
#include "qtui/plot_widget.h"
#include "qtui/qt_colors.h"

#include <QAccessible>
#include <fstream>
#include <sstream>

namespace {

using qtui_test::M3WatchOnQt;
namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The mark's colour at its centre, allowing for antialiasing.
bool near_colour(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue()) <
           40;
}

TEST_F(M3WatchOnQt, PlotWindowsOpenFromTheWindowMenuAndDrawTheDisplayedPort) {
    auto& f = *m3.main;
    main_window->show();

    // Sky plot: every mark drawn at its azimuth and elevation.
    main_window->action_for(&f.WindowSkyPlot)->trigger();
    ASSERT_TRUE(m3.sky_plot->visible());
    qtui::FormWindow sky(*m3.sky_plot, 1.0);
    sky.show();
    const auto filled_mark = [&]() -> const ui::PlotMark* {
        for (const ui::PlotMark& m : m3.sky_plot->Plot_Sky.data().marks)
            if (m.filled && !m.faded)
                return &m;
        return nullptr;
    };
    ASSERT_TRUE(wait_until([&] { return filled_mark() != nullptr; }, 20000))
        << "no satellite used in the fix";
    QTest::qWait(400); // past the repaint limit
    auto* plot = dynamic_cast<qtui::PlotWidget*>(sky.widget_for(&m3.sky_plot->Plot_Sky));
    ASSERT_NE(plot, nullptr);
    const QImage image = plot->grab().toImage();
    int checked = 0;
    for (const ui::PlotMark& m : m3.sky_plot->Plot_Sky.data().marks) {
        if (!m.filled || m.faded)
            continue;
        const QPoint at = plot->polar_point(m.x, m.y).toPoint();
        EXPECT_TRUE(near_colour(image.pixelColor(at), qtui::to_qcolor(m.color)))
            << "PRN " << m.label << " az " << m.x << " el " << m.y << " at " << at.x() << ","
            << at.y() << ": " << image.pixelColor(at).name().toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 0);
    // Zenith and the north horizon are where the geometry says.
    EXPECT_EQ(plot->polar_point(0, 90), QPointF(plot->width() / 2.0, plot->height() / 2.0));
    EXPECT_LT(plot->polar_point(0, 0).y(), plot->polar_point(0, 60).y());
    EXPECT_GT(plot->polar_point(90, 0).x(), plot->polar_point(0, 0).x());
    // The one-line summary reaches the accessibility interface.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(plot);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), m3.sky_plot->Plot_Sky.summary());
    EXPECT_NE(m3.sky_plot->Plot_Sky.summary().find("used"), std::string::npos);
    EXPECT_FALSE(m3.sky_plot->Memo_Table.lines().empty());
    EXPECT_TRUE(sky.grab().save(QStringLiteral(SCREENSHOT_DIR "/m3watch_Form_SkyPlot.png")));

    main_window->action_for(&f.WindowSignalLevels)->trigger();
    qtui::FormWindow levels(*m3.signal_levels, 1.0);
    levels.show();
    ASSERT_TRUE(wait_until([&] { return !m3.signal_levels->Plot_Levels.data().marks.empty(); }));
    QTest::qWait(400);
    EXPECT_TRUE(
        levels.grab().save(QStringLiteral(SCREENSHOT_DIR "/m3watch_Form_SignalLevels.png")));

    // The timing receiver for the charts and the stability plot.
    f.display_port(2);

    ASSERT_TRUE(wait_until([&] { return m3.histories->history(1).size() >= 60; }, 30000));
    main_window->action_for(&f.WindowCharts)->trigger();
    qtui::FormWindow charts(*m3.charts, 1.0);
    charts.show();
    m3.charts->Button_Span[0].user_click(); // 1 min
    ASSERT_TRUE(wait_until([&] { return !m3.charts->Plot_Bias.data().series[0].points.empty(); }));
    EXPECT_NE(m3.charts->caption().find("COM2"), std::string::npos);
    EXPECT_NE(m3.charts->caption().find("1 min"), std::string::npos);
    QTest::qWait(400);
    EXPECT_TRUE(charts.grab().save(QStringLiteral(SCREENSHOT_DIR "/m3watch_Form_Charts.png")));
    // What is shown goes out as CSV through the file dialog.
    ui::ScriptedFileDialog files;
    files.answers = {(dir / "charts.csv").string()};
    const std::string csv = m3.charts->csv();
    watch::export_text(&files, msg, "Export Charts", csv);
    EXPECT_EQ(read_file(dir / "charts.csv"), csv);
    EXPECT_EQ(csv.substr(0, csv.find(',')), "time");
    EXPECT_NE(csv.find("bias_ns"), std::string::npos);
    const auto rows = std::count(csv.begin(), csv.end(), '\n');
    EXPECT_GE(rows, 40);
    EXPECT_LE(rows, 61);

    main_window->action_for(&f.WindowStability)->trigger();
    qtui::FormWindow stability(*m3.stability, 1.0);
    stability.show();
    ASSERT_TRUE(wait_until([&] { return !m3.stability->curves().oadev.empty(); }));
    EXPECT_GE(m3.stability->curves().oadev.size(), 4u); // tau 1..8 s from 60 s
    EXPECT_FALSE(m3.stability->Memo_Table.lines().empty());
    EXPECT_NE(m3.stability->Label_Gaps.caption().find("gap"), std::string::npos);
    QTest::qWait(400);
    EXPECT_TRUE(
        stability.grab().save(QStringLiteral(SCREENSHOT_DIR "/m3watch_Form_Stability.png")));
    // A file that cannot be written is named.
    files.answers = {(dir / "missing" / "x.csv").string()};
    const std::size_t boxes = msg.asked.size();
    watch::export_text(&files, msg, "Export Stability",
                       watch::stability_csv(m3.stability->curves()));
    ASSERT_EQ(msg.asked.size(), boxes + 1);
    EXPECT_NE(msg.asked.back().text.find("No such file"), std::string::npos);
}

} // namespace
