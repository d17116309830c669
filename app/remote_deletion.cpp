/*
 * Runs a server-side delete as a dialogue: Next hands out one command, and the caller answers a
 * refusal with Failed, a directory's listing with Listed, and a plain success by calling Next
 * again. last_ ties each answer to the step it belongs to. Next draws on a pending unlink first,
 * then files_, then the frames_ stack, then chosen_, so one chosen directory is finished before
 * the next entry is begun. When Listed returns true, Consent must come before Next.
 */
#include "app/remote_deletion.h"

#include "app/transfer_queues.h"
#include "queue/remote_names.h"

#include <algorithm>
#include <utility>

namespace {

std::string WithoutSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

void RemoteDeletion::Start(const std::string& directory, std::vector<Entry> chosen, bool asNamed) {
    *this = RemoteDeletion();
    active_ = true;
    directory_ = directory;
    const std::string base = RemoteBase(directory);
    // Files first, so that a directory chosen with its own files is not asked about for them.
    std::stable_partition(chosen.begin(), chosen.end(),
                          [](const Entry& entry) { return !entry.Directory; });
    for (Entry& entry : chosen) {
        std::string path = base + entry.Name;
        // The initialisers of a braced list run left to right, so path is copied into Sent before
        // it is moved into Path.
        chosen_.push_back(
            {asNamed ? std::move(entry.Name) : path, std::move(path), entry.Directory});
    }
}

RemoteDeletion::Step RemoteDeletion::Next() {
    // Belongs to the step being answered, so that the refusal of a later command is not taken for
    // the unlink's.
    unlinkSent_ = false;
    while (active_ && !stopped_) {
        if (unlinkNext_) {
            unlinkNext_ = false;
            unlinkSent_ = true;
            last_ = {Command::DeleteFile, lastChosen_, true, true};
            return last_;
        }
        if (!files_.empty()) {
            last_ = {Command::DeleteFile, std::move(files_.front())};
            files_.pop_front();
            return last_;
        }
        if (!frames_.empty()) {
            if (!frames_.back().Listed) {
                // Set before the answer is known: the server may have changed directory even where
                // the listing fails, so bare names are given up from here on.
                moved_ = true;
                last_ = {Command::EnterAndList, frames_.back().Path};
                return last_;
            }
            const Frame done = std::move(frames_.back());
            frames_.pop_back();
            if (done.Kept) {
                KeepParent();
                continue;
            }
            last_ = {Command::RemoveDirectory, done.Path};
            return last_;
        }
        if (chosen_.empty()) break;
        Chosen next = std::move(chosen_.front());
        chosen_.pop_front();
        // A bare name means the directory the delete began in, which a walk has left.
        last_ = {next.Directory ? Command::RemoveDirectory : Command::DeleteFile,
                 moved_ ? next.Path : next.Sent, true};
        // The full path, for the unlink, the walk and the failure report; last_ may hold just the
        // bare name.
        lastChosen_ = next.Path;
        return last_;
    }
    active_ = false;
    return {};
}

void RemoteDeletion::Failed(const std::string& reason) {
    switch (last_.What) {
    case Command::None:
        return;
    case Command::DeleteFile:
        if (unlinkSent_) {
            // No link: a directory, looked into next.
            probing_ = true;
            frames_.push_back({lastChosen_});
            return;
        }
        failures_.push_back({last_.Chosen ? lastChosen_ : last_.Path, reason});
        // The owner is found by index because its subdirectories already lie above it: with one
        // listed directory holding two others, frames_ has three entries and filesOwner_ is 0.
        if (!last_.Chosen && filesOwner_ < frames_.size()) frames_[filesOwner_].Kept = true;
        return;
    case Command::RemoveDirectory:
        if (last_.Chosen) {
            // Not removed: a link, one that holds entries, or one the server refuses.
            unlinkNext_ = true;
            // This first refusal is what gets reported if the listing is refused too or comes back
            // empty, not the answer to the unlink or the listing.
            asked_ = {lastChosen_, reason};
            return;
        }
        failures_.push_back({last_.Path, reason});
        KeepParent();
        return;
    case Command::EnterAndList:
        frames_.pop_back();
        if (probing_) {
            probing_ = false;
            failures_.push_back(asked_);
            return;
        }
        failures_.push_back({last_.Path, reason});
        KeepParent();
        return;
    }
}

// Until Consent answers a true result the frame stays unlisted, so Next would enter it again.
bool RemoteDeletion::Listed(const std::string& directory, const std::vector<Entry>& entries) {
    if (frames_.empty() || last_.What != Command::EnterAndList) return false;
    if (WithoutSlash(directory) != WithoutSlash(frames_.back().Path)) {
        // A link the listing showed as a directory, and the server resolved: not followed.
        frames_.pop_back();
        failures_.push_back({last_.Path, "it leads to " + directory + ", which is not walked"});
        if (!std::exchange(probing_, false)) KeepParent();
        return false;
    }
    if (!probing_) {
        Take(entries);
        return false;
    }
    askedEntries_.clear();
    for (const Entry& entry : entries)
        if (entry.Name != "." && entry.Name != "..") askedEntries_.push_back(entry);
    if (!askedEntries_.empty()) return true;
    // Empty, and kept all the same: the server's answer is the reason.
    probing_ = false;
    frames_.pop_back();
    failures_.push_back(asked_);
    return false;
}

// Declining drops the frame and records no failure; the delete goes on with the next chosen entry.
void RemoteDeletion::Consent(bool deleteContents) {
    if (!probing_) return;
    probing_ = false;
    if (deleteContents)
        Take(askedEntries_);
    else
        frames_.pop_back();
}

void RemoteDeletion::Take(const std::vector<Entry>& entries) {
    filesOwner_ = frames_.size() - 1;
    Frame& frame = frames_.back();
    frame.Listed = true;
    const std::string base = RemoteBase(frame.Path);
    const std::size_t depth = frame.Depth + 1;
    // Collected first, because pushing onto frames_ may reallocate it and leave frame dangling.
    std::vector<std::string> directories;
    for (const Entry& entry : entries) {
        if (entry.Name == "." || entry.Name == "..") continue;
        if (!IsPlainName(entry.Name)) {
            failures_.push_back({base + entry.Name, "not a name that can be deleted safely"});
            frame.Kept = true;
        } else if (!entry.Directory) {
            files_.push_back(base + entry.Name);
        } else if (frame.Depth >= kMaxDepth) {
            // A chosen directory has depth 0, so one at depth 32 is still emptied, while a
            // directory inside that one is reported and keeps it from being removed.
            failures_.push_back({base + entry.Name, "too deep"});
            frame.Kept = true;
        } else {
            directories.push_back(base + entry.Name);
        }
    }
    // The first listed on top: the walk goes in the listing's order.
    for (auto directory = directories.rbegin(); directory != directories.rend(); ++directory)
        frames_.push_back({std::move(*directory), depth});
}

void RemoteDeletion::KeepParent() {
    if (!frames_.empty()) frames_.back().Kept = true;
}
