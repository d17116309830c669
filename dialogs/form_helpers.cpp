/*
 * Builds the fonts and grey headings the forms use and centres a window on its screen, with no
 * state kept between calls.
 */
#include "dialogs/form_helpers.h"

#include <QLabel>
#include <QScreen>
#include <QWidget>

namespace dialogs {

QFont FormFont(const QString& family, int pixelSize) {
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    return font;
}

void CenterOnScreen(QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen) return;
    // The frame counts title bar and borders, known only once the window is shown, so the forms
    // call this after the base showEvent.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

QLabel* GroupHeading(const QString& text, QWidget* parent) {
    auto* heading = new QLabel(text, parent);
    heading->setTextFormat(Qt::PlainText);
    // Without this the label would not paint the grey set below.
    heading->setAutoFillBackground(true);
    QPalette palette = heading->palette();
    palette.setColor(QPalette::Window, QColor(128, 128, 128));
    palette.setColor(QPalette::WindowText, Qt::white);
    heading->setPalette(palette);
    QFont font = heading->font();
    font.setPixelSize(10);
    heading->setFont(font);
    heading->setContentsMargins(4, 1, 4, 1);
    return heading;
}

} // namespace dialogs
