// The widgets that draw what Qt has no native widget for: the bevelled panel with its caption
// and the lamp (a shape in its colour). Both pass mouse presses to their control.
#pragma once

#include "ui/control.h"

#include <QFrame>
#include <QLabel>

class QPainter;

namespace qtui {

// Mouse presses on a control: the press (both buttons) and the left click.
void forward_press(ui::Control& c, QMouseEvent* e);
void forward_release(ui::Control& c, QWidget* w, QMouseEvent* e);

class PanelWidget : public QFrame {
public:
    PanelWidget(ui::Control& c, QWidget* parent = nullptr);
    // Caption, colours, bevel, alignment from the control: only the properties named in props
    // (ui::Prop* bits), so a caption change never touches the frame or the font.
    void sync(std::uint32_t props = ~0u);
    const ui::Control& control() const { return control_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void draw_bevel(QPainter& p);

    ui::Control& control_;
    QString caption_; // converted once per change, not per paint
};

class LabelWidget : public QLabel {
public:
    LabelWidget(ui::Control& c, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    ui::Control& control_;
};

class LampWidget : public QWidget {
public:
    LampWidget(ui::Shape& s, QWidget* parent = nullptr);
    void sync(std::uint32_t props = ~0u); // colour and its words for the accessibility interface

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    ui::Shape& shape_;
    ui::Color shown_color_; // what the last repaint asked for showed
    ui::Shape::Type shown_shape_ = ui::Shape::Type::Rectangle;
};

} // namespace qtui
