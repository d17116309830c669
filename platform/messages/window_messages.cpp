#include "platform/messages/window_messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimerEvent>
#include <chrono>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::messages {
namespace {

QEvent::Type PostedMessageType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class PostedMessageEvent final : public QEvent {
public:
    PostedMessageEvent(unsigned msg, WParam wParam, LParam lParam)
        : QEvent(PostedMessageType()), msg_(msg), wParam_(wParam), lParam_(lParam) {}
    unsigned msg_;
    WParam wParam_;
    LParam lParam_;
};

class HiddenWindow;

// Windows are children of the application, so none outlives it; each leaves
// this map as it is destroyed.
std::unordered_map<WindowHandle, HiddenWindow*>& Registry() {
    static std::unordered_map<WindowHandle, HiddenWindow*> registry;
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
        auto it = registry.find(handle_);
        if (it != registry.end() && it->second == this) registry.erase(it);
    }

    bool dead() const { return dead_; }

    // Deleting the procedure while it runs would destroy the closure under its
    // own feet, so a window destroyed from inside it goes when the outermost
    // call returns.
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
            killTimer(timer.second);
        timers_.clear();
        Registry().erase(handle_);
        if (depth_ == 0) delete this;
    }

    unsigned StartTimer(unsigned id, unsigned periodMs) {
        const int qtId = startTimer(std::chrono::milliseconds(periodMs), Qt::PreciseTimer);
        if (qtId == 0) return 0;
        for (auto& timer : timers_) {
            if (timer.first == id) {
                killTimer(timer.second);
                timer.second = qtId;
                return id;
            }
        }
        timers_.emplace_back(id, qtId);
        return id;
    }

    bool StopTimer(unsigned id) {
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->first == id) {
                killTimer(it->second);
                timers_.erase(it);
                return true;
            }
        }
        return false;
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() == PostedMessageType()) {
            if (!dead_) {
                const auto* posted = static_cast<PostedMessageEvent*>(event);
                Call(posted->msg_, posted->wParam_, posted->lParam_);
            }
            return true; // `this` may be gone
        }
        return QObject::event(event);
    }

    void timerEvent(QTimerEvent* event) override {
        if (dead_) return;
        for (const auto& timer : timers_) {
            if (timer.second == event->timerId()) {
                Call(WM_TIMER, timer.first, 0);
                return; // `this` may be gone
            }
        }
    }

private:
    WindowHandle handle_;
    WindowProcedure procedure_;
    bool dead_ = false;
    int depth_ = 0;
    // A window has a handful of timers at most; a vector beats a map here.
    std::vector<std::pair<unsigned, int>> timers_;
};

HiddenWindow* Find(WindowHandle window) {
    auto& registry = Registry();
    auto it = registry.find(window);
    return it == registry.end() ? nullptr : it->second;
}

} // namespace

WindowHandle AllocateHWnd(WindowProcedure procedure) {
    if (!procedure || !QCoreApplication::instance()) return 0;
    const WindowHandle handle = nextHandle++;
    Registry().emplace(handle, new HiddenWindow(handle, std::move(procedure)));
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
    return w ? w->Call(msg, wParam, lParam) : 0;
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
    QCoreApplication::processEvents();
}

void WaitMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

std::uint32_t GetTickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

} // namespace platform::messages
