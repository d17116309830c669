#pragma once
// Files that hold the user's servers and secrets: created for the user alone (directories
// 0700, files 0600) and replaced only by a complete, flushed new file, so a failure or a
// crash half-way leaves the old one whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The directory part of path ("." when it has none).
std::string ParentDirectory(const std::string& path);

// Creates dir and its missing parents, each new one with mode 0700; directories that are
// already there keep their mode. False, with problem saying why, when dir is not there
// as a directory afterwards.
bool MakePrivateDirectories(const std::string& dir, std::string& problem);

// Writes content to a new file beside path, with mode 0600 and flushed to disk, and
// returns the new file's name; empty, with problem saying why, on failure (nothing is
// left behind then).
std::string WriteTemporaryFile(const std::string& path, std::string_view content,
                               std::string& problem);

// Flushes a directory's entries (a rename or link in it) to disk; best effort, since not
// every file system can.
void SyncDirectory(const std::string& dir);

// Puts content in place of path in one step: path holds the old content or the new,
// never a part. False, with problem saying why, when the old file stays.
bool ReplaceFileAtomically(const std::string& path, std::string_view content, std::string& problem);

// Reads all of a small regular file. A missing file is no failure: an empty content, with
// missing set. nullopt, with problem saying why, when the file is there and cannot be read
// whole: not a regular file, larger than maxSize ("... is too large for " + whatItIs), or
// an error of the system.
std::optional<std::string> ReadWholeFile(const std::string& path, std::int64_t maxSize,
                                         const std::string& whatItIs, std::string& problem,
                                         bool& missing);

// The text of an errno value, for the problem messages above.
std::string ErrorText(int error);
