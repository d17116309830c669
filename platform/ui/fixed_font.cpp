#include "platform/ui/fixed_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace platform::ui {

QFont FixedPitchFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (QFontInfo(font).fixedPitch()) return font;
    // Looked for once: the installed families do not change while the program runs.
    static const QString fixedFamily = [] {
        for (const QString& family : QFontDatabase::families())
            if (QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family))
                return family;
        return QString();
    }();
    if (!fixedFamily.isEmpty()) font.setFamily(fixedFamily);
    return font;
}

} // namespace platform::ui
