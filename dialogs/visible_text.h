#pragma once
// Outside text as the dialogs and the window show it.

#include <QString>

// Text that a server (or any outside source) wrote, made safe to show: control
// characters, and the marks that reorder or split lines (right-to-left overrides,
// line separators), appear as visible escapes ("\x0A", "\u202E"), so no name can
// forge a log line or disguise itself. Display only: commands use the bytes.
QString VisibleText(const QString& text);
