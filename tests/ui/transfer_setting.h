#pragma once
// The window's setting that moves one file at a time on the browsing connection, as the
// tests of that flow script it.

#include <QSettings>
#include <QString>

namespace tern::test {

// In the configuration directory configDir (XDG_CONFIG_HOME), before the window starts.
inline void KeepTransfersOnBrowsingConnection(const QString& configDir) {
    QSettings settings(configDir + "/ftptern/ftptern.conf", QSettings::IniFormat);
    settings.setValue("Transfers/OnBrowsingConnection", true);
}

} // namespace tern::test
