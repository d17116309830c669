/*
 * Checks the message layer with real windows, a real queue and a real clock. Each test gives its
 * windows closures that record what arrives, posts or sends messages or sets timers, and then
 * pumps until a condition holds or the time limit passes. The order of the records shows that
 * posted messages wait for the pump while sent ones run at once. Where nothing may arrive, the
 * test first drains the queue through a separate witness window, so that silence means more than
 * not having waited.
 */
#include "platform/messages/window_messages.h"
#include "tests/support/event_wait.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace platform::messages;
using tern::test::WaitFor;

// An upper limit for a slow machine; a wait ends as soon as its condition holds, so a passing test
// seldom comes near it.
constexpr int kWaitMs = 5000;

// Every message any window of the test got, as "window:msg".
struct Log {
    std::vector<std::string> lines;
    void Add(const char* window, const Message& m) {
        lines.push_back(std::string(window) + ":" + std::to_string(m.Msg));
    }
};

// Waits until everything posted so far has been delivered and a short timer
// has come due, so that whatever was queued or due before has had its chance.
bool DrainQueueAndTimers() {
    // Two flags are needed because messages and timers arrive by different routes. The posted
    // message shows that the queue before it was worked off, and the timer gives others already
    // due a chance to fire.
    bool posted = false;
    bool ticked = false;
    const WindowHandle witness = AllocateHWnd([&](Message& m) {
        if (m.Msg == WM_TIMER)
            ticked = true;
        else
            posted = true;
    });
    PostMessage(witness, WM_USER, 0, 0);
    SetTimer(witness, 1, 20);
    const bool done = WaitFor([&] { return posted && ticked; }, kWaitMs);
    DeallocateHWnd(witness);
    return done;
}

TEST(platform_messages, PostedMessagesArriveInPostingOrderAfterThePosterReturns) {
    Log log;
    WindowHandle a = 0;
    WindowHandle b = 0;
    // The result depends on the message, so the 44 logged below can only come from b having
    // handled message 4.
    b = AllocateHWnd([&](Message& m) {
        log.Add("b", m);
        m.Result = 40 + static_cast<int>(m.Msg);
    });
    a = AllocateHWnd([&](Message& m) {
        log.Add("a", m);
        // Message 4 is sent after 2 and 3 are posted but must be handled first, inside this call.
        // The posted ones wait until the procedure of a has returned.
        if (m.Msg == 1) {
            PostMessage(b, 2, 0, 0);
            PostMessage(a, 3, 0, 0);
            log.lines.push_back("sent:" + std::to_string(SendMessage(b, 4, 0, 0)));
            log.lines.push_back("a:1 returns");
        }
    });
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_NE(a, b);

    ASSERT_TRUE(PostMessage(a, 1, 7, -7));
    EXPECT_TRUE(log.lines.empty()) << "a posted message ran inside PostMessage";
    ASSERT_TRUE(WaitFor([&] { return log.lines.size() >= 6; }, kWaitMs));
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"a:1", "b:4", "sent:44", "a:1 returns", "b:2", "a:3"}));
    EXPECT_EQ(DefWindowProc(Message{99, 1, 2, 3}), 0);

    DeallocateHWnd(a);
    DeallocateHWnd(b);
}

// Both ways of destroying a window: from outside while messages wait for it,
// and from inside its own procedure with more messages and a timer pending.
class DestroyedWindow : public ::testing::TestWithParam<bool> {};

TEST_P(DestroyedWindow, GetsNothingMore) {
    const bool fromInside = GetParam();
    std::vector<unsigned> posted;
    bool destroyed = false;
    int afterDestruction = 0;
    WindowHandle w = 0;
    // The closure reads w when it runs, not when it is made, so it sees the handle assigned after
    // AllocateHWnd returns.
    w = AllocateHWnd([&](Message& m) {
        if (destroyed) ++afterDestruction;
        if (m.Msg != WM_TIMER) posted.push_back(m.Msg);
        if (fromInside && m.Msg == 1) {
            DeallocateHWnd(w);
            destroyed = true;
            // Handlers pump, and others post meanwhile: the queued messages
            // must not come now either.
            bool otherRan = false;
            const WindowHandle other = AllocateHWnd([&](Message&) { otherRan = true; });
            PostMessage(other, WM_USER, 0, 0);
            // Pumps by hand for at most 100 rounds, until the other window's message has come.
            // Messages 2 and 3 were queued before it, so a wrong delivery to w would show up here.
            for (int i = 0; i < 100 && !otherRan; ++i)
                ProcessMessages();
            DeallocateHWnd(other);
            // The closure must outlive its own window's destruction.
            posted.push_back(101);
        }
    });
    ASSERT_NE(w, 0u);
    // A timer of 1 ms is due almost at once, so a tick that outlives the window would be caught
    // while draining.
    ASSERT_EQ(SetTimer(w, 1, 1), 1u);
    for (unsigned msg = 1; msg <= 3; ++msg)
        ASSERT_TRUE(PostMessage(w, msg, 0, 0));
    if (!fromInside) {
        DeallocateHWnd(w);
        destroyed = true;
    }

    ASSERT_TRUE(DrainQueueAndTimers());
    // From inside, message 1 is handled and 101 marks the end of the closure, while 2 and 3 are
    // dropped. From outside, nothing was pumped before the destruction, so the list stays empty.
    const std::vector<unsigned> expected =
        fromInside ? std::vector<unsigned>{1, 101} : std::vector<unsigned>{};
    EXPECT_EQ(posted, expected);
    EXPECT_EQ(afterDestruction, 0);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(PostMessage(w, 5, 0, 0));
    EXPECT_EQ(SendMessage(w, 5, 0, 0), 0);
    EXPECT_EQ(SetTimer(w, 2, 10), 0u);

    const WindowHandle next = AllocateHWnd([](Message&) {});
    // With ever larger handles, an old one kept somewhere cannot reach a newer window by chance.
    EXPECT_GT(next, w) << "a handle was used again";
    DeallocateHWnd(next);
}

INSTANTIATE_TEST_SUITE_P(platform_messages, DestroyedWindow, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "FromInsideItsProcedure"
                                                           : "FromOutside");
                         });

TEST(platform_messages, TimersCarryTheirIdAndSettingAgainReplacesTheTimer) {
    std::map<WParam, int> ticks;
    bool otherMessage = false;
    const WindowHandle w = AllocateHWnd([&](Message& m) {
        if (m.Msg == WM_TIMER && m.lParam == 0)
            ++ticks[m.wParam];
        else
            otherMessage = true;
    });
    constexpr unsigned kHour = 3600 * 1000;
    // Both directions of replacement are tried: timer 5 goes from 10 ms to an hour and timer 6
    // from an hour to 10 ms. Timer 0 is refused, as 0 is the failure result.
    ASSERT_EQ(SetTimer(w, 5, 10), 5u);
    ASSERT_EQ(SetTimer(w, 5, kHour), 5u); // goes quiet
    ASSERT_EQ(SetTimer(w, 6, kHour), 6u);
    ASSERT_EQ(SetTimer(w, 6, 10), 6u); // starts ticking
    ASSERT_EQ(SetTimer(w, 7, 10), 7u);
    EXPECT_EQ(SetTimer(w, 0, 10), 0u);

    ASSERT_TRUE(WaitFor([&] { return ticks[7] >= 1; }, kWaitMs));
    EXPECT_TRUE(KillTimer(w, 7));
    // Ticks before the kill are allowed, so the later check compares with this count and not with
    // a fixed number.
    const int sevenAtKill = ticks[7];
    // Timer 6 is the clock: ten of its ticks are at least 100 ms.
    ASSERT_TRUE(WaitFor([&] { return ticks[6] >= 10; }, kWaitMs));
    EXPECT_EQ(ticks[5], 0);
    EXPECT_EQ(ticks[7], sevenAtKill);
    EXPECT_FALSE(otherMessage);
    EXPECT_FALSE(KillTimer(w, 7));
    EXPECT_FALSE(KillTimer(w, 99));
    DeallocateHWnd(w);
}

TEST(platform_messages, TickCountIsAMonotonicMillisecondClock) {
    const std::uint32_t start = GetTickCount();
    std::uint32_t previous = start;
    for (int i = 0; i < 10000; ++i) {
        const std::uint32_t now = GetTickCount();
        // The unsigned difference stays right when the counter wraps: from 0xFFFFFFFE to 3 it is
        // 5. The signed difference below turns a step backwards into a negative number.
        ASSERT_LE(static_cast<std::uint32_t>(now - start), static_cast<std::uint32_t>(1000));
        ASSERT_GE(static_cast<std::int32_t>(now - previous), 0);
        previous = now;
    }
    bool ticked = false;
    const WindowHandle w = AllocateHWnd([&](Message& m) { ticked = m.Msg == WM_TIMER; });
    const std::uint32_t before = GetTickCount();
    SetTimer(w, 1, 50);
    ASSERT_TRUE(WaitFor([&] { return ticked; }, kWaitMs));
    const std::uint32_t elapsed = GetTickCount() - before;
    // The limit lies 5 ms below the timer's 50, which leaves room for rounding between the timer
    // and the tick clock.
    EXPECT_GE(elapsed, 45u);
    EXPECT_LT(elapsed, static_cast<std::uint32_t>(kWaitMs));
    DeallocateHWnd(w);
}

} // namespace
