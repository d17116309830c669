#pragma once
// What the queue's benchmarks read from the queue at the end of a run, the same for the
// queue alone and in the window.

#include "queue/transfer_queue.h"

#include <algorithm>
#include <cstdint>
#include <string>

// The first item Failed or Skipped, as "State: source: error"; empty when none.
inline std::string FirstFailure(const TransferQueue& queue) {
    for (const TransferItem& item : queue.Items())
        if (item.State == ItemState::Failed || item.State == ItemState::Skipped)
            return std::string(StateText(item.State)) + ": " + item.Source() + ": " +
                   item.LastError;
    return {};
}

// The files the queue holds (directories left out) and their bytes.
struct MovedFiles {
    long long Files = 0;
    long long Bytes = 0;
};
inline MovedFiles FilesOf(const TransferQueue& queue) {
    MovedFiles moved;
    for (const TransferItem& item : queue.Items()) {
        if (item.Kind != ItemKind::File) continue;
        ++moved.Files;
        moved.Bytes += std::max<std::int64_t>(item.Size, 0);
    }
    return moved;
}
