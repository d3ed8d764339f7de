// One tick of the monitor as the real program runs it: the main form's widgets on Qt's
// offscreen platform, its 200 ms timer fired through Qt, then the event loop run until the
// changed widgets are repainted; 16 open ports with a tick's worth of reports at 38400 baud.
#include "qtui/form_window.h"
#include "qtui/qt_app.h"
#include "watch_fixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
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
    std::vector<double> ticks, models;
    for (auto _ : state) {
        state.PauseTiming();
        b.load(770);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        QMetaObject::invokeMethod(timer, "timeout");
        const auto t1 = std::chrono::steady_clock::now();
        QCoreApplication::processEvents(); // the repaints the tick asked for
        const auto us = [](auto d) { return std::chrono::duration<double, std::micro>(d).count(); };
        models.push_back(us(t1 - t0));
        ticks.push_back(us(std::chrono::steady_clock::now() - t0));
    }
    std::sort(ticks.begin(), ticks.end());
    std::sort(models.begin(), models.end());
    if (!ticks.empty()) {
        state.counters["model_and_apply_median_us"] = models[models.size() / 2];
        state.counters["median_us"] = ticks[ticks.size() / 2];
        state.counters["max_us"] = ticks.back();
    }
    state.SetLabel("16 ports x 770 bytes, Qt offscreen");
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
