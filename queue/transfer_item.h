#pragma once
// One entry of the transfer queue: a file, or a directory that becomes the entries it
// holds once it is walked.

#include <cstdint>
#include <string>

enum class TransferDirection : std::uint8_t { Download, Upload };
enum class ItemKind : std::uint8_t { File, Directory };
enum class ItemState : std::uint8_t { Queued, Running, Done, Failed, Skipped };

using ItemId = std::uint64_t;
using BatchId = std::uint64_t;

struct TransferItem {
    ItemId Id = 0;
    BatchId Batch = 0;  // the drop or button press the item came with
    std::string Server; // ConnectionProfile::ServerKey of the server it moves to or from
    TransferDirection Direction = TransferDirection::Download;
    ItemKind Kind = ItemKind::File;
    std::string LocalPath;
    std::string RemotePath; // the server's bytes
    std::int64_t Size = -1; // the source's size where known
    std::string Date;       // the source's date as its listing or the disk gives it
    ItemState State = ItemState::Queued;
    int Attempts = 0;
    std::string LastError;
    std::int64_t BytesDone = 0;
    // Levels below the directory the user chose; a walk deeper than kMaxDepth stops.
    int Depth = 0;
    // Continue the part file (a download) or the remote file (an upload) at the next try.
    bool Resume = false;
    // The target is known to be there (an upload's remote directory listing said so),
    // with its size and date, for the overwrite question.
    bool TargetExists = false;
    std::int64_t TargetSize = -1;
    std::string TargetDate;

    bool operator==(const TransferItem&) const = default;

    // The file's own name: the last component of the source path.
    std::string Name() const;
    const std::string& Source() const {
        return Direction == TransferDirection::Download ? RemotePath : LocalPath;
    }
    const std::string& Target() const {
        return Direction == TransferDirection::Download ? LocalPath : RemotePath;
    }
    // Whether a next try may continue where one that did not end left off: a download
    // continues its own part file; an upload continues the remote file only once some of
    // it was sent, since before that the target may still be another file.
    bool MayResume() const {
        return Kind == ItemKind::File &&
               (Direction == TransferDirection::Download || BytesDone > 0);
    }
};

const char* StateText(ItemState state);
