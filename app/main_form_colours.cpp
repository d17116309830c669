// The window's own colours follow the palette: navy texts and silver panels on a light
// desktop as always, readable ones on a dark one, again whenever the palette changes.

#include "app/main_form.h"
#include "platform/ui/palette_colours.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace {

// The style's close picture is drawn dark for light desktops; on a dark one a cross in
// the text colour stays visible.
QIcon CrossIcon(const QColor& colour) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(4, 4), QPointF(12, 12));
    painter.drawLine(QPointF(12, 4), QPointF(4, 12));
    painter.end();
    return QIcon(pixmap);
}

} // namespace

void TForm1::ApplyPaletteColours() {
    const QString emphasis = platform::ui::EmphasisColour(palette()).name();
    const bool dark = platform::ui::IsDarkPalette(palette());
    for (QPushButton* button : {ConnectBtn, Button11, Button4})
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; } QPushButton:disabled { color: gray; }")
                .arg(emphasis));
    ProductLabel->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(emphasis));
    ExplorerButton1->setIcon(dark ? CrossIcon(palette().color(QPalette::ButtonText))
                                  : style()->standardIcon(QStyle::SP_DialogCloseButton));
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
