#pragma once
// The screen cursor: one value for the whole application that commands test to
// see whether a wait is showing. Setting it shows it over every window at once.

namespace platform::ui {

enum class CursorShape { Default, HourGlass };

CursorShape ScreenCursor();
void SetScreenCursor(CursorShape shape);

} // namespace platform::ui
