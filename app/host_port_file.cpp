/*
 * Keeps one optional word per host and port in memory and mirrors it to a text file. Find looks in
 * entries_ alone, so it knows nothing of the file until Load or Set has read it. Both read through
 * ReadFile, which lays this run's own decisions over the file's lines. Set records its entry
 * first, then reads, merges and writes the whole file back.
 */
#include "app/host_port_file.h"

#include "platform/files/private_files.h"
#include "platform/files/text_fields.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace {

// Far beyond any number of servers a person decides about; a larger file is not this one.
constexpr std::int64_t kMaxFileSize = 4 * 1024 * 1024;
constexpr int kMaxPort = 65535;

// Takes an unsigned char so that bytes from 0x80 up do not count as negative and fall under the
// blank test.
bool Escaped(unsigned char c) {
    return c <= ' ' || c == 0x7F || c == '#';
}

std::string EscapeHost(std::string_view host) {
    return PercentEscape(host, Escaped);
}

// The whole word must be the number: "21x" fails because parsing stops before its end, "70000" on
// the range, and a number too big for int on the error code.
std::optional<int> PortValue(std::string_view text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 1 ||
        port > kMaxPort)
        return std::nullopt;
    return port;
}

// The words are views into line and live only as long as its text. For the last word end is npos;
// substr clips the length, and the next search from npos ends the loop.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while ((at = line.find_first_not_of(" \t", at)) != std::string_view::npos) {
        const std::size_t end = line.find_first_of(" \t", at);
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

} // namespace

HostPortFile::HostPortFile(std::string path, std::string heading, std::string whatItIs,
                           ValueRule rule)
    : path_(std::move(path)), heading_(std::move(heading)), whatItIs_(std::move(whatItIs)),
      rule_(rule) {}

bool HostPortFile::ReadFile(Entries& entries, std::string& problem) const {
    // A missing file holds nothing yet.
    bool missing = false;
    const std::optional<std::string> content =
        ReadWholeFile(path_, kMaxFileSize, whatItIs_, problem, missing);
    if (!content) return false;
    // The count must match exactly, so a third word damages a line in a file without a rule.
    const std::size_t wordCount = rule_ ? 3 : 2;
    std::string_view rest = *content;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('#')) continue;
        const std::vector<std::string_view> words = Words(line);
        if (words.size() != wordCount) continue;
        const std::optional<std::string> host = PercentUnescape(words[0]);
        const std::optional<int> port = PortValue(words[1]);
        // words[2] exists only when there is a rule, as the count test above then asked for three
        // words. Without one, an empty string stands in so that the check below passes.
        const std::optional<std::string> value = rule_ ? rule_(words[2]) : std::string();
        if (host && !host->empty() && port && value)
            entries[{AsciiLowerCase(*host), *port}] = *value;
    }
    // An entry whose saving failed comes back here, and the next Set that succeeds writes it too.
    for (const auto& [key, value] : keptThisRun_)
        entries[key] = value;
    return true;
}

bool HostPortFile::Load(std::string& problem) {
    Entries entries;
    if (!ReadFile(entries, problem)) return false;
    entries_ = std::move(entries);
    return true;
}

std::optional<std::string> HostPortFile::Find(const std::string& host, int port) const {
    const auto found = entries_.find({AsciiLowerCase(host), port});
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

bool HostPortFile::Set(const std::string& host, int port, const std::string& value,
                       std::string& problem) {
    const std::optional<std::string> kept = rule_ ? rule_(value) : std::string();
    if (host.empty() || port < 1 || port > kMaxPort || !kept) {
        problem = "cannot be kept in " + whatItIs_ + ": " + host + ":" + std::to_string(port) +
                  (rule_ ? " " + value : "");
        return false;
    }
    const Key key{AsciiLowerCase(host), port};
    // Recorded before the path and file are tried, so Find answers with it even if saving fails,
    // and the ReadFile below merges it in.
    keptThisRun_[key] = *kept;
    entries_[key] = *kept;
    if (path_.empty()) {
        problem = "no configuration directory is known to save " + whatItIs_ + " in";
        return false;
    }
    // Read again first, so that what another copy of the program kept meanwhile stays; a
    // file that cannot be read is never replaced by this run's entries alone.
    Entries entries;
    if (!ReadFile(entries, problem)) return false;
    entries_ = std::move(entries);
    // Rebuilt from the heading and the map, sorted by host and then port; lines that ReadFile
    // skipped are not carried over.
    std::string content(heading_);
    for (const auto& [entryKey, entryValue] : entries_)
        content += EscapeHost(entryKey.first) + " " + std::to_string(entryKey.second) +
                   (rule_ ? " " + entryValue : "") + "\n";
    return MakePrivateDirectories(ParentDirectory(path_), problem) &&
           ReplaceFileAtomically(path_, content, problem);
}
