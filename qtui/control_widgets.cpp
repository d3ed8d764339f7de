// Panels, labels and lamps drawn for the form model.
#include "control_widgets.h"

#include "qt_colors.h"

#include <QMouseEvent>
#include <QPainter>

namespace qtui {

// Draws panels and lamps from their model controls and hands mouse input back to those controls.
// The model owns the state: sync() copies what Qt needs to keep, such as fonts, frames and
// accessible names, and asks for a repaint, while the paint handlers read colours, alignment and
// shape from the control at that moment. The control is held by reference and must outlive its
// widget.
void forward_press(ui::Control& c, QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    c.user_mouse_down(e->button() == Qt::RightButton, p.x(), p.y());
}

// Qt sends the release to the widget that took the press, wherever the pointer is by then, so
// dragging off before letting go cancels the click.
void forward_release(ui::Control& c, QWidget* w, QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && w->rect().contains(e->position().toPoint()))
        c.user_click();
}

namespace {

Qt::Alignment qt_alignment(ui::Align a) {
    switch (a) {
    case ui::Align::Left: return Qt::AlignLeft | Qt::AlignVCenter;
    case ui::Align::Right: return Qt::AlignRight | Qt::AlignVCenter;
    case ui::Align::Center: break;
    }
    return Qt::AlignCenter;
}

} // namespace

PanelWidget::PanelWidget(ui::Control& c, QWidget* parent) : QFrame(parent), control_(c) {
    // The paint fills the whole rectangle, so nothing behind it needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    sync();
}

void PanelWidget::sync(std::uint32_t props) {
    if (props & ui::PropStyle) {
        // A control that is no ui::Panel has no bevel to ask for and gets no frame.
        const auto* panel = dynamic_cast<const ui::Panel*>(&control_);
        const ui::Bevel bevel = panel ? panel->bevel_outer() : ui::Bevel::None;
        setFrameStyle(bevel == ui::Bevel::None
                          ? QFrame::NoFrame
                          : (QFrame::Panel |
                             (bevel == ui::Bevel::Lowered ? QFrame::Sunken : QFrame::Raised)));
        setLineWidth(1);
        QFont f = font();
        f.setBold(control_.bold());
        setFont(f);
    }
    if (props & ui::PropCaption) {
        caption_ = QString::fromStdString(control_.caption());
        setAccessibleName(caption_.isEmpty() ? QString::fromStdString(control_.name()) : caption_);
    }
    if (props &
        (ui::PropCaption | ui::PropColor | ui::PropFontColor | ui::PropEnabled | ui::PropStyle))
        update();
}

void PanelWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), to_qcolor(control_.color()));
    if (!caption_.isEmpty()) {
        p.setPen(to_qcolor(isEnabled() ? control_.font_color() : ui::kInactiveCaption));
        p.setFont(font());
        p.drawText(contentsRect().adjusted(2, 0, -2, 0), qt_alignment(control_.alignment()),
                   caption_);
    }
    draw_bevel(p); // on top
}

// The one-pixel bevel as the style draws it (the light and the dark edge), in four solid
// rectangles on the same painter: a panel's caption changes every tick, and the style's
// frame costs a second painter and a line stroker per panel. Anything else goes to the style.
void PanelWidget::draw_bevel(QPainter& p) {
    const QFrame::Shadow shadow = frameShadow();
    if (frameShape() != QFrame::Panel || shadow == QFrame::Plain || lineWidth() != 1 ||
        frameRect() != rect() || devicePixelRatio() != 1.0) {
        drawFrame(&p);
        return;
    }
    const QRect r = rect();
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const QColor light = palette().light().color();
    const QColor dark = palette().dark().color();
    const QColor& top_left = shadow == QFrame::Sunken ? dark : light;
    const QColor& bottom_right = shadow == QFrame::Sunken ? light : dark;
    const int x = r.x(), y = r.y(), w = r.width(), h = r.height();
    p.fillRect(QRect(x, y, w - 1, 1), top_left);
    p.fillRect(QRect(x, y, 1, h - 1), top_left);
    p.fillRect(QRect(x, y + h - 1, w, 1), bottom_right);
    p.fillRect(QRect(x + w - 1, y, 1, h - 1), bottom_right);
}

// The base handler is not called: it would ignore the event, and Qt would offer the press to the
// parent widget as well.
void PanelWidget::mousePressEvent(QMouseEvent* e) {
    forward_press(control_, e);
}
void PanelWidget::mouseReleaseEvent(QMouseEvent* e) {
    forward_release(control_, this, e);
}

LabelWidget::LabelWidget(ui::Control& c, QWidget* parent) : QLabel(parent), control_(c) {}
void LabelWidget::mousePressEvent(QMouseEvent* e) {
    forward_press(control_, e);
}
void LabelWidget::mouseReleaseEvent(QMouseEvent* e) {
    forward_release(control_, this, e);
}

LampWidget::LampWidget(ui::Shape& s, QWidget* parent) : QWidget(parent), shape_(s) {
    sync();
}

void LampWidget::sync(std::uint32_t props) {
    if (props & ui::PropHint)
        setAccessibleName(
            QString::fromStdString(shape_.hint().empty() ? shape_.name() : shape_.hint()));
    if (props & ui::PropColor)
        setAccessibleDescription(color_words(shape_.color()));
    // A lamp that went grey and lit again in one tick (the receive lamp, every tick) looks as
    // it did: no repaint, which would also repaint the panel behind its round edge.
    const bool same = shape_.color() == shown_color_ && shape_.shape() == shown_shape_;
    if ((props & ui::PropEnabled) || ((props & (ui::PropColor | ui::PropStyle)) && !same))
        update();
    shown_color_ = shape_.color();
    shown_shape_ = shape_.shape();
}

void LampWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(to_qcolor(shape_.color()));
    // The pen is 1 pixel wide and centred on the outline, so half a pixel of inset keeps it
    // inside: 30 by 20 becomes 29 by 19.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    switch (shape_.shape()) {
    case ui::Shape::Type::Circle: {
        // The largest circle that fits, centred: with 29 by 19 the diameter is 19.
        const double d = std::min(r.width(), r.height());
        p.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
        break;
    }
    case ui::Shape::Type::Ellipse: p.drawEllipse(r); break;
    case ui::Shape::Type::RoundRect: p.drawRoundedRect(r, 3, 3); break;
    case ui::Shape::Type::Square: {
        const double d = std::min(r.width(), r.height());
        p.drawRect(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
        break;
    }
    case ui::Shape::Type::Rectangle: p.drawRect(r); break;
    }
}

void LampWidget::mousePressEvent(QMouseEvent* e) {
    forward_press(shape_, e);
}
void LampWidget::mouseReleaseEvent(QMouseEvent* e) {
    forward_release(shape_, this, e);
}

} // namespace qtui
