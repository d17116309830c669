#include "platform/messages/window_messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QTimerEvent>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <utility>
#include <vector>

namespace platform::messages {

namespace detail {
namespace {
// Our posted messages and socket notifications not yet delivered or dropped.
std::size_t queuedCount = 0;
} // namespace

void CountQueued(int delta) {
    queuedCount = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(queuedCount) + delta);
}

std::size_t QueuedCount() {
    return queuedCount;
}
} // namespace detail

namespace {

using Clock = std::chrono::steady_clock;

// A sender that pumps between blocks of a transfer calls ProcessMessages some
// hundred thousand times a second; a full pass polls every descriptor each time
// and costs more than the send. Between passes nothing of ours waits (those
// always run at once), so only the kernel's news is up to this much late.
constexpr auto kPumpInterval = std::chrono::microseconds(500);
// Qt's precise timers keep to the millisecond.
constexpr auto kTimerSlack = std::chrono::milliseconds(1);

Clock::time_point lastFullPass;

QEvent::Type PostedMessageType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class PostedMessageEvent final : public QEvent {
public:
    PostedMessageEvent(unsigned msg, WParam wParam, LParam lParam)
        : QEvent(PostedMessageType()), msg_(msg), wParam_(wParam), lParam_(lParam) {
        detail::CountQueued(1);
    }
    // Qt deletes an event after its delivery, or undelivered with its receiver.
    ~PostedMessageEvent() override { Dequeue(); }
    PostedMessageEvent(const PostedMessageEvent&) = delete;
    PostedMessageEvent& operator=(const PostedMessageEvent&) = delete;
    // Out of the queue as its delivery begins: a handler that pumps for long
    // (an upload) is not waiting behind itself.
    void Dequeue() {
        if (queued_) detail::CountQueued(-1);
        queued_ = false;
    }
    bool queued_ = true;
    unsigned msg_;
    WParam wParam_;
    LParam lParam_;
};

class HiddenWindow;

// Indexed by handle: handles are small, dense and never reused, and every
// message looks its window up. Windows are children of the application, so
// none outlives it; each leaves the table as it is destroyed.
std::vector<HiddenWindow*>& Registry() {
    static std::vector<HiddenWindow*> registry{nullptr};
    return registry;
}

WindowHandle nextHandle = 1;

class HiddenWindow final : public QObject {
public:
    HiddenWindow(WindowHandle handle, WindowProcedure procedure)
        : QObject(QCoreApplication::instance()), handle_(handle), procedure_(std::move(procedure)) {
    }

    ~HiddenWindow() override {
        auto& registry = Registry();
        if (handle_ < registry.size() && registry[handle_] == this) registry[handle_] = nullptr;
    }

    bool dead() const { return dead_; }

    // Deleting the procedure while it runs would destroy the closure under its
    // own feet, so a window destroyed from inside it goes when the outermost
    // call returns.
    // Every delivery passes here: a held window keeps the message for later.
    std::intptr_t Deliver(unsigned msg, WParam wParam, LParam lParam) {
        if (holds_ == 0) return Call(msg, wParam, lParam);
        const bool tickHeld =
            msg == WM_TIMER && std::any_of(held_.begin(), held_.end(), [&](const Message& m) {
                return m.Msg == WM_TIMER && m.wParam == wParam;
            });
        if (!tickHeld) held_.push_back(Message{msg, wParam, lParam, 0});
        return 0;
    }

    void Hold() { ++holds_; }

    void Release() {
        if (holds_ == 0 || --holds_ > 0) return;
        std::vector<Message> held;
        held.swap(held_);
        for (const Message& m : held)
            QCoreApplication::postEvent(this, new PostedMessageEvent(m.Msg, m.wParam, m.lParam));
    }

    void DropHeld(unsigned msg) {
        held_.erase(std::remove_if(held_.begin(), held_.end(),
                                   [msg](const Message& m) { return m.Msg == msg; }),
                    held_.end());
    }

    std::intptr_t Call(unsigned msg, WParam wParam, LParam lParam) {
        Message message{msg, wParam, lParam, 0};
        ++depth_;
        procedure_(message);
        --depth_;
        if (dead_ && depth_ == 0) delete this;
        return message.Result;
    }

    void Destroy() {
        dead_ = true;
        for (const auto& timer : timers_)
            killTimer(timer.qtId);
        timers_.clear();
        Registry()[handle_] = nullptr;
        if (depth_ == 0) delete this;
    }

    unsigned StartTimer(unsigned id, unsigned periodMs) {
        const Clock::time_point now = Clock::now();
        for (auto& timer : timers_) {
            if (timer.id != id) continue;
            // Set again with the same period, as a watchdog is on every block of a
            // transfer: the running Qt timer is only told when it fires.
            if (timer.periodMs == periodMs) {
                timer.setAgainAt = now;
                timer.setAgain = true;
                return id;
            }
            const int qtId = startTimer(std::chrono::milliseconds(periodMs), Qt::PreciseTimer);
            if (qtId == 0) return 0;
            killTimer(timer.qtId);
            timer = WindowTimer{id, qtId, periodMs, periodMs, {}, false};
            return id;
        }
        const int qtId = startTimer(std::chrono::milliseconds(periodMs), Qt::PreciseTimer);
        if (qtId == 0) return 0;
        timers_.push_back(WindowTimer{id, qtId, periodMs, periodMs, {}, false});
        return id;
    }

    bool StopTimer(unsigned id) {
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->id == id) {
                killTimer(it->qtId);
                timers_.erase(it);
                return true;
            }
        }
        return false;
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() == PostedMessageType()) {
            auto* posted = static_cast<PostedMessageEvent*>(event);
            posted->Dequeue();
            if (!dead_) Deliver(posted->msg_, posted->wParam_, posted->lParam_);
            return true; // `this` may be gone
        }
        return QObject::event(event);
    }

    void timerEvent(QTimerEvent* event) override {
        if (dead_) return;
        for (auto& timer : timers_) {
            if (timer.qtId != event->timerId()) continue;
            const std::chrono::milliseconds period(timer.periodMs);
            if (timer.setAgain) {
                const auto since = Clock::now() - timer.setAgainAt;
                if (since + kTimerSlack < period) {
                    // Set again since it was started: the tick is due a period after that.
                    Rearm(timer, std::chrono::ceil<std::chrono::milliseconds>(period - since));
                    return;
                }
                timer.setAgain = false;
            }
            if (timer.armedMs != timer.periodMs) Rearm(timer, period);
            Deliver(WM_TIMER, timer.id, 0);
            return; // `this` may be gone
        }
    }

private:
    struct WindowTimer {
        unsigned id;
        int qtId;
        unsigned periodMs;
        unsigned armedMs; // what the Qt timer runs with: the period, or what is left of it
        Clock::time_point setAgainAt;
        bool setAgain;
    };

    void Rearm(WindowTimer& timer, std::chrono::milliseconds interval) {
        const int qtId = startTimer(interval, Qt::PreciseTimer);
        if (qtId == 0) return; // the old one goes on ticking: early rather than never
        killTimer(timer.qtId);
        timer.qtId = qtId;
        timer.armedMs = static_cast<unsigned>(interval.count());
    }

    WindowHandle handle_;
    WindowProcedure procedure_;
    bool dead_ = false;
    int depth_ = 0;
    int holds_ = 0;
    std::vector<Message> held_;
    // A window has a handful of timers at most; a vector beats a map here.
    std::vector<WindowTimer> timers_;
};

HiddenWindow* Find(WindowHandle window) {
    const auto& registry = Registry();
    return window < registry.size() ? registry[window] : nullptr;
}

} // namespace

WindowHandle AllocateHWnd(WindowProcedure procedure) {
    if (!procedure || !QCoreApplication::instance()) return 0;
    const WindowHandle handle = nextHandle++;
    auto& registry = Registry();
    registry.resize(static_cast<std::size_t>(handle) + 1, nullptr);
    registry[handle] = new HiddenWindow(handle, std::move(procedure));
    return handle;
}

void DeallocateHWnd(WindowHandle window) {
    if (HiddenWindow* w = Find(window)) w->Destroy();
}

bool IsWindow(WindowHandle window) {
    return Find(window) != nullptr;
}

bool PostMessage(WindowHandle window, unsigned msg, WParam wParam, LParam lParam) {
    HiddenWindow* w = Find(window);
    if (!w) return false;
    QCoreApplication::postEvent(w, new PostedMessageEvent(msg, wParam, lParam));
    return true;
}

std::intptr_t SendMessage(WindowHandle window, unsigned msg, WParam wParam, LParam lParam) {
    HiddenWindow* w = Find(window);
    return w ? w->Deliver(msg, wParam, lParam) : 0;
}

void HoldMessages(WindowHandle window) {
    if (HiddenWindow* w = Find(window)) w->Hold();
}

void ReleaseMessages(WindowHandle window) {
    if (HiddenWindow* w = Find(window)) w->Release();
}

void DropHeldMessages(WindowHandle window, unsigned msg) {
    if (HiddenWindow* w = Find(window)) w->DropHeld(msg);
}

std::intptr_t DefWindowProc(const Message&) {
    return 0;
}

unsigned SetTimer(WindowHandle window, unsigned id, unsigned periodMs) {
    HiddenWindow* w = Find(window);
    if (!w || id == 0) return 0;
    return w->StartTimer(id, periodMs);
}

bool KillTimer(WindowHandle window, unsigned id) {
    HiddenWindow* w = Find(window);
    return w && w->StopTimer(id);
}

void ProcessMessages() {
    const Clock::time_point now = Clock::now();
    if (detail::QueuedCount() == 0 && now - lastFullPass < kPumpInterval) return;
    lastFullPass = now;
    QCoreApplication::processEvents();
}

void WaitMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    lastFullPass = Clock::now();
}

void WaitMessages(int timeoutMs) {
    // The timer's own event ends the wait when nothing else does.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(timeoutMs);
    WaitMessages();
}

std::uint32_t GetTickCount() {
    const auto now = Clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

} // namespace platform::messages
