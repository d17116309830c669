#pragma once
// ASCII mode (TYPE A): the wire carries CR LF line ends, files on this platform LF.

#include <cstddef>
#include <string>

// CR LF becomes LF as a download's chunks arrive; a CR at the end of one chunk waits
// for the next, and a CR that no LF follows is kept.
class AsciiDownloadLineEnds {
public:
    // Appends the converted chunk to out (cleared first).
    void Convert(const char* data, std::size_t length, std::string& out);
    // The end of the data: a CR still held back is written.
    void Finish(std::string& out);

private:
    bool heldCr_ = false;
};

// LF becomes CR LF as an upload's blocks are read; an LF that a CR already precedes
// (a file with CR LF line ends) is sent as it is.
class AsciiUploadLineEnds {
public:
    void Convert(const char* data, std::size_t length, std::string& out);

private:
    bool lastWasCr_ = false;
};
