#pragma once
// Opens a web address in the desktop's default browser.

#include <QString>

namespace platform::ui {

// False when the address is no absolute URL or the desktop could not open it.
bool OpenWebAddress(const QString& address);

} // namespace platform::ui
