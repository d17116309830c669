#pragma once
// Small pieces the program's forms share.

#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace dialogs {

// A font of the given family and pixel height; a missing family falls back to the system's
// sans-serif face rather than to whatever fontconfig matches first.
QFont FormFont(const QString& family, int pixelSize);

// Moves a top-level widget to the middle of the screen it is on.
void CenterOnScreen(QWidget* window);

// A group heading: small white text on grey across its group.
QLabel* GroupHeading(const QString& text, QWidget* parent);

} // namespace dialogs
