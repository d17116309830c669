/*
 * Runs the asynchronous host look-up of the POSIX sockets library on real names, through entry
 * points fetched by ordinal. The fixture starts the library and opens a message window; a look-up
 * returns a handle at once, and its result comes later as a message, which the fixture stores and
 * finds again by that handle. The host entry itself is laid out in the caller's buffer, so a
 * buffer must outlive its request unless the request is cancelled or its window destroyed. A
 * request refused in the call gives handle 0 and leaves its reason in the last error.
 */
#include "platform/messages/window_messages.h"
#include "platform/sockets/library_registry.h"
#include "platform/sockets/wsa_errors.h"
#include "tests/support/event_wait.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using namespace platform::sockets;
using namespace platform::messages;
using tern::test::WaitFor;

constexpr unsigned kLookupMessage = WM_USER;
constexpr int kWaitMs = 5000;

// The cast checks nothing: Fn has to be the signature that belongs to the ordinal.
template <typename Fn> Fn Bind(int ordinal) {
    return reinterpret_cast<Fn>(PosixSocketsLibrary()->ProcByOrdinal(ordinal));
}

// One message taken apart: wParam is the request's handle, the low word of lParam the buffer size
// needed and the high word the error, 0 for success.
struct Answer {
    AsyncHandle handle;
    int needed;
    int error;
};

class LookupFixture : public ::testing::Test {
protected:
    void SetUp() override {
        WSAData data{};
        ASSERT_EQ(startup(0x0101, &data), 0);
        window = AllocateHWnd([this](Message& m) {
            if (m.Msg == kLookupMessage)
                answers.push_back({m.wParam, LoWord(m.lParam), HiWord(m.lParam)});
        });
    }
    // The window goes first, since its handler writes into this fixture's answers.
    void TearDown() override {
        DeallocateHWnd(window);
        cleanup();
    }

    AsyncHandle Lookup(const char* name, char* buf, int buflen, WindowHandle to = 0) {
        return lookup(to ? to : window, kLookupMessage, name, buf, buflen);
    }

    // The pointer leads into the vector, so it holds only until the next answer is pushed; use it
    // up before waiting for another.
    const Answer* AnswerTo(AsyncHandle handle) const {
        auto found = std::find_if(answers.begin(), answers.end(),
                                  [&](const Answer& a) { return a.handle == handle; });
        return found == answers.end() ? nullptr : &*found;
    }

    // Gives nullptr when the time runs out, so callers assert on the result before they read it.
    const Answer* WaitAnswer(AsyncHandle handle, int ms = kWaitMs) {
        WaitFor([&] { return AnswerTo(handle) != nullptr; }, ms);
        return AnswerTo(handle);
    }

    WSAStartupFn startup = Bind<WSAStartupFn>(ordWSAStartup);
    WSACleanupFn cleanup = Bind<WSACleanupFn>(ordWSACleanup);
    WSAAsyncGetHostByNameFn lookup = Bind<WSAAsyncGetHostByNameFn>(ordWSAAsyncGetHostByName);
    WSACancelAsyncRequestFn cancel = Bind<WSACancelAsyncRequestFn>(ordWSACancelAsyncRequest);
    WSAGetLastErrorFn lastError = Bind<WSAGetLastErrorFn>(ordWSAGetLastError);
    WindowHandle window = 0;
    std::vector<Answer> answers;
};

using platform_lookup = LookupFixture;

TEST_F(platform_lookup, LocalhostIsAnsweredWithTheLoopbackAddressLaidOutInTheBuffer) {
    alignas(HostEnt) char buf[MAXGETHOSTSTRUCT] = {};
    const AsyncHandle handle = Lookup("localhost", buf, sizeof buf);
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(answers.empty()) << "answered inside the call";
    const Answer* answer = WaitAnswer(handle);
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(answer->error, 0);

    // True when the n bytes from p lie wholly in buf: every pointer of the entry must lead back
    // into the caller's own buffer.
    const auto inside = [&](const void* p, std::size_t n) {
        const char* c = static_cast<const char*>(p);
        return c >= buf && c + n <= buf + sizeof buf;
    };
    HostEnt entry;
    std::memcpy(&entry, buf, sizeof entry);
    EXPECT_EQ(entry.h_addrtype, AF_INET_FAMILY);
    EXPECT_EQ(entry.h_length, 4);
    // The first byte is checked before strlen may read from it; the next line then checks the
    // whole name with its terminator.
    ASSERT_TRUE(inside(entry.h_name, 1));
    EXPECT_TRUE(inside(entry.h_name, std::strlen(entry.h_name) + 1));
    EXPECT_GT(std::strlen(entry.h_name), 0u);
    ASSERT_TRUE(inside(entry.h_aliases, sizeof(char*)));
    EXPECT_EQ(entry.h_aliases[0], nullptr);
    std::vector<std::uint32_t> addresses;
    for (std::size_t i = 0;; ++i) {
        // The slot is checked before it is read, so a list without its closing null pointer fails
        // here and does not run on past the buffer.
        ASSERT_TRUE(inside(entry.h_addr_list + i, sizeof(char*)));
        if (!entry.h_addr_list[i]) break;
        ASSERT_TRUE(inside(entry.h_addr_list[i], 4));
        std::uint32_t address;
        std::memcpy(&address, entry.h_addr_list[i], 4);
        addresses.push_back(address);
    }
    // Both sides are copied byte for byte into integers, so the comparison holds in either byte
    // order of the machine.
    const unsigned char loopback[4] = {127, 0, 0, 1};
    std::uint32_t expected;
    std::memcpy(&expected, loopback, 4);
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), expected), addresses.end());
    EXPECT_EQ(cancel(handle), SOCKET_ERROR) << "a finished request cannot be cancelled";
    EXPECT_EQ(lastError(), WSAEINVAL);
}

TEST_F(platform_lookup, FailuresAreReportedWithTheirErrorNumbers) {
    alignas(HostEnt) char buf[MAXGETHOSTSTRUCT] = {};
    // An IPv6 literal has no address of the family this look-up asks for; the system
    // says so without a name server.
    const AsyncHandle noAddress = Lookup("::1", buf, sizeof buf);
    ASSERT_NE(noAddress, 0u);
    // Room for the structure but not for the name and addresses behind it: the request is accepted
    // and fails later by message. One byte less than the structure, further down, is refused in
    // the call.
    const int tooSmallLen = static_cast<int>(sizeof(HostEnt)) + 8;
    const AsyncHandle tooSmall = Lookup("localhost", buf, tooSmallLen);
    ASSERT_NE(tooSmall, 0u);

    // Answers are found by handle, so the second request may be waited for first.
    const Answer* small = WaitAnswer(tooSmall);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->error, WSAENOBUFS);
    EXPECT_GT(small->needed, tooSmallLen);
    const Answer* none = WaitAnswer(noAddress);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->error, WSANO_DATA);

    EXPECT_EQ(Lookup(nullptr, buf, sizeof buf), 0u);
    EXPECT_EQ(lastError(), WSAEFAULT);
    EXPECT_EQ(Lookup("localhost", buf, sizeof(HostEnt) - 1), 0u);
    EXPECT_EQ(lastError(), WSAENOBUFS);
    // A handle that was valid once but whose window is destroyed must be refused in the call.
    WindowHandle gone = AllocateHWnd([](Message&) {});
    DeallocateHWnd(gone);
    EXPECT_EQ(Lookup("localhost", buf, sizeof buf, gone), 0u);
    EXPECT_EQ(lastError(), WSAEINVAL);
}

TEST_F(platform_lookup, AnswersThatNobodyWaitsForAreDropped) {
    alignas(HostEnt) char cancelledBuf[MAXGETHOSTSTRUCT] = {};
    const AsyncHandle cancelled = Lookup("localhost", cancelledBuf, sizeof cancelledBuf);
    ASSERT_NE(cancelled, 0u);
    EXPECT_EQ(cancel(cancelled), 0);
    EXPECT_EQ(cancel(cancelled), SOCKET_ERROR);
    EXPECT_EQ(lastError(), WSAEINVAL);

    // The buffer of a destroyed window's owner is gone too: AddressSanitizer
    // reports any write into it.
    int orphanAnswers = 0;
    // Counts whatever message arrives, not just the look-up's, so nothing at all may reach this
    // window.
    const WindowHandle orphanWindow = AllocateHWnd([&](Message&) { ++orphanAnswers; });
    auto orphanBuf = std::make_unique<char[]>(MAXGETHOSTSTRUCT);
    ASSERT_NE(Lookup("localhost", orphanBuf.get(), MAXGETHOSTSTRUCT, orphanWindow), 0u);
    DeallocateHWnd(orphanWindow);
    orphanBuf.reset();

    alignas(HostEnt) char buf[MAXGETHOSTSTRUCT] = {};
    // A later request that must be answered shows that look-ups still work after the cancelled and
    // the orphaned one.
    const AsyncHandle witness = Lookup("localhost", buf, sizeof buf);
    ASSERT_NE(WaitAnswer(witness), nullptr);
    // The dropped ones started earlier; give a straggler a moment all the same.
    WaitFor([] { return false; }, 200);
    // Only the witness was answered; a message for the cancelled request would make this 2.
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(orphanAnswers, 0);
    EXPECT_TRUE(std::all_of(std::begin(cancelledBuf), std::end(cancelledBuf),
                            [](char c) { return c == 0; }));
}

} // namespace
