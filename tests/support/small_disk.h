#pragma once
// A disk of a test's own: a small tmpfs, or a read-only one (read-only for root too,
// whom permission bits do not stop), mounted over a fresh directory in a mount
// namespace of this thread's own, so that it goes with the process whatever becomes of
// the test. Needs root; Path() is empty where the mount cannot be made.

#include <cstddef>
#include <filesystem>
#include <sched.h>
#include <stdlib.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace tern::test {

class ScopedSmallDisk {
public:
    ScopedSmallDisk(std::size_t bytes, bool readOnly) {
        static const bool privateMounts =
            ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (!privateMounts) return;
        std::string dir = (std::filesystem::temp_directory_path() / "tern-disk-XXXXXX").string();
        if (!::mkdtemp(dir.data())) return;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        if (::mount("tmpfs", dir.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) !=
            0) {
            ::rmdir(dir.c_str());
            return;
        }
        path_ = dir;
    }
    ~ScopedSmallDisk() {
        if (path_.empty()) return;
        ::umount2(path_.c_str(), MNT_DETACH);
        ::rmdir(path_.c_str());
    }
    ScopedSmallDisk(const ScopedSmallDisk&) = delete;
    ScopedSmallDisk& operator=(const ScopedSmallDisk&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace tern::test
