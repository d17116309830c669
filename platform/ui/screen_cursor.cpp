#include "platform/ui/screen_cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace platform::ui {

namespace {

CursorShape current = CursorShape::Default;
bool pushed = false; // whether our override cursor is on the application's stack

} // namespace

CursorShape ScreenCursor() {
    return current;
}

void SetScreenCursor(CursorShape shape) {
    // A value, not a count: the hourglass set twice goes away with one default.
    if (shape == current) return;
    current = shape;
    if (shape == CursorShape::HourGlass && qGuiApp) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        pushed = true;
    } else if (shape == CursorShape::Default && pushed) {
        QGuiApplication::restoreOverrideCursor();
        pushed = false;
    }
}

} // namespace platform::ui
