// What Qt itself costs for the monitor's tick, without the monitor: a bare window of the main
// form's size and widget count (112 panels, 57 labels, 7 lamps, the values on five raised
// areas), where each tick sets the texts of 22 value panels, as the real tick does with 16
// ports of reports, then runs the event loop until they are repainted into the offscreen
// backing store. Timed as bench_watch_qt times the real tick: 50 warm-up ticks, then the
// median, 99th percentile and maximum of the timed ones.
#include "qtui/qt_app.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kPanels = 112, kLabels = 57, kLamps = 7, kChangedPerTick = 22;
constexpr int kAreas = 5, kWarmUp = 50;

// The least a panel can do: an opaque fill, its text, a one-pixel bevel, repainted on a
// change without any relayout.
class PaintedPanel : public QFrame {
public:
    explicit PaintedPanel(QWidget* parent) : QFrame(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
    void set_text(const QString& t) {
        if (t == text_)
            return;
        text_ = t;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect r = rect();
        p.fillRect(r, Qt::white);
        p.setPen(Qt::black);
        p.drawText(contentsRect().adjusted(2, 0, -2, 0), Qt::AlignCenter, text_);
        const QColor dark = palette().dark().color(), light = palette().light().color();
        p.fillRect(QRect(r.x(), r.y(), r.width() - 1, 1), dark);
        p.fillRect(QRect(r.x(), r.y(), 1, r.height() - 1), dark);
        p.fillRect(QRect(r.x(), r.bottom(), r.width(), 1), light);
        p.fillRect(QRect(r.right(), r.y(), 1, r.height() - 1), light);
    }

private:
    QString text_;
};

class Lamp : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::green);
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// The changing values of one tick: a time, a week second, a position, an altitude and the
// signal, azimuth and elevation of the tracked satellites.
std::array<QString, kChangedPerTick> tick_texts(int tick) {
    std::array<QString, kChangedPerTick> t;
    char buf[32];
    const int s = 43200 + tick;
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    t[0] = QString::fromLatin1(buf);
    t[1] = QString::number(302400 + tick);
    std::snprintf(buf, sizeof buf, "47\u00b0 22' %06.3f", 36.7 + (tick % 50) * 0.011);
    t[2] = QString::fromUtf8(buf);
    std::snprintf(buf, sizeof buf, "8\u00b0 32' %06.3f", 30.1 + (tick % 70) * 0.013);
    t[3] = QString::fromUtf8(buf);
    std::snprintf(buf, sizeof buf, "%.1f", 430.0 + (tick % 30) * 0.1);
    t[4] = QString::fromLatin1(buf);
    for (int i = 5; i < kChangedPerTick; ++i) {
        std::snprintf(buf, sizeof buf, "%.1f", 30.0 + ((tick * 7 + i * 13) % 200) * 0.1 + i * 10);
        t[static_cast<std::size_t>(i)] = QString::fromLatin1(buf);
    }
    return t;
}

// The main form's shape: five raised areas side by side holding the value panels in rows,
// a caption label beside each row.
struct Window {
    QWidget top;
    std::vector<QWidget*> values; // the panels whose text changes
    std::vector<QWidget*> areas;
    template <typename Make> explicit Window(Make make_value) {
        top.setFixedSize(650, 413);
        const int area_w = 650 / kAreas;
        for (int a = 0; a < kAreas; ++a) {
            auto* area = new QFrame(&top);
            area->setFrameStyle(QFrame::Panel | QFrame::Raised);
            area->setGeometry(a * area_w, 0, area_w - 4, 383);
            areas.push_back(area);
        }
        // Per area: a heading, then rows of a caption label and two value panels, as the
        // satellite table is laid out; nothing overlaps.
        const int per_area = (kPanels - kAreas + kAreas - 1) / kAreas;
        for (int i = 0; i < kPanels - kAreas; ++i) {
            QWidget* area = areas[static_cast<std::size_t>(i / per_area)];
            const int row = i % per_area;
            QWidget* v = make_value(area);
            v->setGeometry(42 + (row % 2) * 40, 34 + (row / 2) * 23, 38, 20);
            values.push_back(v);
        }
        for (int i = 0; i < kLabels; ++i) {
            QWidget* area = areas[static_cast<std::size_t>(i % kAreas)];
            const int slot = i / kAreas;
            auto* l =
                new QLabel(slot == 0 ? QStringLiteral("Heading:") : QStringLiteral("Row"), area);
            l->setGeometry(4, slot == 0 ? 2 : 38 + (slot - 1) * 23, slot == 0 ? 100 : 36, 13);
        }
        for (int i = 0; i < kLamps; ++i) {
            auto* lamp = new Lamp(&top);
            lamp->setGeometry(8 + i * 20, 390, 14, 14);
        }
        top.show();
        QCoreApplication::processEvents();
    }
};

[[gnu::noinline]] void paint_tick() {
    QCoreApplication::processEvents();
}

template <typename Set> void run(benchmark::State& state, Window& w, Set set_text) {
    // The same panels change every tick, spread over the areas as the real ones are.
    std::vector<QWidget*> changing;
    for (int i = 0; i < kChangedPerTick; ++i)
        changing.push_back(w.values[static_cast<std::size_t>(i * 4 % w.values.size())]);
    int tick = 0;
    const auto one_tick = [&] {
        const auto texts = tick_texts(tick++);
        for (int i = 0; i < kChangedPerTick; ++i)
            set_text(changing[static_cast<std::size_t>(i)], texts[static_cast<std::size_t>(i)]);
        paint_tick();
    };
    for (int i = 0; i < kWarmUp; ++i)
        one_tick();
    std::vector<double> ticks;
    for (auto _ : state) {
        state.PauseTiming();
        const auto texts = tick_texts(tick++);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kChangedPerTick; ++i)
            set_text(changing[static_cast<std::size_t>(i)], texts[static_cast<std::size_t>(i)]);
        paint_tick();
        ticks.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    std::sort(ticks.begin(), ticks.end());
    if (!ticks.empty()) {
        state.counters["median_us"] = ticks[ticks.size() / 2];
        state.counters["p99_us"] = ticks[ticks.size() * 99 / 100];
        state.counters["max_us"] = ticks.back();
    }
    state.SetLabel("22 of 112 panels per tick, Qt offscreen, set + paint");
}

// The floor: panels that paint themselves and only repaint on a change.
void BM_FloorPaintedPanels(benchmark::State& state) {
    Window w([](QWidget* parent) { return new PaintedPanel(parent); });
    run(state, w, [](QWidget* v, const QString& t) { static_cast<PaintedPanel*>(v)->set_text(t); });
}
BENCHMARK(BM_FloorPaintedPanels)->Unit(benchmark::kMicrosecond)->Iterations(300);

// Stock widgets: framed, filled labels, whose text change also asks for a new layout.
void BM_FloorStockLabels(benchmark::State& state) {
    Window w([](QWidget* parent) {
        auto* l = new QLabel(parent);
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setAlignment(Qt::AlignCenter);
        l->setAutoFillBackground(true);
        QPalette pal = l->palette();
        pal.setColor(QPalette::Window, Qt::white);
        l->setPalette(pal);
        return l;
    });
    run(state, w, [](QWidget* v, const QString& t) { static_cast<QLabel*>(v)->setText(t); });
}
BENCHMARK(BM_FloorStockLabels)->Unit(benchmark::kMicrosecond)->Iterations(300);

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
