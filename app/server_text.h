#pragma once
// Text from a server is bytes in no declared encoding. The window shows it decoded
// and keeps the bytes themselves for whatever it sends back.

#include <QString>
#include <string_view>

// UTF-8 when the bytes are valid UTF-8, else Latin-1 (every byte one character), so
// no name is ever shown with replacement characters or lost.
QString DecodeServerText(std::string_view bytes);

// Text that a server (or any outside source) wrote, made safe to show: control
// characters, and the marks that reorder or split lines (right-to-left overrides,
// line separators), appear as visible escapes ("\x0A", "\u202E"), so no name can
// forge a log line or disguise itself. Display only: commands use the bytes.
QString VisibleText(const QString& text);

// DecodeServerText, then VisibleText.
QString ShownServerText(std::string_view bytes);
