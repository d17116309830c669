// libFuzzer target for the listing parser: the first byte picks the server type (one value
// past the last type stands for an unknown one), the rest is a listing whose lines, split at
// LF, are parsed in order with one carried state, as the FTP component reads a listing.
// Each line is also split both ways the parser can split it, which must agree.

#include "ftp/listing_fields.h"
#include "ftp/listing_parser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto type = static_cast<TFTPServerType>(data[0] % (ftpstVMVPS + 2));
    std::string_view listing(reinterpret_cast<const char*>(data + 1), size - 1);

    ListingState state;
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

        const auto fields = ListingFields<9>(line);
        for (int i = 0; i < 9; ++i)
            if (ListingField(line, i) != fields[i]) __builtin_trap();
    }
    return 0;
}
