// Style, font and locale of the Qt front end.
#include "qt_app.h"

#include <QApplication>
#include <QFont>
#include <QScreen>
#include <QStyleFactory>
#include <clocale>

namespace qtui {

void prepare_application(QApplication& app) {
    std::setlocale(LC_NUMERIC, "C"); // Qt set it from the environment
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The windows were laid out for a narrow 8-point face at 96 dpi; the condensed DejaVu face
    // at that size keeps the captions inside their bounds.
    QFont f(QStringLiteral("DejaVu Sans Condensed"));
    f.setPixelSize(static_cast<int>(11 * design_scale()));
    app.setFont(f);
}

double design_scale() {
    const QScreen* s = QGuiApplication::primaryScreen();
    const double dpi = s ? s->logicalDotsPerInch() : 96.0;
    return dpi > 96.0 ? dpi / 96.0 : 1.0;
}

} // namespace qtui
