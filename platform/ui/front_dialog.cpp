#include "platform/ui/front_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

namespace platform::ui {

namespace {

bool StaysOnTop(const QWidget* window) {
    return window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

bool OtherWindowOnTopShown(const QWidget* dialog) {
    for (const QWidget* window : QApplication::topLevelWidgets())
        if (window != dialog && window->isVisible() && StaysOnTop(window)) return true;
    return false;
}

} // namespace

int ExecInFront(QDialog* dialog) {
    QPointer<QDialog> guard(dialog);
    // Set before the window exists on the screen: changing it on a shown window hides it.
    const bool lifted = !StaysOnTop(dialog) && OtherWindowOnTopShown(dialog);
    if (lifted) dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Once it is shown: a window manager may map a dialog without giving it the focus.
    QTimer::singleShot(0, dialog, [dialog] {
        dialog->raise();
        dialog->activateWindow();
    });
    const int result = dialog->exec();
    // A dialog kept for later (the input form) is on top only while it needs to be.
    if (lifted && guard) guard->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    return result;
}

} // namespace platform::ui
