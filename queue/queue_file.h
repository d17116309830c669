#pragma once
// The queue kept on disk, so that a restart or a crash loses nothing: the items not
// Done or Skipped, in order, with what they need to go on (part files stay beside their
// targets). One line an item, every byte outside printable ASCII written as "%XX", so a
// path with a newline, a tab or no UTF-8 comes back as it was; a version line first and a
// count last, so a file cut short is told.
// $XDG_STATE_HOME/ftptern/queue, or ~/.local/state/ftptern/queue where that is unset or
// not absolute; 0600 in a 0700 directory; replaced atomically. No password is kept.

#include "queue/transfer_item.h"

#include <deque>
#include <string>
#include <vector>

namespace queue_file {

std::string DefaultPath();

// True when written; error says why not. Done and Skipped items are left out: the queue's
// own items are passed as they are, with no copy of them all every second.
bool Save(const std::string& path, const std::deque<TransferItem>& items, std::string& error);

struct Loaded {
    // Running ones come back Queued, resuming; a queued download resumes its part file,
    // and one whose target is there at its size with no part file is left out (it landed
    // after the last save).
    std::vector<TransferItem> Items;
    // Set when the file was damaged: it was renamed to SetAsidePath and Message says so
    // for the user; Items is then what could be read before the damage (possibly none).
    std::string Message;
    std::string SetAsidePath;
};
// A missing file gives nothing and no message; one that is there but cannot be read
// (not a file, no permission) gives a Message alone and is left where it is.
Loaded Load(const std::string& path);

} // namespace queue_file
