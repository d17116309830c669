#pragma once
// Named libraries loaded at run time and bound by ordinal.
//
// "WSOCK32.DLL" maps to the POSIX-backed sockets library by default. Tests
// register another library under that name (one that lacks an ordinal, or wraps
// the real one and fails on chosen calls); that seam reaches every failure path
// of the transport without a broken network.

#include "platform/sockets/wsock_api.h"

#include <memory>
#include <string>

namespace platform::sockets {

class Library {
public:
    virtual ~Library() = default;
    // The entry point with this ordinal, or nullptr when the library lacks it.
    virtual ProcAddress ProcByOrdinal(int ordinal) const = 0;
};

using ModuleHandle = std::uintptr_t; // below 32 means the load failed

inline constexpr const char* kSocketsLibraryName = "WSOCK32.DLL";

// Names are matched without regard to case, as the loader of the original
// platform does. Registering under a name replaces what was there;
// registering nullptr removes it.
void RegisterLibrary(const std::string& name, std::shared_ptr<const Library> library);
// Puts the default POSIX sockets library back under kSocketsLibraryName.
void RestoreDefaultLibraries();

ModuleHandle LoadLibrary(const std::string& name);
ProcAddress GetProcAddress(ModuleHandle module, int ordinal);
void FreeLibrary(ModuleHandle module);

// The POSIX implementation itself, for libraries that wrap it.
std::shared_ptr<const Library> PosixSocketsLibrary();

} // namespace platform::sockets
