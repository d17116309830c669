// The window's own colours follow the palette: navy texts and silver panels on a light
// desktop as always, readable ones on a dark one, again whenever the palette changes.

#include "app/main_form.h"
#include "platform/ui/palette_colours.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

void TForm1::ApplyPaletteColours() {
    const QString emphasis = platform::ui::EmphasisColour(palette()).name();
    const bool dark = platform::ui::IsDarkPalette(palette());
    for (QPushButton* button : {ConnectBtn, Button11, Button4})
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; } QPushButton:disabled { color: gray; }")
                .arg(emphasis));
    ProductLabel->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(emphasis));
    // Silver under light text would be unreadable: a dark desktop's panels keep its own greys.
    Log->setStyleSheet(dark ? QStringLiteral("QPlainTextEdit { background: palette(base); }")
                            : QStringLiteral("QPlainTextEdit { background: silver; }"));
    for (QWidget* bar : findChildren<QWidget*>(QStringLiteral("CommandBar")))
        bar->setStyleSheet(dark ? QStringLiteral("background: palette(mid);")
                                : QStringLiteral("background: silver;"));
}

void TForm1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        ApplyPaletteColours();
}
