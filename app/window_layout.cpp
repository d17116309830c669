/*
 * Turns a WindowLayout into settings keys and back. Writing checks nothing; the numbers and the
 * directory are checked on reading, where small helpers each handle one kind of value and fall
 * back to an empty, zero or default one. Number lists, from splitter sizes to sort orders, go
 * through ReadNumbers and WriteNumbers, so they share one text form. A bad number or path
 * therefore costs only its own part of the window, and the rest is still restored.
 */
#include "app/window_layout.h"

#include <QStringList>

namespace {

constexpr const char* kGeometryKey = "Window/Geometry";
constexpr const char* kStateKey = "Window/State";
constexpr const char* kBodySizesKey = "Window/LogSplitter";
constexpr const char* kPaneSizesKey = "Window/PaneSplitter";
constexpr const char* kLocalSizesKey = "Window/LocalSplitter";
constexpr const char* kRemoteColumnsKey = "RemoteList/ColumnWidths";
constexpr const char* kLocalColumnsKey = "LocalList/ColumnWidths";
constexpr const char* kRemoteFilesStyleKey = "RemoteList/FilesViewStyle";
constexpr const char* kServerListStyleKey = "RemoteList/ServersViewStyle";
constexpr const char* kLocalStyleKey = "LocalList/ViewStyle";
constexpr const char* kLocalDirectoryKey = "LocalList/Directory";
constexpr const char* kRemoteFilesSortKey = "RemoteList/FilesSort";
constexpr const char* kServerListSortKey = "RemoteList/ServersSort";
constexpr const char* kLocalSortKey = "LocalList/Sort";

constexpr int kSplitterParts = 2;
constexpr int kColumns = 3;
// Wider than any screen: such a value was not written by this program.
constexpr int kMaxPixels = 20000;
constexpr int kMinColumnWidth = 16;

// Numbers written as a list of texts; an empty list for anything else.
QList<int> ReadNumbers(const QSettings& settings, const char* key) {
    QList<int> numbers;
    for (const QString& text : settings.value(key).toStringList()) {
        bool ok = false;
        const int number = text.trimmed().toInt(&ok);
        // One text that is no number discards the whole list, because dropping just that one would
        // shift later numbers into the wrong places: "200, x, 90" gives an empty list, not 200 and
        // 90.
        if (!ok) return {};
        numbers.append(number);
    }
    return numbers;
}

void WriteNumbers(QSettings& settings, const char* key, const QList<int>& numbers) {
    QStringList texts;
    for (const int number : numbers)
        texts << QString::number(number);
    settings.setValue(key, texts);
}

// The two sizes stand or fall together: "0, 300" is kept, with one part collapsed, while "0, 0",
// "-1, 300" or a single number gives an empty list.
QList<int> ReadSplitter(const QSettings& settings, const char* key) {
    const QList<int> sizes = ReadNumbers(settings, key);
    if (sizes.size() != kSplitterParts) return {};
    int total = 0;
    for (const int size : sizes) {
        // Bounding each size before adding it also keeps total at 40000 or less, far from
        // overflow.
        if (size < 0 || size > kMaxPixels) return {};
        total += size;
    }
    return total > 0 ? sizes : QList<int>();
}

// Unlike the splitter sizes, each width is judged alone: "120, 5, 300" gives 120, 0, 300. Columns
// missing from a short list stay 0 and numbers beyond the third are ignored, so the result has
// kColumns entries whatever was stored.
std::vector<int> ReadColumns(const QSettings& settings, const char* key) {
    const QList<int> widths = ReadNumbers(settings, key);
    std::vector<int> columns(kColumns, 0);
    for (int i = 0; i < kColumns && i < widths.size(); ++i)
        if (widths[i] >= kMinColumnWidth && widths[i] <= kMaxPixels)
            columns[static_cast<std::size_t>(i)] = widths[i];
    return columns;
}

int ReadStyle(const QSettings& settings, const char* key, int fallback) {
    bool ok = false;
    const int style = settings.value(key).toInt(&ok);
    // ok is false for a missing key as well as for text that is no number, so both end at the
    // fallback.
    return ok && style >= 0 && style <= 3 ? style : fallback;
}

// "column, order": 0 to 2, then 0 ascending or 1 descending.
ListSort ReadSort(const QSettings& settings, const char* key) {
    const QList<int> numbers = ReadNumbers(settings, key);
    if (numbers.size() != 2 || numbers[0] < 0 || numbers[0] >= kColumns || numbers[1] < 0 ||
        numbers[1] > 1)
        return {};
    return {numbers[0], numbers[1] == 1 ? Qt::DescendingOrder : Qt::AscendingOrder};
}

void WriteSort(QSettings& settings, const char* key, const ListSort& sort) {
    // The encoding ReadSort expects; column 2 descending becomes "2, 1".
    WriteNumbers(settings, key, {sort.Column, sort.Order == Qt::DescendingOrder ? 1 : 0});
}

} // namespace

WindowLayout ReadWindowLayout(QSettings& settings) {
    WindowLayout layout;
    layout.Geometry = settings.value(kGeometryKey).toByteArray();
    layout.State = settings.value(kStateKey).toByteArray();
    layout.BodySizes = ReadSplitter(settings, kBodySizesKey);
    layout.PaneSizes = ReadSplitter(settings, kPaneSizesKey);
    layout.LocalSizes = ReadSplitter(settings, kLocalSizesKey);
    layout.RemoteColumns = ReadColumns(settings, kRemoteColumnsKey);
    layout.LocalColumns = ReadColumns(settings, kLocalColumnsKey);
    // The fallback is the field's own initial value, untouched so far in this new layout, so the
    // defaults live only in the struct.
    layout.RemoteFilesStyle = ReadStyle(settings, kRemoteFilesStyleKey, layout.RemoteFilesStyle);
    layout.ServerListStyle = ReadStyle(settings, kServerListStyleKey, layout.ServerListStyle);
    layout.LocalStyle = ReadStyle(settings, kLocalStyleKey, layout.LocalStyle);
    layout.RemoteFilesSort = ReadSort(settings, kRemoteFilesSortKey);
    layout.ServerListSort = ReadSort(settings, kServerListSortKey);
    layout.LocalSort = ReadSort(settings, kLocalSortKey);
    layout.LocalDirectory = settings.value(kLocalDirectoryKey).toByteArray();
    // Only an absolute path is kept; one with a null byte would be cut short there by calls that
    // take C strings.
    if (!layout.LocalDirectory.startsWith('/') || layout.LocalDirectory.contains('\0'))
        layout.LocalDirectory.clear();
    return layout;
}

void WriteWindowLayout(QSettings& settings, const WindowLayout& layout) {
    settings.setValue(kGeometryKey, layout.Geometry);
    settings.setValue(kStateKey, layout.State);
    WriteNumbers(settings, kBodySizesKey, layout.BodySizes);
    WriteNumbers(settings, kPaneSizesKey, layout.PaneSizes);
    WriteNumbers(settings, kLocalSizesKey, layout.LocalSizes);
    WriteNumbers(settings, kRemoteColumnsKey,
                 QList<int>(layout.RemoteColumns.begin(), layout.RemoteColumns.end()));
    WriteNumbers(settings, kLocalColumnsKey,
                 QList<int>(layout.LocalColumns.begin(), layout.LocalColumns.end()));
    settings.setValue(kRemoteFilesStyleKey, layout.RemoteFilesStyle);
    settings.setValue(kServerListStyleKey, layout.ServerListStyle);
    settings.setValue(kLocalStyleKey, layout.LocalStyle);
    WriteSort(settings, kRemoteFilesSortKey, layout.RemoteFilesSort);
    WriteSort(settings, kServerListSortKey, layout.ServerListSort);
    WriteSort(settings, kLocalSortKey, layout.LocalSort);
    settings.setValue(kLocalDirectoryKey, layout.LocalDirectory);
}
