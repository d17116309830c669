#pragma once
// Local files a transfer could not open, write or read: gathered while it runs and told
// once at its end, so that a hundred files into a read-only folder ask for one OK, not a
// hundred, and every file is named with the system's reason.

#include <QString>
#include <QStringList>
#include <string>

// The reason for error (an errno) in the words the summary uses: "read-only file
// system", "permission denied", "name too long", or for a full disk "No space left on
// the device: N bytes free on MOUNT", measured where path lives.
QString LocalFailureReason(int error, const std::string& path);

// A full disk: no later file can be written either, so the transfer stops.
bool DiskIsFull(int error);

class LocalFailures {
public:
    // One failure: what failed ("Error opening /x/f") and why.
    void Add(const QString& what, const QString& reason);
    // The transfer was stopped because of the last failure added.
    void Stopped() { stopped_ = true; }
    bool Empty() const { return lines_.isEmpty(); }
    void Clear();
    // One line a failure, "what: reason", as the log shows them.
    const QStringList& Lines() const { return lines_; }
    // The box's text: one failure as its line, more under a count, the first
    // kShownInBox of them listed (the log has them all).
    QString Summary() const;
    static constexpr int kShownInBox = 20;

private:
    QStringList lines_;
    bool stopped_ = false;
};
