#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Window tests run offscreen unless the caller chose a platform (xvfb, a desktop).
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window keeps saved passwords in the desktop keyring: never in the one of the
    // desktop the tests run on. A test that wants a keyring names its own bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ftptern-window-tests");
    // Nor in the queue file of the user running them.
    QTemporaryDir stateHome;
    qputenv("XDG_STATE_HOME", stateHome.path().toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
