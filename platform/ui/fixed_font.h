#pragma once
// A font whose characters are all of one width, for text read column by column (a
// fingerprint, a file shown as it is).

#include <QFont>

namespace platform::ui {

// The system's fixed font, or where that is not fixed-pitch (fontconfig's "monospace"
// may name Noto Sans Mono, which it does not mark as mono) the first installed family
// that is.
QFont FixedPitchFont();

} // namespace platform::ui
