// One tick of the monitor as the real program runs it: the main form's widgets on Qt's
// offscreen platform, its 200 ms timer fired through Qt, then the event loop run until the
// changed widgets are repainted into the window's backing store (what a user waits for before
// the screen shows the tick); 16 open ports with a tick's worth of reports at 38400 baud.
// bench_qt_floor times the same loop on a bare window of the same widgets.
#include "qtui/form_window.h"
#include "qtui/qt_app.h"
#include "watch_fixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace {

// The Qt timer that drives the model's tick: the window makes one per model timer, in the
// form's control order.
QTimer* korb_timer(qtui::FormWindow& win, watch::TForm_Main& form) {
    const auto timers = win.findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
    std::size_t index = 0;
    for (ui::Control* c : form.controls()) {
        if (c->kind() != ui::Kind::Timer)
            continue;
        if (c == &form.Timer_KORB)
            return index < static_cast<std::size_t>(timers.size()) ? timers[index] : nullptr;
        ++index;
    }
    return nullptr;
}

// What the user sees of a control, to count the controls a tick changes.
struct Seen {
    std::string caption;
    ui::Color color, font_color;
    bool visible, enabled;
    bool operator==(const Seen&) const = default;
};
std::vector<Seen> seen(const ui::Form& f) {
    std::vector<Seen> out;
    for (const ui::Control* c : f.controls())
        out.push_back({c->caption(), c->color(), c->font_color(), c->visible(), c->enabled()});
    return out;
}

// Kept out of line so a profiler can select the timed part (callgrind --toggle-collect).
[[gnu::noinline]] void fire_tick(QTimer* timer) {
    QMetaObject::invokeMethod(timer, "timeout");
}
[[gnu::noinline]] void paint_tick() {
    QCoreApplication::processEvents(); // the repaints the tick asked for
}

void BM_QtTickReportsAt38400(benchmark::State& state) {
    bench::Bench b;
    qtui::FormWindow win(*b.form, 1.0);
    win.show();
    QTimer* timer = korb_timer(win, *b.form);
    if (timer == nullptr) {
        state.SkipWithError("no tick timer");
        return;
    }
    timer->stop(); // the benchmark fires it
    QCoreApplication::processEvents();
    // Warm-up: the first ticks fill caches, fonts and the ports' first answers.
    constexpr int kWarmUp = 50;
    for (int i = 0; i < kWarmUp; ++i) {
        b.load(770);
        fire_tick(timer);
        paint_tick();
    }
    std::vector<double> ticks, models, paints;
    std::map<std::string, int> changed;
    for (auto _ : state) {
        state.PauseTiming();
        b.load(770);
        const auto before = seen(*b.form);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        fire_tick(timer);
        const auto t1 = std::chrono::steady_clock::now();
        paint_tick();
        const auto t2 = std::chrono::steady_clock::now();
        state.PauseTiming();
        const auto after = seen(*b.form);
        for (std::size_t i = 0; i < after.size(); ++i)
            if (!(after[i] == before[i]))
                ++changed[ui::kind_name(b.form->controls()[i]->kind())];
        state.ResumeTiming();
        const auto us = [](auto d) { return std::chrono::duration<double, std::micro>(d).count(); };
        models.push_back(us(t1 - t0));
        paints.push_back(us(t2 - t1));
        ticks.push_back(us(t2 - t0));
    }
    std::sort(ticks.begin(), ticks.end());
    std::sort(models.begin(), models.end());
    std::sort(paints.begin(), paints.end());
    if (!ticks.empty()) {
        state.counters["model_and_apply_median_us"] = models[models.size() / 2];
        state.counters["paint_median_us"] = paints[paints.size() / 2];
        state.counters["median_us"] = ticks[ticks.size() / 2];
        state.counters["p99_us"] = ticks[ticks.size() * 99 / 100];
        state.counters["max_us"] = ticks.back();
        for (auto& [kind, n] : changed)
            state.counters["changed_" + kind] = static_cast<double>(n) / ticks.size();
    }
    std::map<std::string, int> shown;
    for (const ui::Control* c : b.form->controls())
        if (win.widget_for(c) != nullptr)
            ++shown[ui::kind_name(c->kind())];
    for (auto& [kind, n] : shown)
        state.counters["widgets_" + kind] = n;
    state.SetLabel("16 ports x 770 bytes, Qt offscreen, tick + paint, " + std::to_string(kWarmUp) +
                   " warm-up ticks");
}
BENCHMARK(BM_QtTickReportsAt38400)->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qtui::prepare_application(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
