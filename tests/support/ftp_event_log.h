#pragma once
// Records every event of a TOrcaFtp as one short line, so a test can compare the
// whole sequence: "sent USER tern", "info LoggedIn Logged in", "error 27 Error",
// "ready", "LoggedIn", "quit". Received chunks are kept apart (they depend on how
// the network cut the data) unless asked for.

#include "ftp/orca_ftp.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace tern::test {

inline const char* InfoName(FtpInfo info) {
    static const char* const names[] = {"Connected",  "Disconnected",  "Resolving",    "Resolved",
                                        "Received",   "Sent",          "Busy",         "Progress",
                                        "Reserved",   "TransferDone",  "ListingReady", "LoggedIn",
                                        "Size",       "CommandFailed", "ListingLine",  "Secured",
                                        "NotSecured", "Trying",        "DataFallback"};
    return info < std::size(names) ? names[info] : "?";
}

inline const char* NeedName(TFtpInfoNeeded need) {
    static const char* const names[] = {"Hostname", "UserId", "Password", "Account"};
    return need < std::size(names) ? names[need] : "?";
}

// Shows line ends, so a log line stays one line.
inline std::string Visible(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

class FtpEventLog {
public:
    using InfoHandler = TFtpInfoEvent;

    explicit FtpEventLog(TOrcaFtp& ftp, bool keepReceived = false) {
        ftp.OnFtpInfo = [this, keepReceived](TOrcaSocket*, FtpInfo info, const std::string& add) {
            if (info == ftpiReceived) {
                Received += add;
                if (!keepReceived) return;
            }
            // One line per data block would drown the rest; they are counted.
            if (info == ftpiProgress || info == ftpiListingLine) {
                ++(info == ftpiProgress ? ProgressCount : ListingLineCount);
                if (!KeepDataEvents) return;
            }
            if (info == ftpiSent)
                Add("sent " + Visible(add.substr(0, add.size() >= 2 ? add.size() - 2 : 0)));
            else
                Add(std::string("info ") + InfoName(info) +
                    (add.empty() ? "" : " " + Visible(add)));
        };
        ftp.OnFtpError = [this](TOrcaSocket*, FtpError error, const std::string& add) {
            Add("error " + std::to_string(int(error)) + " " + add);
        };
        ftp.OnFtpNeedInfo = [this](TOrcaSocket*, TFtpInfoNeeded need, std::string& value) {
            Add(std::string("need ") + NeedName(need));
            auto answer = Answers.find(need);
            if (answer != Answers.end()) value = answer->second;
        };
        ftp.OnFtpReady = [this](TOrcaSocket*) { Add("ready"); };
        ftp.OnFtpQuit = [this](TOrcaSocket*) { Add("quit"); };
        ftp.OnLoggedIn = [this](TOrcaSocket*) { Add("LoggedIn"); };
        ftp.OnDirectoryChanged = [this](TOrcaSocket*) { Add("DirectoryChanged"); };
        ftp.OnDirectoryCreated = [this](TOrcaSocket*) { Add("DirectoryCreated"); };
        ftp.OnDirectoryDeleted = [this](TOrcaSocket*) { Add("DirectoryDeleted"); };
        ftp.OnFileDeleted = [this](TOrcaSocket*) { Add("FileDeleted"); };
        ftp.OnFileReceived = [this](TOrcaSocket*) { Add("FileReceived"); };
        ftp.OnFileStored = [this](TOrcaSocket*) { Add("FileStored"); };
        ftp.OnListingDone = [this](TOrcaSocket*) { Add("ListingDone"); };
        ftp.OnFileRenamed = [this](TOrcaSocket*) { Add("FileRenamed"); };
    }

    bool Has(const std::string& line) const {
        return std::find(Lines.begin(), Lines.end(), line) != Lines.end();
    }
    int Count(const std::string& line) const {
        return static_cast<int>(std::count(Lines.begin(), Lines.end(), line));
    }
    // The lines from the first that equals `from` on (all of them when absent).
    std::vector<std::string> From(const std::string& from) const {
        auto start = std::find(Lines.begin(), Lines.end(), from);
        return {start == Lines.end() ? Lines.begin() : start, Lines.end()};
    }

    std::vector<std::string> Lines;
    std::string Received;
    bool KeepDataEvents = false;
    std::int64_t ProgressCount = 0;
    std::int64_t ListingLineCount = 0;
    std::map<TFtpInfoNeeded, std::string> Answers;

private:
    void Add(std::string line) { Lines.push_back(std::move(line)); }
};

} // namespace tern::test
