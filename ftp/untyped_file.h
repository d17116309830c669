#pragma once
// The local file of a transfer: a plain descriptor with 64-bit offsets and no
// buffering of our own, so that what a download received is on its way to disk as
// soon as it is written.

#include <cstddef>
#include <cstdint>
#include <string>

class UntypedFile {
public:
    UntypedFile() = default;
    ~UntypedFile() { Close(); }
    UntypedFile(const UntypedFile&) = delete;
    UntypedFile& operator=(const UntypedFile&) = delete;

    // An existing file, for reading (and writing when asked). Without followLinks a
    // symbolic link at the path is refused rather than opened through.
    bool OpenExisting(const std::string& path, bool writable, bool followLinks = true);
    // Opens the file for writing, creating it when missing, but keeps what is in it.
    bool OpenOrCreate(const std::string& path, bool followLinks = true);
    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    void Close();

    std::int64_t Size() const; // -1 on failure
    bool Seek(std::int64_t offset);
    // Cuts the file at offset and goes there.
    bool Truncate(std::int64_t offset);
    // Every byte or a failure: false when fewer than length bytes could be moved.
    bool ReadExactly(char* buffer, std::size_t length);
    bool WriteAll(const char* buffer, std::size_t length);
    bool SetMode(unsigned mode);
    // What was written is on the disk.
    bool Sync();

private:
    int fd_ = -1;
};
