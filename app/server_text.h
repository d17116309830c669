#pragma once
// Text from a server is bytes in no declared encoding. The window shows it decoded
// and keeps the bytes themselves for whatever it sends back.

#include "dialogs/visible_text.h"

#include <QString>
#include <string_view>

// UTF-8 when the bytes are valid UTF-8, else Latin-1 (every byte one character), so
// no name is ever shown with replacement characters or lost.
QString DecodeServerText(std::string_view bytes);

// DecodeServerText, then VisibleText (dialogs/visible_text.h).
QString ShownServerText(std::string_view bytes);

// A local path in the system's own bytes, decoded as the system names files, then
// VisibleText.
QString ShownLocalPath(std::string_view path);
