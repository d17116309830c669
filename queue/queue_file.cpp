/*
 * Writes the transfer queue as tab-separated text and reads it back after a restart. Save builds
 * the whole content in memory, counting the items it writes, and then replaces the file. Load runs
 * the content through ReadItems and ReadItem, keeps what came before any damage, makes running
 * items queued again and lets SettleDownloads compare the downloads with the disk. A damaged file
 * is renamed only after that, when its items are already in memory. ItemLine and ReadItem rely on
 * the same field order, so they have to change together.
 */
#include "queue/queue_file.h"

#include "platform/files/private_files.h"
#include "platform/files/text_fields.h"
#include "platform/files/user_directories.h"

#include <cerrno>
#include <charconv>
#include <ctime>
#include <optional>
#include <string_view>
#include <sys/stat.h>

namespace queue_file {

namespace {

// ReadItems compares the whole line, so a change to this text makes every file written before it
// count as damaged.
constexpr std::string_view kVersionLine = "ftptern queue 1";
// An item line starts with the digits of its Id, so it can't be mistaken for this one.
constexpr std::string_view kEndWord = "end ";
constexpr char kSeparator = '\t';
// Far beyond 100 000 items with long paths; a larger file is not one of ours.
constexpr std::int64_t kMaxFileSize = 256LL * 1024 * 1024;
// Sizes the arrays in both ItemLine and ReadItem. With too few initialisers ItemLine would still
// compile and write empty fields at the end.
constexpr std::size_t kFieldCount = 18;

// The file stays ASCII text of one line per item whatever bytes a path holds.
bool Escaped(unsigned char byte) {
    return byte < 0x20 || byte >= 0x7F;
}

// These words must stay the same as those in ReadItem's tables, or saved lines are refused on
// loading.
const char* DirectionWord(TransferDirection direction) {
    return direction == TransferDirection::Download ? "download" : "upload";
}

const char* KindWord(ItemKind kind) {
    return kind == ItemKind::File ? "file" : "directory";
}

std::string ItemLine(const TransferItem& item) {
    const std::string fields[kFieldCount] = {
        std::to_string(item.Id),
        std::to_string(item.Batch),
        PercentEscape(item.Server, Escaped),
        DirectionWord(item.Direction),
        KindWord(item.Kind),
        StateText(item.State),
        std::to_string(item.Attempts),
        std::to_string(item.Size),
        std::to_string(item.BytesDone),
        std::to_string(item.Depth),
        item.Resume ? "1" : "0",
        item.TargetExists ? "1" : "0",
        std::to_string(item.TargetSize),
        PercentEscape(item.LocalPath, Escaped),
        PercentEscape(item.RemotePath, Escaped),
        PercentEscape(item.Date, Escaped),
        PercentEscape(item.TargetDate, Escaped),
        PercentEscape(item.LastError, Escaped),
    };
    std::string line;
    for (const std::string& field : fields) {
        // Testing the line instead of an index works because the first field, a number, is never
        // empty. Later fields may be empty, such as an item's LastError, and still get their
        // separator.
        if (!line.empty()) line += kSeparator;
        line += field;
    }
    return line + "\n";
}

// from_chars stops quietly at the first character that doesn't fit, so the end is checked too:
// "12x" is refused, as are an empty field and a number too large for the type.
template <typename Number> bool ReadNumber(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

bool ReadText(std::string_view text, std::string& value) {
    std::optional<std::string> bytes = PercentUnescape(text);
    if (!bytes) return false;
    value = std::move(*bytes);
    return true;
}

bool ReadFlag(std::string_view text, bool& value) {
    if (text != "0" && text != "1") return false;
    value = text == "1";
    return true;
}

template <typename Value, std::size_t N>
bool ReadWord(std::string_view text, const std::pair<const char*, Value> (&words)[N],
              Value& value) {
    for (const auto& [word, meaning] : words)
        if (text == word) {
            value = meaning;
            return true;
        }
    return false;
}

// Empty when the line holds one item; else why not.
std::string ReadItem(std::string_view line, TransferItem& item) {
    std::string_view fields[kFieldCount];
    std::size_t count = 0;
    // Ends with count at the number of separators, one less than the number of fields: "a<tab>b"
    // leaves 1. Fields past the last expected one are counted for the message but not stored. For
    // the last field end is npos, and substr cuts the huge length down to what is left.
    for (std::size_t start = 0;; ++count) {
        const std::size_t end = line.find(kSeparator, start);
        if (count < kFieldCount) fields[count] = line.substr(start, end - start);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (count + 1 != kFieldCount)
        return std::to_string(count + 1) + " fields where " + std::to_string(kFieldCount) +
               " belong";
    static constexpr std::pair<const char*, TransferDirection> kDirections[] = {
        {"download", TransferDirection::Download}, {"upload", TransferDirection::Upload}};
    static constexpr std::pair<const char*, ItemKind> kKinds[] = {
        {"file", ItemKind::File}, {"directory", ItemKind::Directory}};
    // Only the states that Save writes are listed, so a line with a Done or Skipped item counts as
    // damage.
    static const std::pair<const char*, ItemState> kStates[] = {
        {StateText(ItemState::Queued), ItemState::Queued},
        {StateText(ItemState::Running), ItemState::Running},
        {StateText(ItemState::Failed), ItemState::Failed}};
    // Stops at the first bad field and leaves the item half filled; ReadItems then drops it. An Id
    // or Batch of 0 is refused.
    const bool read =
        ReadNumber(fields[0], item.Id) && item.Id != 0 && ReadNumber(fields[1], item.Batch) &&
        item.Batch != 0 && ReadText(fields[2], item.Server) &&
        ReadWord(fields[3], kDirections, item.Direction) &&
        ReadWord(fields[4], kKinds, item.Kind) && ReadWord(fields[5], kStates, item.State) &&
        ReadNumber(fields[6], item.Attempts) && ReadNumber(fields[7], item.Size) &&
        ReadNumber(fields[8], item.BytesDone) && ReadNumber(fields[9], item.Depth) &&
        ReadFlag(fields[10], item.Resume) && ReadFlag(fields[11], item.TargetExists) &&
        ReadNumber(fields[12], item.TargetSize) && ReadText(fields[13], item.LocalPath) &&
        ReadText(fields[14], item.RemotePath) && ReadText(fields[15], item.Date) &&
        ReadText(fields[16], item.TargetDate) && ReadText(fields[17], item.LastError);
    return read ? std::string() : "a field that is not what belongs there";
}

// Why content is damaged (empty when it is whole); items gets what was read before that,
// line the number of the damaged line.
std::string ReadItems(std::string_view content, std::vector<TransferItem>& items,
                      std::size_t& lineNumber) {
    lineNumber = 0;
    while (!content.empty()) {
        ++lineNumber;
        const std::size_t end = content.find('\n');
        // A last line without its newline counts as cut short even if its text looks complete,
        // since a count such as "end 12" may have lost digits.
        if (end == std::string_view::npos) return "it is cut short";
        const std::string_view line = content.substr(0, end);
        content.remove_prefix(end + 1);
        if (lineNumber == 1) {
            if (line != kVersionLine)
                return "its first line is not \"" + std::string(kVersionLine) + "\"";
            continue;
        }
        if (line.starts_with(kEndWord)) {
            std::size_t count = 0;
            // items has to be empty when ReadItems starts, because its size is compared with the
            // count: "end 3" after two items is damage.
            if (!ReadNumber(line.substr(kEndWord.size()), count) || count != items.size())
                return "its last line does not count the items before it";
            if (!content.empty()) return "there is more after its last line";
            return {};
        }
        TransferItem item;
        if (std::string why = ReadItem(line, item); !why.empty()) return why;
        items.push_back(std::move(item));
    }
    // Reached when the content stops after a whole line but before the count.
    return lineNumber == 0 ? "it is empty" : "it is cut short";
}

// path.damaged-YYYYMMDD-HHMMSS, or with "-2", "-3" ... where that is taken.
std::string SetAside(const std::string& path, std::string& problem) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + ".damaged-" + stamp;
    for (int n = 1; n < 100; ++n) {
        const std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
        struct stat status {};
        // rename would silently replace an existing file, so names in use are passed over. lstat
        // also sees a symbolic link whose target is gone.
        if (lstat(candidate.c_str(), &status) == 0) continue;
        if (rename(path.c_str(), candidate.c_str()) == 0) return candidate;
        problem = ErrorText(errno);
        return {};
    }
    problem = "too many set aside already";
    return {};
}

// The file is kept a batch of changes at a time, so a crash may come after downloads it
// still lists have landed: a target there at its listed size with no part file beside it
// is one (a download replaces its target only once verified), and it is not offered
// again, nor asked about. A queued download whose part file is there continues it.
void SettleDownloads(std::vector<TransferItem>& items) {
    std::erase_if(items, [](TransferItem& item) {
        if (item.Direction != TransferDirection::Download || item.Kind != ItemKind::File ||
            item.State != ItemState::Queued)
            return false;
        struct stat info {};
        // The part file is looked for before the target. With a listed size of 500, an old target
        // of 500 bytes and a part file of 200, the item must stay and resume, not pass for
        // finished.
        if (::lstat((item.LocalPath + ".filepart").c_str(), &info) == 0) {
            item.Resume = S_ISREG(info.st_mode);
            return false;
        }
        // A negative Size matches no file, so such a download stays in the queue. A Size of 0 is
        // matched by an empty target.
        return item.Size >= 0 && ::lstat(item.LocalPath.c_str(), &info) == 0 &&
               S_ISREG(info.st_mode) && static_cast<std::int64_t>(info.st_size) == item.Size;
    });
}

} // namespace

std::string DefaultPath() {
    const std::string base = XdgBaseDirectory("XDG_STATE_HOME", ".local/state");
    return base.empty() ? std::string() : JoinPath(JoinPath(base, "ftptern"), "queue");
}

bool Save(const std::string& path, const std::deque<TransferItem>& items, std::string& error) {
    if (path.empty()) {
        error = "no home directory is known to keep the transfer queue in";
        return false;
    }
    std::string content = std::string(kVersionLine) + "\n";
    std::size_t count = 0;
    for (const TransferItem& item : items) {
        // Done and Skipped items have nothing left to do after a restart.
        if (item.State == ItemState::Done || item.State == ItemState::Skipped) continue;
        content += ItemLine(item);
        ++count;
    }
    content += std::string(kEndWord) + std::to_string(count) + "\n";
    // The directory must exist before the file can be written; if making it fails, nothing is
    // written and error tells why.
    return MakePrivateDirectories(ParentDirectory(path), error) &&
           ReplaceFileAtomically(path, content, error);
}

Loaded Load(const std::string& path) {
    Loaded loaded;
    if (path.empty()) return loaded;
    std::string problem;
    bool missing = false;
    const std::optional<std::string> content =
        ReadWholeFile(path, kMaxFileSize, "the transfer queue", problem, missing);
    // No content means the read failed and the user is told; a missing file is told apart by its
    // flag below and stays silent.
    if (!content) {
        loaded.Message = "The transfers from last time could not be read: " + problem + ".";
        return loaded;
    }
    if (missing) return loaded;
    std::size_t lineNumber = 0;
    const std::string damage = ReadItems(*content, loaded.Items, lineNumber);
    // Must come before SettleDownloads, which looks only at queued items: a download that was
    // running at the crash may have landed too.
    for (TransferItem& item : loaded.Items)
        if (item.State == ItemState::Running) {
            item.State = ItemState::Queued;
            item.Resume = item.MayResume();
        }
    SettleDownloads(loaded.Items);
    // Tested only now so that items saved from a damaged file are settled like those of a whole
    // one.
    if (damage.empty()) return loaded;
    std::string setAsideProblem;
    loaded.SetAsidePath = SetAside(path, setAsideProblem);
    // Taken after SettleDownloads, so downloads dropped there aren't reported as kept: five read
    // and one landed gives 4.
    const std::size_t read = loaded.Items.size();
    // An empty file has line number 0, and the message then names no line.
    loaded.Message =
        "The queue of transfers from last time (" + path + ") is damaged (" +
        (lineNumber > 0 ? "line " + std::to_string(lineNumber) + ": " : std::string()) + damage +
        "). " +
        (loaded.SetAsidePath.empty() ? "It could not be set aside (" + setAsideProblem +
                                           ") and will be replaced at the next save. "
                                     : "It was set aside as " + loaded.SetAsidePath + ". ") +
        (read == 0   ? std::string("No transfer could be read before the damage.")
         : read == 1 ? std::string("The transfer read before it is kept.")
                     : "The " + std::to_string(read) + " transfers read before it are kept.");
    return loaded;
}

} // namespace queue_file
