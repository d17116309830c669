/*
 * Replaces control characters and invisible direction or line marks with readable hexadecimal
 * escapes, and returns text that holds none of them unchanged.
 */
#include "dialogs/visible_text.h"

#include <algorithm>

namespace {

bool Hidden(char16_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    switch (c) {
    case 0x061C: // Arabic letter mark
    case 0x200E: // left-to-right and right-to-left marks
    case 0x200F:
    case 0x2028: // line and paragraph separators
    case 0x2029:
        return true;
    default:
        // Direction embeddings and overrides, then direction isolates.
        return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    }
}

} // namespace

QString VisibleText(const QString& text) {
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return Hidden(c.unicode()); }))
        return text;
    QString shown;
    shown.reserve(text.size() + 8);
    for (QChar c : text) {
        const char16_t code = c.unicode();
        if (!Hidden(code))
            shown += c;
        else
            shown += (code <= 0xFF ? "\\x" : "\\u") +
                     QString::number(code, 16).toUpper().rightJustified(code <= 0xFF ? 2 : 4, '0');
    }
    return shown;
}
