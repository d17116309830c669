/*
 * Hands an address to the desktop only if it parses strictly as an absolute URL.
 */
#include "platform/ui/web_launch.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform::ui {

bool OpenWebAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return false;
    return QDesktopServices::openUrl(url);
}

} // namespace platform::ui
