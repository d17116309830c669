#include "app/application_identity.h"

#include <QApplication>
#include <QIcon>

void SetApplicationIdentity() {
    QApplication::setApplicationName("FTP - Tern");
    // Wayland compositors find the icon through the launcher entry of this name.
    QGuiApplication::setDesktopFileName("ftptern");
    QApplication::setWindowIcon(QIcon(":/ftptern.svg"));
}
