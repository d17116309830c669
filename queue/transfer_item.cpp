/*
 * Gives an item its display name, taken from its source path, and its state a word for the user.
 */
#include "queue/transfer_item.h"

#include "queue/remote_names.h"

std::string TransferItem::Name() const {
    std::string_view path = Source();
    // A directory may be named with a "/" after it.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    // "/" alone is kept, since LastComponent would make an empty name of it.
    return std::string(path == "/" ? path : LastComponent(path));
}

const char* StateText(ItemState state) {
    switch (state) {
    case ItemState::Queued:
        return "Queued";
    case ItemState::Running:
        return "Running";
    case ItemState::Done:
        return "Done";
    case ItemState::Failed:
        return "Failed";
    case ItemState::Skipped:
        return "Skipped";
    }
    return "";
}
