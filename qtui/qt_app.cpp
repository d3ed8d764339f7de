// Style, font and locale of the Qt front end.
#include "qt_app.h"

#include <QApplication>
#include <QFont>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <clocale>

namespace qtui {
namespace {

// Fusion, with the application's own tool-tip pauses.
class HintStyle : public QProxyStyle {
public:
    HintStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == SH_ToolTip_WakeUpDelay && show_after_ms > 0)
            return show_after_ms;
        if (hint == SH_ToolTip_FallAsleepDelay && hide_after_ms > 0)
            return hide_after_ms;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
    int show_after_ms = 0;
    int hide_after_ms = 0;
};

HintStyle* g_style = nullptr;
bool g_ending = false;

} // namespace

void set_hint_pauses(int show_after_ms, int hide_after_ms) {
    if (g_style == nullptr)
        return;
    g_style->show_after_ms = show_after_ms;
    g_style->hide_after_ms = hide_after_ms;
}

void end_event_loops(int status) {
    g_ending = true;
    QCoreApplication::exit(status);
}

bool ending() {
    return g_ending;
}

void prepare_application(QApplication& app) {
    std::setlocale(LC_NUMERIC, "C"); // Qt set it from the environment
    g_style = new HintStyle;         // the application owns its style
    app.setStyle(g_style);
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
