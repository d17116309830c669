/*
 * Keeps a process-wide table of socket libraries under case-folded names and hands out numeric
 * handles to them. LoadLibrary turns a name into a handle with its own shared reference,
 * GetProcAddress resolves ordinals through that handle, and FreeLibrary gives the reference up.
 * One mutex guards both maps and the handle counter.
 */
#include "platform/sockets/library_registry.h"

#include <cctype>
#include <map>
#include <mutex>
#include <unordered_map>

namespace platform::sockets {
namespace {

std::string Folded(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return folded;
}

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const Library>> byName;
    // A loaded module keeps its library even after the name is re-registered.
    std::unordered_map<ModuleHandle, std::shared_ptr<const Library>> loaded;
    // Handles count up and are not reused; they start well above the range below 32 that means
    // failure. Loading one name twice gives two handles, say 0x1000 and 0x1001, each freed
    // separately.
    ModuleHandle nextHandle = 0x1000;

    // Fills the map directly: RegisterLibrary would re-enter TheRegistry while its static is still
    // being constructed.
    Registry() { byName[Folded(kSocketsLibraryName)] = PosixSocketsLibrary(); }
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

} // namespace

void RegisterLibrary(const std::string& name, std::shared_ptr<const Library> library) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    if (library)
        registry.byName[Folded(name)] = std::move(library);
    else
        registry.byName.erase(Folded(name));
}

void RestoreDefaultLibraries() {
    RegisterLibrary(kSocketsLibraryName, PosixSocketsLibrary());
}

ModuleHandle LoadLibrary(const std::string& name) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.byName.find(Folded(name));
    if (it == registry.byName.end()) return 0;
    const ModuleHandle handle = registry.nextHandle++;
    registry.loaded.emplace(handle, it->second);
    return handle;
}

ProcAddress GetProcAddress(ModuleHandle module, int ordinal) {
    Registry& registry = TheRegistry();
    // This copy keeps the library alive through the call below, even if another thread frees the
    // handle meanwhile.
    std::shared_ptr<const Library> library;
    {
        std::lock_guard lock(registry.mutex);
        auto it = registry.loaded.find(module);
        if (it == registry.loaded.end()) return nullptr;
        library = it->second;
    }
    // Outside the lock: a wrapping library may itself look things up here.
    return library->ProcByOrdinal(ordinal);
}

void FreeLibrary(ModuleHandle module) {
    Registry& registry = TheRegistry();
    // Declared before the lock, so destroyed after it: if this was the last reference, the
    // library's destructor runs with the mutex released.
    std::shared_ptr<const Library> released;
    std::lock_guard lock(registry.mutex);
    auto it = registry.loaded.find(module);
    if (it == registry.loaded.end()) return;
    released = std::move(it->second);
    registry.loaded.erase(it);
}

} // namespace platform::sockets
