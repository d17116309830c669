#pragma once
// Whether a name from a listing may become one component of a local path. A server
// chooses its names: ".." or "a/b" would make a download write outside the directory
// the user chose, and a zero byte would cut the path short.

#include <string>
#include <string_view>

// Not empty, not "." or "..", and without "/" or a zero byte.
bool IsPlainName(std::string_view name);

// What follows the last "/" of path (all of it when there is none).
std::string_view LastComponent(std::string_view path);

// dir with one "/" after it: the base of the paths of its entries ("" gives "/").
std::string RemoteBase(std::string_view dir);
