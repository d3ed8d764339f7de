// The plot control on QPainter.
#include "plot_widget.h"

#include "control_widgets.h"
#include "qt_colors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <ctime>

namespace qtui {

namespace {

// Draws a ui::Plot with QPainter and keeps no copy of its data: painting and mouse moves read
// plot_.data() afresh. A change enters through sync(), which updates the accessible texts and
// schedules a repaint; paintEvent then picks the painter for the plot's type. Bars and curves
// share plot_area() and map_y(), while polar marks go through polar_point(). The tool tip runs
// map_x() backwards, so the two must change together.
constexpr int kMinRepaintMs = 250;
constexpr double kPi = 3.14159265358979323846;

// Faded colours keep their hue at alpha 70 of 255, so the grid shows through them.
QColor qc(const ui::Color& c, bool faded = false) {
    QColor q = to_qcolor(c);
    if (faded)
        q.setAlpha(70);
    return q;
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Rounds to the nearest second before splitting, so 59.6 gives 00:01:00, and formats in UTC
// whatever the local time zone.
QString time_text(double utc, bool seconds) {
    const auto t = static_cast<std::time_t>(std::llround(utc));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, seconds ? "%H:%M:%S" : "%H:%M", &tm);
    return QString::fromLatin1(text);
}

// Four significant digits: 0.123456 gives 0.1235, and 12345.6 switches to 1.235e+04.
QString number_text(double v) {
    return QString::number(v, 'g', 4);
}

// Dash patterns per series, so curves differ by more than colour.
constexpr Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};

} // namespace

// Holds p by reference, so the model must outlive the widget. Mouse tracking delivers moves
// without a pressed button, which the tool tip needs.
PlotWidget::PlotWidget(ui::Plot& p, QWidget* parent) : QWidget(parent), plot_(p) {
    setMouseTracking(true);
    pending_.setSingleShot(true);
    connect(&pending_, &QTimer::timeout, this, [this] { update(); });
    // Must run before sync(), which reads the elapsed time.
    since_paint_.start();
    sync();
}

// The accessible texts change at once; only the repaint is throttled. With no summary, the
// control's name stands in as the accessible name.
void PlotWidget::sync() {
    const QString summary = qs(plot_.summary());
    setAccessibleName(summary.isEmpty() ? qs(plot_.name()) : summary);
    setAccessibleDescription(summary);
    // A repaint is already due and will read the newest data, so further changes merge into it.
    if (pending_.isActive())
        return;
    // If the last paint was 100 ms ago, the timer runs for the remaining 150 ms; after 250 ms or
    // more the update is requested directly.
    const qint64 waited = since_paint_.elapsed();
    if (waited >= kMinRepaintMs)
        update();
    else
        pending_.start(static_cast<int>(kMinRepaintMs - waited));
}

double PlotWidget::px(double v) const {
    return v * logicalDpiX() / 96.0;
}

// The margins hold the y labels at the left and the tick labels and title below. At 96 dpi a 400 x
// 300 widget leaves 326 x 258. The minimum of 1 keeps tiny widgets from giving a zero or negative
// size, and mouseMoveEvent divides by the width.
QRectF PlotWidget::plot_area() const {
    const double left = px(64), bottom = px(34);
    return QRectF(left, px(8), std::max(1.0, width() - left - px(10)),
                  std::max(1.0, height() - px(8) - bottom));
}

// Log axes interpolate between exponents: on 1 to 100, the value 10 lands halfway. The axis needs
// min and max to differ, and a log axis needs both bounds and v above zero.
double PlotWidget::map_x(double v, const QRectF& r) const {
    const ui::PlotAxis& a = plot_.data().x;
    const double f =
        a.log ? (std::log10(v) - std::log10(a.min)) / (std::log10(a.max) - std::log10(a.min))
              : (v - a.min) / (a.max - a.min);
    return r.left() + f * r.width();
}

// Measured up from the bottom edge because widget y grows downwards: 20 on an axis of 0 to 50 in a
// 200-pixel area lies 80 pixels above it.
double PlotWidget::map_y(double v, const QRectF& r) const {
    const ui::PlotAxis& a = plot_.data().y;
    const double f =
        a.log ? (std::log10(v) - std::log10(a.min)) / (std::log10(a.max) - std::log10(a.min))
              : (v - a.min) / (a.max - a.min);
    return r.bottom() - f * r.height();
}

// Elevation 90 is the centre and 0 the rim, so 60 lies a third of the way out; values below 0 stay
// on the rim. Azimuth runs clockwise from the top, so 90 points right. The radius must match the
// one in paint_polar, or marks drift off the rings.
QPointF PlotWidget::polar_point(double az_deg, double el_deg) const {
    const double radius = std::min(width(), height()) / 2.0 - px(22);
    const QPointF c(width() / 2.0, height() / 2.0);
    const double r = radius * (90.0 - std::clamp(el_deg, 0.0, 90.0)) / 90.0;
    const double a = az_deg * kPi / 180.0;
    return {c.x() + r * std::sin(a), c.y() - r * std::cos(a)};
}

void PlotWidget::paintEvent(QPaintEvent*) {
    // Any paint restarts the interval that sync() measures, including one the window system asked
    // for.
    since_paint_.restart();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), qc(plot_.color()));
    QFont f = font();
    p.setFont(f);
    const ui::PlotData& d = plot_.data();
    switch (d.type) {
    case ui::PlotData::Type::Polar: paint_polar(p); break;
    case ui::PlotData::Type::Bars: paint_bars(p); break;
    case ui::PlotData::Type::Cartesian: paint_xy(p); break;
    }
    // all_of is true for an empty list, so a plot without series or marks counts as empty too. The
    // text goes over the axes already drawn.
    const bool empty =
        d.marks.empty() && std::all_of(d.series.begin(), d.series.end(),
                                       [](const ui::PlotSeries& s) { return s.points.empty(); });
    if (empty && !d.empty_text.empty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignCenter, qs(d.empty_text));
    }
}

// Takes the position by value and moves its copy down one text line per entry.
void PlotWidget::paint_legend(QPainter& p, QPointF at) {
    const ui::PlotData& d = plot_.data();
    const double line = p.fontMetrics().height();
    for (const ui::PlotLegendEntry& e : d.legend) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(qc(e.color));
        p.drawEllipse(QRectF(at.x(), at.y() + line * 0.2, line * 0.6, line * 0.6));
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QPointF(at.x() + line * 0.9, at.y() + line * 0.8), qs(e.text));
        at.ry() += line;
    }
}

void PlotWidget::paint_polar(QPainter& p) {
    const ui::PlotData& d = plot_.data();
    const QPointF c(width() / 2.0, height() / 2.0);
    const double radius = std::min(width(), height()) / 2.0 - px(22);
    const QColor text = palette().color(QPalette::WindowText);
    p.setPen(QPen(QColor(150, 150, 150), px(1)));
    p.setBrush(Qt::NoBrush);
    // The rings use polar_point's scale: elevation 0 at the full radius, 30 at two thirds, 60 at
    // one third. Each label changes the pen, so the ring pen is set again for the next round.
    for (int el : {0, 30, 60}) {
        const double r = radius * (90.0 - el) / 90.0;
        p.drawEllipse(c, r, r);
        p.setPen(QColor(110, 110, 110));
        p.drawText(QPointF(c.x() + px(3), c.y() - r + p.fontMetrics().ascent()),
                   QString::number(el) + QChar(0x00B0));
        p.setPen(QPen(QColor(150, 150, 150), px(1)));
    }
    p.drawLine(QPointF(c.x() - radius, c.y()), QPointF(c.x() + radius, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - radius), QPointF(c.x(), c.y() + radius));
    p.setPen(text);
    const QFontMetrics fm = p.fontMetrics();
    p.drawText(QPointF(c.x() - fm.horizontalAdvance('N') / 2.0, c.y() - radius - px(4)), "N");
    p.drawText(
        QPointF(c.x() - fm.horizontalAdvance('S') / 2.0, c.y() + radius + fm.ascent() + px(2)),
        "S");
    p.drawText(QPointF(c.x() + radius + px(4), c.y() + fm.ascent() / 2.0), "E");
    p.drawText(
        QPointF(c.x() - radius - px(4) - fm.horizontalAdvance('W'), c.y() + fm.ascent() / 2.0),
        "W");
    const double dot = px(7);
    for (const ui::PlotMark& m : d.marks) {
        const QPointF at = polar_point(m.x, m.y);
        const QColor col = qc(m.color, m.faded);
        // Used: filled disc; not used: a thick ring, told apart without colour.
        p.setPen(
            QPen(m.filled ? QColor(0, 0, 0, m.faded ? 70 : 255) : col, m.filled ? 1 : px(2.5)));
        p.setBrush(m.filled ? QBrush(col) : QBrush(Qt::NoBrush));
        p.drawEllipse(at, dot, dot);
        p.setPen(m.faded ? QColor(120, 120, 120) : text);
        p.drawText(QPointF(at.x() + dot + px(1), at.y() - dot / 2), qs(m.label));
    }
    paint_legend(p, QPointF(px(4), px(4)));
}

void PlotWidget::paint_bars(QPainter& p) {
    const ui::PlotData& d = plot_.data();
    const QRectF r = plot_area();
    const QColor text = palette().color(QPalette::WindowText);
    p.setPen(QPen(QColor(180, 180, 180), 1));
    // Grid lines sit 10 units apart from the minimum; the small tolerance keeps the line at the
    // maximum despite rounding.
    for (double v = d.y.min; v <= d.y.max + 1e-9; v += 10) {
        const double y = map_y(v, r);
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
        p.setPen(text);
        p.drawText(QRectF(0, y - px(8), r.left() - px(4), px(16)),
                   Qt::AlignRight | Qt::AlignVCenter, number_text(v));
        p.setPen(QPen(QColor(180, 180, 180), 1));
    }
    const std::size_t n = std::max<std::size_t>(d.marks.size(), 1);
    // At least 12 slots share the width so that a few bars don't grow wide: 3 marks on 360 pixels
    // get slots of 30 and bars of 21.
    const double slot = r.width() / static_cast<double>(std::max<std::size_t>(n, 12));
    for (const ui::PlotMark& m : d.marks) {
        // Here m.x counts slots, not axis units: with 30-pixel slots, 2 starts 60 pixels from the
        // left edge.
        const double x = r.left() + m.x * slot;
        // The bar stops at the axis limits, but the number above it shows the real value: 57 on an
        // axis up to 50 draws a full bar labelled 57.
        const QRectF bar(x + slot * 0.15, map_y(std::clamp(m.y, d.y.min, d.y.max), r), slot * 0.7,
                         r.bottom() - map_y(std::clamp(m.y, d.y.min, d.y.max), r));
        const QColor col = qc(m.color, m.faded);
        p.setPen(QPen(col.darker(150), 1));
        // Used: solid; not used: hatched in the same outline.
        p.setBrush(m.filled ? QBrush(col) : QBrush(col, Qt::BDiagPattern));
        p.drawRect(bar);
        p.setPen(text);
        p.drawText(QRectF(x, r.bottom() + px(2), slot, px(16)), Qt::AlignCenter, qs(m.label));
        p.drawText(QRectF(x, bar.top() - px(16), slot, px(16)), Qt::AlignCenter,
                   QString::number(m.y, 'f', 0));
    }
    p.setPen(text);
    p.drawText(QRectF(r.left(), height() - px(16), r.width(), px(16)), Qt::AlignCenter,
               qs(d.x.title + "    y: " + d.y.title));
    paint_legend(p, QPointF(r.right() - px(130), r.top()));
}

void PlotWidget::paint_xy(QPainter& p) {
    const ui::PlotData& d = plot_.data();
    const QRectF r = plot_area();
    const QColor text = palette().color(QPalette::WindowText);
    const QPen grid(QColor(200, 200, 200), 1);
    p.setPen(grid);
    p.drawRect(r);
    // Returns tick values inside the axis range. A log axis gets whole decades: 0.02 to 5 gives
    // 0.1 and 1. The tolerances keep a decade that falls exactly on a bound.
    auto ticks = [](const ui::PlotAxis& a) {
        std::vector<double> t;
        if (a.log) {
            for (double v = std::pow(10.0, std::ceil(std::log10(a.min) - 1e-9));
                 v <= a.max * 1.0001; v *= 10)
                t.push_back(v);
            return t;
        }
        const double span = a.max - a.min;
        // Written as a negation so that a NaN span also yields no ticks; a zero step would never
        // advance the loop below.
        if (!(span > 0))
            return t;
        // Aims for about five intervals and rounds the step up to 1, 2, 5 or 10 times a power of
        // ten: 3 to 40 gives a raw step of 7.4, hence 10, and ticks at 10, 20, 30 and 40.
        const double raw = span / 5, mag = std::pow(10.0, std::floor(std::log10(raw)));
        double step = mag;
        for (double k : {1.0, 2.0, 5.0, 10.0})
            if (raw <= k * mag) {
                step = k * mag;
                break;
            }
        // Time axes replace the decimal step with a clock step: 900 seconds gives 180 raw, hence
        // 300. Spans above 30 hours exceed the table and keep the decimal step.
        if (a.time)
            for (double s :
                 {1.0, 5.0, 10.0, 30.0, 60.0, 300.0, 600.0, 1800.0, 3600.0, 7200.0, 21600.0})
                if (raw <= s) {
                    step = s;
                    break;
                }
        // Starting at a multiple of the step puts 300-second ticks on whole five minutes rather
        // than at offsets from the axis start.
        for (double v = std::ceil(a.min / step) * step; v <= a.max + 1e-9; v += step)
            t.push_back(v);
        return t;
    };
    for (double v : ticks(d.x)) {
        const double x = map_x(v, r);
        p.setPen(grid);
        p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        p.setPen(text);
        // Seconds appear in the labels only when the axis covers less than ten minutes.
        const QString label = d.x.time ? time_text(v, d.x.max - d.x.min < 600) : number_text(v);
        p.drawText(QRectF(x - px(40), r.bottom() + px(2), px(80), px(14)), Qt::AlignCenter, label);
    }
    for (double v : ticks(d.y)) {
        const double y = map_y(v, r);
        p.setPen(grid);
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
        p.setPen(text);
        p.drawText(QRectF(0, y - px(8), r.left() - px(4), px(16)),
                   Qt::AlignRight | Qt::AlignVCenter,
                   d.y.log ? QString::number(v, 'e', 0) : number_text(v));
    }
    p.setPen(text);
    p.drawText(QRectF(r.left(), r.bottom() + px(16), r.width(), px(16)), Qt::AlignCenter,
               qs(d.x.title));
    // Clipping cuts curves that leave the axis range; the restore below lifts it before the legend
    // is drawn.
    p.save();
    p.setClipRect(r);
    std::size_t k = 0;
    for (const ui::PlotSeries& s : d.series) {
        QPen pen(qc(s.color), px(1.5));
        // The four dash styles repeat, so a fifth series is solid again and differs from the first
        // by colour alone.
        pen.setStyle(kStyles[k++ % std::size(kStyles)]);
        p.setPen(pen);
        QPainterPath path;
        bool open = false;
        for (const ui::PlotPoint& pt : s.points) {
            // An undrawable point breaks the curve instead of being bridged: y values 1, 2, NaN,
            // 4, 5 give two separate strokes. On log axes this also keeps zero and negatives away
            // from log10.
            if (!std::isfinite(pt.y) || (d.x.log && pt.x <= 0) || (d.y.log && pt.y <= 0)) {
                open = false;
                continue;
            }
            const QPointF at(map_x(pt.x, r), map_y(pt.y, r));
            if (open)
                path.lineTo(at);
            else
                path.moveTo(at);
            open = true;
        }
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        if (d.x.log) // few points: mark each
            for (const ui::PlotPoint& pt : s.points)
                if (pt.y > 0)
                    p.drawEllipse(QPointF(map_x(pt.x, r), map_y(pt.y, r)), px(2), px(2));
    }
    p.restore();
    // Legend: a line sample in each series' colour and dash.
    const double line = p.fontMetrics().height();
    QPointF at(r.left() + px(6), r.top() + px(4));
    // Counting restarts so that each sample gets the same dash as its curve.
    k = 0;
    for (const ui::PlotSeries& s : d.series) {
        QPen pen(qc(s.color), px(2));
        pen.setStyle(kStyles[k++ % std::size(kStyles)]);
        p.setPen(pen);
        p.drawLine(QPointF(at.x(), at.y() + line / 2), QPointF(at.x() + px(22), at.y() + line / 2));
        p.setPen(text);
        p.drawText(QPointF(at.x() + px(26), at.y() + line * 0.8), qs(s.name));
        at.ry() += line;
    }
}

// Turns the pointer position back into an x value and lists, per series, the finite point nearest
// to it. Only curves have a tip; leaving the plot area hides it.
void PlotWidget::mouseMoveEvent(QMouseEvent* e) {
    const ui::PlotData& d = plot_.data();
    if (d.type != ui::PlotData::Type::Cartesian || d.series.empty())
        return;
    const QRectF r = plot_area();
    const QPointF pos = e->position();
    if (!r.contains(pos)) {
        QToolTip::hideText();
        return;
    }
    // Inverse of map_x: halfway across a log axis of 1 to 100 gives 10.
    const double f = (pos.x() - r.left()) / r.width();
    const double x =
        d.x.log
            ? std::pow(10.0, std::log10(d.x.min) + f * (std::log10(d.x.max) - std::log10(d.x.min)))
            : d.x.min + f * (d.x.max - d.x.min);
    QString tip;
    double shown_x = x;
    for (const ui::PlotSeries& s : d.series) {
        const ui::PlotPoint* best = nullptr;
        // Distance is taken in x alone and in axis units, even on log axes; on a tie the earlier
        // point stays.
        for (const ui::PlotPoint& pt : s.points)
            if (std::isfinite(pt.y) &&
                (best == nullptr || std::abs(pt.x - x) < std::abs(best->x - x)))
                best = &pt;
        if (best == nullptr)
            continue;
        // The tip has one x line for all series, taken from the last one that had a finite point.
        shown_x = best->x;
        tip += (tip.isEmpty() ? "" : "\n") + qs(s.name) + ": " + QString::number(best->y, 'g', 6);
    }
    if (tip.isEmpty())
        return;
    tip += "\n" + (d.x.time ? time_text(shown_x, true) + " UTC"
                            : qs(d.x.title) + " " + number_text(shown_x));
    QToolTip::showText(e->globalPosition().toPoint(), tip, this);
}

// Press and release both go to the shared helpers with the model's plot, so clicks need no
// handling of their own here.
void PlotWidget::mousePressEvent(QMouseEvent* e) {
    forward_press(plot_, e);
}
void PlotWidget::mouseReleaseEvent(QMouseEvent* e) {
    forward_release(plot_, this, e);
}

} // namespace qtui
