// libFuzzer target for the listing parsers: the first byte picks the server type (one value
// past the last type stands for an unknown one) and, in its next bit, whether the server
// is a Windows one; the rest is a listing whose lines, split at LF, are parsed in order with
// one carried state per reader, as the FTP component reads a listing. Each line goes
// through the classic rules, the modern ones, and the MLSD, DOS and MVS parsers on their own.
// Each line is also split both ways the parser can split it, which must agree.

#include "ftp/dos_listing.h"
#include "ftp/listing_fields.h"
#include "ftp/listing_parser.h"
#include "ftp/mlsd_listing.h"
#include "ftp/mvs_listing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

bool EndsWith(std::string_view line, std::string_view name) {
    return line.size() >= name.size() && line.substr(line.size() - name.size()) == name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr int kTypes = ftpstVMVPS + 2;
    const auto type = static_cast<TFTPServerType>(data[0] % kTypes);
    const bool windowsServer = (data[0] / kTypes) % 2 == 1;
    std::string_view listing(reinterpret_cast<const char*>(data + 1), size - 1);

    ListingState state;
    ListingState modernState;
    ListingEntry entry;
    std::size_t longestLine = 0;
    while (!listing.empty()) {
        const std::size_t end = std::min(listing.find('\n'), listing.size());
        const std::string_view line = listing.substr(0, end);
        listing.remove_prefix(std::min(end + 1, listing.size()));
        longestLine = std::max(longestLine, line.size());
        ParseListingLine(type, line, entry, state);
        // A VMS half is carried over one line only; it must never pile up across lines.
        if (state.PendingVmsLine.size() > longestLine) __builtin_trap();

        // The modern rules give a name, never a link that is a directory, no MLSD facts.
        if (ParseModernListingLine(type, windowsServer, line, entry, modernState) &&
            (entry.Name.empty() || (entry.IsLink && entry.IsDir) || !entry.Modified.empty() ||
             !entry.UnixMode.empty()))
            __builtin_trap();
        if (modernState.PendingVmsLine.size() > longestLine) __builtin_trap();
        // MLSD and DOS names are the end of their line, taken as it is.
        if (ParseMlsdLine(line, entry) &&
            (entry.Name.empty() || !EndsWith(line, entry.Name) || entry.Date != entry.Modified))
            __builtin_trap();
        if (ParseDosLine(line, entry) &&
            (entry.Name.empty() || !EndsWith(line, entry.Name) || entry.IsLink))
            __builtin_trap();
        // An MVS name is one of the line's words, and the server gives no size in bytes.
        if (ParseMvsLine(line, entry) &&
            (entry.Name.empty() || line.find(entry.Name) == std::string_view::npos ||
             !entry.Size.empty()))
            __builtin_trap();

        const auto fields = ListingFields<9>(line);
        for (int i = 0; i < 9; ++i)
            if (ListingField(line, i) != fields[i]) __builtin_trap();
    }
    return 0;
}
