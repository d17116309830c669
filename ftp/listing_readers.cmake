# The listing readers, by file: the engine's library and the fuzz target (fuzz/) both build
# this list, so a reader added here is fuzzed as soon as it is used.
set(TERN_LISTING_READERS
    listing_fields.cpp
    listing_parser.cpp
    dos_listing.cpp
    mlsd_listing.cpp
    mvs_listing.cpp
)
