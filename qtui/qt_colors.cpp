// Colour conversions for the Qt front end.
#include "qt_colors.h"

#include <QApplication>
#include <QPalette>

namespace qtui {

// Maps model colours to Qt in two independent ways: as a QColor to paint with and as words to be
// read out. System colours are looked up in the application palette at each call, so they follow
// the palette in force at that moment, while an Rgb colour uses its stored components. The words
// come from a table of known colours, with the numeric components as the fallback.
QColor to_qcolor(const ui::Color& c) {
    const QPalette p = QApplication::palette();
    switch (c.system) {
    case ui::Color::ButtonFace: return p.color(QPalette::Button);
    case ui::Color::Window: return p.color(QPalette::Base);
    case ui::Color::WindowText: return p.color(QPalette::WindowText);
    case ui::Color::InactiveCaption: return p.color(QPalette::Disabled, QPalette::WindowText);
    case ui::Color::Rgb: break;
    }
    return QColor(c.r, c.g, c.b);
}

QString color_words(const ui::Color& c) {
    struct Named {
        ui::Color color;
        const char* words;
    };
    static const Named kNames[] = {{ui::kLime, "lime"},
                                   {ui::kYellow, "yellow"},
                                   {ui::kRed, "red"},
                                   {ui::kAqua, "aqua"},
                                   {ui::kGrey, "grey"},
                                   {ui::kGreen, "green"},
                                   {ui::kBlue, "blue"},
                                   {ui::kBlack, "black"},
                                   {ui::kWhite, "white"},
                                   {ui::kButtonFace, "button face"},
                                   {ui::kWindow, "window"},
                                   {ui::kWindowText, "window text"},
                                   {ui::kInactiveCaption, "inactive caption"}};
    // The scan stops at the first equal colour, so if two entries compared equal the earlier one
    // would give the words.
    for (const Named& n : kNames)
        if (n.color == c)
            return QString::fromLatin1(n.words);
    return QStringLiteral("rgb(%1, %2, %3)").arg(c.r).arg(c.g).arg(c.b);
}

} // namespace qtui
