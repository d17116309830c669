#pragma once
// A sockets library for tests: the real POSIX one, with chosen entry points
// replaced or taken away. Registered under the sockets library's name for the
// life of a ScopedSocketsLibrary, so every socket object created meanwhile binds it.

#include "platform/sockets/library_registry.h"

#include <map>
#include <memory>

namespace tern::test {

class WrappedSocketsLibrary : public platform::sockets::Library {
public:
    WrappedSocketsLibrary() : base_(platform::sockets::PosixSocketsLibrary()) {}

    // A test that answers the classic look-up its own way gets the classic look-up:
    // the look-up of every address is taken away unless the test replaces it too.
    template <typename Fn> WrappedSocketsLibrary& Replace(int ordinal, Fn entry) {
        overrides_[ordinal] = reinterpret_cast<platform::sockets::ProcAddress>(entry);
        if (ordinal == platform::sockets::ordWSAAsyncGetHostByName)
            overrides_.try_emplace(platform::sockets::ordAsyncGetAddresses, nullptr);
        return *this;
    }
    WrappedSocketsLibrary& Remove(int ordinal) {
        overrides_[ordinal] = nullptr;
        return *this;
    }

    platform::sockets::ProcAddress ProcByOrdinal(int ordinal) const override {
        auto found = overrides_.find(ordinal);
        return found != overrides_.end() ? found->second : base_->ProcByOrdinal(ordinal);
    }

    // The real entry point, for replacements that wrap it.
    template <typename Fn> static Fn Real(int ordinal) {
        return reinterpret_cast<Fn>(
            platform::sockets::PosixSocketsLibrary()->ProcByOrdinal(ordinal));
    }

private:
    std::shared_ptr<const platform::sockets::Library> base_;
    std::map<int, platform::sockets::ProcAddress> overrides_;
};

class ScopedSocketsLibrary {
public:
    explicit ScopedSocketsLibrary(std::shared_ptr<WrappedSocketsLibrary> library) {
        platform::sockets::RegisterLibrary(platform::sockets::kSocketsLibraryName,
                                           std::move(library));
    }
    ~ScopedSocketsLibrary() { platform::sockets::RestoreDefaultLibraries(); }
    ScopedSocketsLibrary(const ScopedSocketsLibrary&) = delete;
    ScopedSocketsLibrary& operator=(const ScopedSocketsLibrary&) = delete;
};

} // namespace tern::test
