// Time to parse a directory of 100 000 entries, UNIX and VMS, against a budget of 100 ms.
// No peer parses our listing rules, so the figure stands alone beside the budget.
// Run: build-bench/bench/listing_parse_bench (a Release or RelWithDebInfo build).

#include "ftp/listing_parser.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 100000;
constexpr int kRuns = 15;
constexpr double kBudgetMs = 100.0;

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kVmsMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
const char* const kWords[] = {"report",        "final", "backup",  "photo",  "index", "data",
                              "release-notes", "build", "archive", "config", "draft", "v2"};
const char* const kExtensions[] = {".txt", ".tar.gz", ".jpg", ".html", ".c", ".DAT", ""};

// Draws from the caller's generator, so each call moves the listing's sequence on. Gives one to
// three words, a number up to 999 and an extension, such as "backup_v2_index417.jpg".
std::string Name(std::mt19937& random, bool spaces) {
    std::string name = kWords[random() % std::size(kWords)];
    const int more = static_cast<int>(random() % 3);
    for (int i = 0; i < more; ++i) {
        // With spaces set, about one joint in four is a blank, so a name can span several
        // blank-separated fields of its line. Without it no number is drawn here.
        name += spaces && random() % 4 == 0 ? ' ' : '_';
        name += kWords[random() % std::size(kWords)];
    }
    return name + std::to_string(random() % 1000) + kExtensions[random() % std::size(kExtensions)];
}

// What "ls -l" on a busy server prints: files, directories, links, padded columns,
// a time for recent entries and a year for old ones.
std::vector<std::string> UnixListing() {
    std::mt19937 random(1);
    // The heading counts towards kLines, so 99 999 entries follow it.
    std::vector<std::string> lines{"total 4711"};
    char buffer[512];
    while (lines.size() < kLines) {
        // Of ten kinds, 0 is a directory, 1 a link and the other eight plain files.
        const unsigned kind = random() % 10;
        const char* mode = kind == 0 ? "drwxr-xr-x" : kind == 1 ? "lrwxrwxrwx" : "-rw-r--r--";
        const unsigned long long size = kind == 0 ? 4096 : random() % 50000000ULL;
        const int day = static_cast<int>(random() % 28) + 1;
        // Half the lines get a year from 1990 to 2024, the rest a time. Minutes run from 10 to 59
        // and so need no leading zero; a one-digit hour is padded by the %5s below.
        std::string when =
            random() % 2 ? std::to_string(1990 + random() % 35)
                         : std::to_string(random() % 24) + ":" + std::to_string(10 + random() % 50);
        std::string name = Name(random, true);
        if (kind == 1) name += " -> ../shared/" + Name(random, false);
        std::snprintf(buffer, sizeof buffer, "%s %3u %-8s %-8s %10llu %s %2d %5s %s", mode,
                      1 + static_cast<unsigned>(random() % 9), "ftpuser", "staff", size,
                      kMonths[random() % 12], day, when.c_str(), name.c_str());
        lines.emplace_back(buffer);
    }
    return lines;
}

// A VMS "DIR/SIZE/DATE/OWNER/PROT" listing; one name in fifty is too long and wraps.
std::vector<std::string> VmsListing() {
    std::mt19937 random(2);
    std::vector<std::string> lines{"", "Directory DISK$USER:[FTPUSER]", ""};
    char buffer[512];
    // Leaves room for the two closing lines. A wrapped entry adds two lines at once, so the
    // listing ends up with kLines lines or one more.
    while (lines.size() < kLines - 2) {
        std::string name = Name(random, false);
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        std::replace(name.begin(), name.end(), '-', '_');
        // Names left without an extension get a type, about one in five of them .DIR.
        if (name.find('.') == std::string::npos) name += random() % 5 ? ".DAT" : ".DIR";
        const bool wrapped = random() % 50 == 0;
        // The tail goes behind the extension and before the version, as in
        // "DATA5.TXT_WITH_A_LONG_DESCRIPTIVE_TAIL;3".
        if (wrapped) name += "_WITH_A_LONG_DESCRIPTIVE_TAIL";
        name += ';';
        name += std::to_string(1 + random() % 20);
        const unsigned used = static_cast<unsigned>(random() % 5000);
        std::snprintf(buffer, sizeof buffer,
                      "%u/%u  %2d-%s-%u %02u:%02u:%02u  [STAFF,FTPUSER]  (RWED,RWED,RE,)", used,
                      used + static_cast<unsigned>(random() % 9),
                      1 + static_cast<int>(random() % 28), kVmsMonths[random() % 12],
                      1985 + static_cast<unsigned>(random() % 15),
                      static_cast<unsigned>(random() % 24), static_cast<unsigned>(random() % 60),
                      static_cast<unsigned>(random() % 60));
        // A wrapped entry is two lines, the name alone and then the indented rest, so the parser
        // sees it in two separate calls.
        if (wrapped) {
            lines.push_back(name);
            lines.push_back(std::string(20, ' ') + buffer);
        } else {
            // Pads the name to 20 columns but keeps at least two blanks: 9 characters become 20,
            // 25 become 27.
            name.resize(std::max<std::size_t>(name.size() + 2, 20), ' ');
            lines.push_back(name + buffer);
        }
    }
    lines.emplace_back("");
    // Fixed text; the figures are not added up from the entries above.
    lines.emplace_back("Total of 99000 files, 247500000/247900000 blocks.");
    return lines;
}

// Reports the fastest run, since other load on the machine can only add time to a parse of the
// same lines.
void Measure(const char* label, TFTPServerType type, const std::vector<std::string>& lines) {
    double best = 1e300;
    std::size_t entries = 0;
    for (int run = 0; run < kRuns; ++run) {
        // Fresh for each run, so nothing remembered from the end of one listing reaches the start
        // of the next. Both objects are made before the clock starts.
        ListingState state;
        ListingEntry entry;
        std::size_t accepted = 0;
        const auto start = std::chrono::steady_clock::now();
        // Adding up the results makes use of every call's answer and gives the entry count printed
        // beside the line count.
        for (const std::string& line : lines)
            accepted += ParseListingLine(type, line, entry, state) ? 1 : 0;
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        entries = accepted;
    }
    // Lines per millisecond divided by 1000 are millions per second: 100 000 lines in 50 ms give
    // 2.0 M lines/s and 0.500 of the budget.
    std::printf("%-5s %zu lines, %zu entries: %.2f ms per listing (min of %d), %.1f M lines/s, "
                "%.3f of the %.0f ms budget\n",
                label, lines.size(), entries, best, kRuns, lines.size() / best / 1000.0,
                best / kBudgetMs, kBudgetMs);
}

} // namespace

int main() {
    // The listing is built as an argument, before Measure starts its clock, so generating it is
    // not timed.
    Measure("UNIX", ftpstUNIX, UnixListing());
    Measure("VMS", ftpstVmsUcx, VmsListing());
    return 0;
}
