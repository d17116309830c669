/*
 * Picks a text colour by measured contrast. EmphasisColour asks IsDarkPalette which case applies
 * and, for a dark window, tests ever paler blues with ContrastRatio, which rests on the luminance
 * helpers.
 */
#include "platform/ui/palette_colours.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

double Channel(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white 1.
double Luminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * Channel(rgb.redF()) + 0.7152 * Channel(rgb.greenF()) +
           0.0722 * Channel(rgb.blueF());
}

} // namespace

bool IsDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor EmphasisColour(const QPalette& palette) {
    if (!IsDarkPalette(palette)) return QColor(0, 0, 128);
    const QColor window = palette.color(QPalette::Window);
    const QColor blue(138, 180, 248);
    // A dark grey window needs a paler blue than a black one; white is the palest.
    for (int step = 0; step < 5; ++step) {
        // Runs 0, 0.2 up to 0.8, so the first try is the plain blue; at 0.2 red goes from 138 to
        // about 161.
        const double white = step / 5.0;
        const QColor colour =
            QColor::fromRgbF(static_cast<float>(blue.redF() * (1 - white) + white),
                             static_cast<float>(blue.greenF() * (1 - white) + white),
                             static_cast<float>(blue.blueF() * (1 - white) + white));
        if (ContrastRatio(colour, window) >= 4.5) return colour;
    }
    return Qt::white;
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    // The 0.05 keeps the divisor above zero: white and black give 1.05 / 0.05 = 21, in either
    // order.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace platform::ui
