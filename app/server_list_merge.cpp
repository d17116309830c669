// Merging this copy's changes into the server list that another copy may have saved.

#include "app/server_store.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace {

using Bookmarks = std::vector<TServerBookmark>;

// The first entry of list equal to bookmark that is not taken yet; taken then.
std::optional<std::size_t> TakeEqual(const Bookmarks& list, const TServerBookmark& bookmark,
                                     std::vector<bool>& taken) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!taken[i] && list[i] == bookmark) {
            taken[i] = true;
            return i;
        }
    return std::nullopt;
}

} // namespace

Bookmarks MergeServerLists(const Bookmarks& base, const Bookmarks& mine, Bookmarks theirs) {
    // What stayed as it was: each bookmark of mine against one equal bookmark of base.
    std::vector<bool> baseKept(base.size(), false);
    std::vector<bool> mineKept(mine.size(), false);
    for (std::size_t i = 0; i < mine.size(); ++i)
        mineKept[i] = TakeEqual(base, mine[i], baseKept).has_value();

    // Where each bookmark this copy deleted or edited stands in theirs, if it still does.
    std::vector<bool> found(theirs.size(), false);
    std::vector<std::optional<std::size_t>> at(base.size());
    for (std::size_t j = 0; j < base.size(); ++j)
        if (!baseKept[j]) at[j] = TakeEqual(theirs, base[j], found);

    const auto count = [](const Bookmarks& list, const TServerBookmark& bookmark) {
        return std::count(list.begin(), list.end(), bookmark);
    };
    std::vector<bool> drop(theirs.size(), false);
    for (std::size_t j = 0; j < base.size(); ++j)
        if (at[j]) drop[*at[j]] = true;
    Bookmarks added;
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (mineKept[i]) continue;
        // An edit keeps its place: the bookmark it replaced stood at the same index.
        const bool edit = i < base.size() && !baseKept[i];
        if (edit && at[i]) {
            theirs[*at[i]] = mine[i];
            drop[*at[i]] = false;
        } else if (count(theirs, mine[i]) <= count(base, mine[i])) {
            added.push_back(mine[i]);
        }
    }
    Bookmarks merged;
    merged.reserve(theirs.size() + added.size());
    for (std::size_t k = 0; k < theirs.size(); ++k)
        if (!drop[k]) merged.push_back(std::move(theirs[k]));
    merged.insert(merged.end(), added.begin(), added.end());
    return merged;
}
