// The plot control drawn with QPainter: polar sky view, bars and x/y curves (linear, time or
// log-log axes). Repaints only when the data changed, at most four times a second.
#pragma once

#include "ui/plot.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace qtui {

class PlotWidget : public QWidget {
public:
    PlotWidget(ui::Plot& p, QWidget* parent = nullptr);
    void sync(); // the data changed: repaint soon
    // Where the mark at azimuth/elevation lands in the polar view, in widget pixels.
    QPointF polar_point(double az_deg, double el_deg) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void paint_polar(QPainter& p);
    void paint_bars(QPainter& p);
    void paint_xy(QPainter& p);
    void paint_legend(QPainter& p, QPointF at);
    QRectF plot_area() const;
    double px(double v) const; // design units to pixels
    double map_x(double v, const QRectF& r) const;
    double map_y(double v, const QRectF& r) const;

    ui::Plot& plot_;
    QTimer pending_;
    QElapsedTimer since_paint_;
};

} // namespace qtui
