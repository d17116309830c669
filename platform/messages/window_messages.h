#pragma once
// Hidden windows, posted messages and window timers over Qt's event loop.
//
// The components above were written for a message-driven toolkit: every socket
// happening, every timer tick and every deferred notification reaches an object as
// a numbered message to its own hidden window. This layer gives them exactly that.
// All functions must be called on the thread that runs the Qt event loop.

#include <cstdint>
#include <functional>

namespace platform::messages {

using WindowHandle = std::uint32_t; // 0 is never a window; handles are never reused
using WParam = std::uintptr_t;
using LParam = std::intptr_t;

struct Message {
    unsigned Msg = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    std::intptr_t Result = 0;
};

using WindowProcedure = std::function<void(Message&)>;

inline constexpr unsigned WM_QUERYENDSESSION = 17;
inline constexpr unsigned WM_TIMER = 275;
inline constexpr unsigned WM_USER = 1024;

// Creates a hidden window whose messages go to procedure.
WindowHandle AllocateHWnd(WindowProcedure procedure);
// Destroys it; messages still queued for it are dropped, its timers stop.
// Safe to call from inside the window's own procedure.
void DeallocateHWnd(WindowHandle window);
bool IsWindow(WindowHandle window);

// Queues the message; it is delivered from the event loop after the caller has
// returned, in the order of posting. False when there is no such window.
bool PostMessage(WindowHandle window, unsigned msg, WParam wParam, LParam lParam);
// Delivers at once, through the window procedure; 0 when there is no such window.
std::intptr_t SendMessage(WindowHandle window, unsigned msg, WParam wParam, LParam lParam);
// The answer of a window procedure to a message it does not handle.
std::intptr_t DefWindowProc(const Message& message);

// Holds the window's messages: from now until the matching ReleaseMessages, whatever is
// posted or sent to it and its timers' ticks (one per timer) wait, in order, and are
// posted again when the last hold goes. For a component that calls out to a handler that
// may pump the loop (a modal question): none of its own notifications runs inside that
// handler, while every other window goes on. Holds nest; SendMessage to a held window
// returns 0.
void HoldMessages(WindowHandle window);
void ReleaseMessages(WindowHandle window);
// Drops the held messages numbered msg: notifications of a socket that has been closed.
void DropHeldMessages(WindowHandle window, unsigned msg);

// Starts (or restarts) timer id on the window: WM_TIMER with wParam = id every
// periodMs. Returns id, or 0 when the window does not exist or id is 0.
unsigned SetTimer(WindowHandle window, unsigned id, unsigned periodMs);
bool KillTimer(WindowHandle window, unsigned id);

// Runs the events that are waiting, then returns. Any handler may run inside.
void ProcessMessages();
// As ProcessMessages, but when nothing is waiting, first sleeps until something is.
void WaitMessages();
// As WaitMessages, but sleeps at most timeoutMs when nothing comes.
void WaitMessages(int timeoutMs);

// Milliseconds of a monotonic clock, 32 bits wide (wraps after about 49 days).
std::uint32_t GetTickCount();

// The low and high 16 bits of a message parameter.
constexpr std::uint16_t LoWord(LParam value) {
    return static_cast<std::uint16_t>(value & 0xFFFF);
}
constexpr std::uint16_t HiWord(LParam value) {
    return static_cast<std::uint16_t>((static_cast<std::uintptr_t>(value) >> 16) & 0xFFFF);
}
constexpr LParam MakeLong(std::uint16_t low, std::uint16_t high) {
    return static_cast<LParam>((static_cast<std::uint32_t>(high) << 16) | low);
}

} // namespace platform::messages
