#pragma once
// A private file of what the user decided for a server, by host and port: one comment line,
// then a "host port" line per server, each with one value word where the file keeps one
// (a fingerprint, say). The host is written with "%XX" for "%", "#", blanks, control bytes
// and DEL, so no host can break its line or pass for a comment. Host names compare without
// regard to ASCII case, as DNS names do. The file is private (0600, directories 0700) and
// replaced in one step.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

class HostPortFile {
public:
    // A line's value as it is kept, or nullopt when the word is none: the line is damaged.
    using ValueRule = std::optional<std::string> (*)(std::string_view word);

    // heading: the comment line, with its line end. whatItIs names the file in problems
    // ("the trusted certificates"). Without rule, lines hold host and port alone.
    HostPortFile(std::string path, std::string heading, std::string whatItIs,
                 ValueRule rule = nullptr);

    // Reads the file. A missing file is an empty store; a damaged line is skipped, never
    // the whole file. False, with problem saying why, when the file is there but cannot
    // be read; the store then keeps what it held.
    bool Load(std::string& problem);

    // What is kept for host:port ("" where lines hold no value); nullopt when nothing is.
    std::optional<std::string> Find(const std::string& host, int port) const;

    // Keeps value for host:port in place of any earlier one and saves at once, keeping the
    // entries that another running copy of the program saved meanwhile. False, with
    // problem saying why, when it was not saved (the old file then stays as it was, and the
    // entry still holds for this run) or when host, port or value could not be written
    // back (nothing is kept then). Without a rule, value is not used.
    bool Set(const std::string& host, int port, const std::string& value, std::string& problem);

private:
    using Key = std::pair<std::string, int>; // host in lower case, port
    using Entries = std::map<Key, std::string>;

    bool ReadFile(Entries& entries, std::string& problem) const;

    std::string path_;
    std::string heading_;
    std::string whatItIs_;
    ValueRule rule_;
    Entries entries_;
    Entries keptThisRun_; // kept over the file's entries whenever it is read again
};
