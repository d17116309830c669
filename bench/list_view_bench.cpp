// Time to show a directory of 100 000 entries in the file list: fill with repainting
// held back, sort once with the window's order (directories first, names as capitals),
// then lay out and paint; and the time to switch a full list to each view style.
// Measured against a budget of 1 s. No peer shows our list, so the figure stands alone.
// Run: QT_QPA_PLATFORM=offscreen build-bench/bench/list_view_bench (a Release build).

#include "platform/ui/list_images.h"
#include "platform/ui/list_view.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::ui::ListItem;
using platform::ui::ListView;
using platform::ui::ViewStyle;

constexpr int kEntries = 100000;
// Odd, so that the middle one of the sorted times is a true median.
constexpr int kRuns = 7;
constexpr double kBudgetMs = 1000.0;

const char* const kWords[] = {"report", "final",  "backup",  "photo",  "index", "data",
                              "notes",  "build",  "archive", "config", "draft", "v2",
                              "Mirror", "README", "linux",   "Debian", "pool",  "dists"};
const char* const kExtensions[] = {".txt", ".tar.gz", ".jpg", ".html", ".c", ".DAT", ""};

struct Entry {
    QString name, size, date;
    bool directory;
};

// The seed is fixed, so repeated runs of one build fill the list with the same names in the same
// order and their times can be compared.
std::vector<Entry> Entries() {
    std::mt19937 random(7);
    std::vector<Entry> entries;
    entries.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        std::string name = kWords[random() % std::size(kWords)];
        for (int more = static_cast<int>(random() % 3); more > 0; --more)
            name += std::string("_") + kWords[random() % std::size(kWords)];
        // About one entry in ten is a directory; it gets no extension here and no size below.
        const bool directory = random() % 10 == 0;
        name += std::to_string(random() % 100000);
        if (!directory) name += kExtensions[random() % std::size(kExtensions)];
        entries.push_back({QString::fromStdString(name),
                           directory ? QString() : QString::number(random() % 10000000),
                           QString("%1/%2/2024").arg(1 + random() % 28).arg(1 + random() % 12),
                           directory});
    }
    return entries;
}

// The window's order: image index, then captions with a to z compared as capitals.
int WindowOrder(ListView*, const ListItem& a, const ListItem& b) {
    // Directories are added with image 0 and files with 1, so a directory against a file gives -1
    // and comes first whatever the captions.
    const int byImage = a.ImageIndex - b.ImageIndex;
    if (byImage != 0) return byImage;
    const QString& x = a.Caption;
    const QString& y = b.Caption;
    // Only a to z are folded; other characters keep their UTF-16 value. Folding to capitals
    // matters for '_' (95): it sorts after 'Z' (90), where folding to small letters would put it
    // before 'a' (97).
    auto upper = [](QChar c) {
        const char16_t u = c.unicode();
        return u >= 'a' && u <= 'z' ? static_cast<char16_t>(u - 'a' + 'A') : u;
    };
    const qsizetype common = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t p = upper(x[i]), q = upper(y[i]);
        if (p != q) return p < q ? -1 : 1;
    }
    // One caption is the start of the other: the shorter comes first. Captions that differ only in
    // the case of a to z give 0.
    return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}

double Milliseconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

// Takes a copy, so the caller's times keep their order. Must not be empty; of 7 values it returns
// index 3, with three on either side.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Handles the events already posted, then paints at once. An update() would only queue the paint,
// which could then fall outside the timed span.
void Show(ListView& list) {
    QApplication::processEvents();
    list.repaint();
}

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin when constructed. A value set
    // by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::vector<Entry> entries = Entries();

    ListView list;
    list.SetColumns({{"Filename", 120, Qt::AlignLeft},
                     {"Size", 75, Qt::AlignRight},
                     {"Date", 150, Qt::AlignLeft}});
    list.SetSmallImages(platform::ui::StandardImages(platform::ui::kSmallImageSize));
    list.SetLargeImages(platform::ui::StandardImages(platform::ui::kLargeImageSize));
    list.SetMultiSelect(true);
    list.SetViewStyle(ViewStyle::Details);
    list.OnCompare = WindowOrder;
    list.resize(640, 480);
    list.show();
    // The first showing of the still empty list stays out of the timings.
    Show(list);

    // The times in shown count from the start of the fill and so include the other two; its median
    // need not equal the sum of theirs.
    std::vector<double> fill, sort, shown;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        list.BeginUpdate();
        // Inside the timed span: from the second run on, fill also pays for removing the previous
        // run's entries.
        list.Clear();
        for (const Entry& entry : entries)
            list.AddItem(entry.name, entry.directory ? 0 : 1, {entry.size, entry.date},
                         entry.name.toStdString());
        fill.push_back(Milliseconds(start));
        const auto sorting = std::chrono::steady_clock::now();
        list.Sort();
        // Counted with the sort, so whatever the list put off until the end of the update shows up
        // there and not in the fill.
        list.EndUpdate();
        sort.push_back(Milliseconds(sorting));
        Show(list);
        shown.push_back(Milliseconds(start));
    }
    // With one entry in ten a directory, both kinds occur, so a sorted list starts with image 0
    // and ends with image 1. The order of the captions is not checked.
    if (list.Count() != kEntries || list.ImageIndex(0) != 0 || list.ImageIndex(kEntries - 1) != 1) {
        std::fprintf(stderr, "the list is not as filled\n");
        return 1;
    }

    std::printf("list view, %d entries, median of %d runs:\n", kEntries, kRuns);
    std::printf("  fill              %8.1f ms\n", Median(fill));
    std::printf("  sort              %8.1f ms\n", Median(sort));
    const double total = Median(shown);
    std::printf("  fill+sort+paint   %8.1f ms   %.3f of the %.0f ms budget\n", total,
                total / kBudgetMs, kBudgetMs);
    for (ViewStyle style :
         {ViewStyle::LargeIcons, ViewStyle::SmallIcons, ViewStyle::List, ViewStyle::Details}) {
        std::vector<double> switches;
        for (int run = 0; run < kRuns; ++run) {
            // Starts from another style, so that the timed call is a real change: Details is
            // entered from List, the other three from Details. This first switch is painted before
            // the clock starts.
            list.SetViewStyle(ViewStyle::Details == style ? ViewStyle::List : ViewStyle::Details);
            Show(list);
            const auto start = std::chrono::steady_clock::now();
            list.SetViewStyle(style);
            Show(list);
            switches.push_back(Milliseconds(start));
        }
        std::printf("  switch to style %d %8.1f ms   %.3f of the budget\n", static_cast<int>(style),
                    Median(switches), Median(switches) / kBudgetMs);
    }
    // Going over the budget does not change the exit code; the ratio is only printed.
    return 0;
}
