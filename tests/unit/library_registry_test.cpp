/*
 * Checks how sockets libraries are loaded by name, asked for functions by ordinal, replaced and
 * restored. Names match in any case, each load gives a handle of its own, and values below 32 mean
 * failure. RegisterLibrary decides what later loads receive, while modules already loaded keep the
 * library they started with. The registry is shared by the whole process, so the replacing test
 * has to end with RestoreDefaultLibraries.
 */
#include "platform/sockets/library_registry.h"
#include "platform/sockets/wsa_errors.h"
#include "tests/support/wrapped_sockets_library.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::sockets;

TEST(platform_libraries, TheSocketsLibraryIsFoundInAnyCaseWithAll46Ordinals) {
    const ModuleHandle upper = LoadLibrary("WSOCK32.DLL");
    const ModuleHandle lower = LoadLibrary("wsock32.dll");
    ASSERT_GE(upper, 32u);
    ASSERT_GE(lower, 32u);
    EXPECT_NE(upper, lower);
    for (const int ordinal : kAllOrdinals)
        EXPECT_NE(GetProcAddress(upper, ordinal), nullptr) << "ordinal " << ordinal;
    for (const int outside : {0, 24, 50, 58, 100, 117, -1})
        EXPECT_EQ(GetProcAddress(upper, outside), nullptr) << "ordinal " << outside;

    // Freeing one handle must not disturb the other, although both were loaded from the same
    // library.
    FreeLibrary(upper);
    EXPECT_EQ(GetProcAddress(upper, ordSocket), nullptr);
    EXPECT_NE(GetProcAddress(lower, ordSocket), nullptr);
    FreeLibrary(lower);

    EXPECT_LT(LoadLibrary("WSOCK33.DLL"), 32u);
    EXPECT_LT(LoadLibrary(""), 32u);
    EXPECT_EQ(GetProcAddress(0, ordSocket), nullptr);
}

// Sets the error through the real library, because the wrapped module's WSAGetLastError is not
// replaced and reads it from there.
int RefusingConnect(Socket, const SockAddr*, int) {
    tern::test::WrappedSocketsLibrary::Real<WSASetLastErrorFn>(ordWSASetLastError)(WSAECONNREFUSED);
    return SOCKET_ERROR;
}

TEST(platform_libraries, ARegisteredLibraryReplacesTheDefaultUntilRestored) {
    const auto posix = PosixSocketsLibrary();
    const ModuleHandle before = LoadLibrary(kSocketsLibraryName);

    auto lacking = std::make_shared<tern::test::WrappedSocketsLibrary>();
    lacking->Remove(ordWSAIsBlocking);
    RegisterLibrary("Wsock32.Dll", lacking);
    const ModuleHandle incomplete = LoadLibrary(kSocketsLibraryName);
    ASSERT_GE(incomplete, 32u);
    EXPECT_EQ(GetProcAddress(incomplete, ordWSAIsBlocking), nullptr);
    EXPECT_EQ(GetProcAddress(incomplete, ordSocket), posix->ProcByOrdinal(ordSocket));

    auto wrapping = std::make_shared<tern::test::WrappedSocketsLibrary>();
    wrapping->Replace(ordConnect, &RefusingConnect);
    RegisterLibrary(kSocketsLibraryName, wrapping);
    lacking.reset(); // the loaded module must keep it alive
    EXPECT_EQ(GetProcAddress(incomplete, ordWSAIsBlocking), nullptr);
    EXPECT_NE(GetProcAddress(incomplete, ordSocket), nullptr);

    const ModuleHandle wrapped = LoadLibrary(kSocketsLibraryName);
    const auto connect = reinterpret_cast<ConnectFn>(GetProcAddress(wrapped, ordConnect));
    ASSERT_NE(connect, nullptr);
    // The socket number and null address are never used: the call ends in RefusingConnect.
    EXPECT_EQ(connect(3, nullptr, 0), SOCKET_ERROR);
    EXPECT_EQ(reinterpret_cast<WSAGetLastErrorFn>(GetProcAddress(wrapped, ordWSAGetLastError))(),
              WSAECONNREFUSED);
    EXPECT_EQ(GetProcAddress(wrapped, ordRecv), posix->ProcByOrdinal(ordRecv));
    // Loaded before any registration: still the POSIX library.
    EXPECT_EQ(GetProcAddress(before, ordConnect), posix->ProcByOrdinal(ordConnect));

    // Registering null makes the name unknown, so loading fails; it does not bring the default
    // back. That takes RestoreDefaultLibraries.
    RegisterLibrary(kSocketsLibraryName, nullptr);
    EXPECT_LT(LoadLibrary(kSocketsLibraryName), 32u);

    RestoreDefaultLibraries();
    const ModuleHandle restored = LoadLibrary(kSocketsLibraryName);
    EXPECT_EQ(GetProcAddress(restored, ordConnect), posix->ProcByOrdinal(ordConnect));

    for (const ModuleHandle module : {before, incomplete, wrapped, restored})
        FreeLibrary(module);
}

} // namespace
