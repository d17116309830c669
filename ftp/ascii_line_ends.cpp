/*
 * Converts line ends chunk by chunk, each class carrying one flag between calls, so one object
 * serves one transfer.
 */
#include "ftp/ascii_line_ends.h"

void AsciiDownloadLineEnds::Convert(const char* data, std::size_t length, std::string& out) {
    out.clear();
    out.reserve(length + 1);
    std::size_t i = 0;
    // Chunks "a\r" and "\nb" give "a" and "\nb". An empty chunk leaves the CR held.
    if (heldCr_ && length > 0) {
        heldCr_ = false;
        if (data[0] != '\n') out += '\r';
    }
    for (; i < length; ++i) {
        if (data[i] != '\r') {
            out += data[i];
        } else if (i + 1 == length) {
            heldCr_ = true;
        } else if (data[i + 1] != '\n') {
            out += '\r';
        }
    }
}

void AsciiDownloadLineEnds::Finish(std::string& out) {
    out.clear();
    if (heldCr_) out += '\r';
    heldCr_ = false;
}

void AsciiUploadLineEnds::Convert(const char* data, std::size_t length, std::string& out) {
    out.clear();
    out.reserve(length + length / 8 + 1);
    for (std::size_t i = 0; i < length; ++i) {
        // lastWasCr_ outlives the call, so a CR LF split between two blocks gains no second CR.
        if (data[i] == '\n' && !lastWasCr_) out += '\r';
        out += data[i];
        lastWasCr_ = data[i] == '\r';
    }
}
