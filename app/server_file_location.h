#pragma once
// Where the server list and the password key live: the user's configuration directory,
// unless a list already lies beside the program (a portable install, where the list
// travels with it). A writable program directory alone is no reason: for a source build
// that is the build folder, and removing it would remove every bookmark.

#include <string>

inline constexpr const char* kServerFileName = "ftplist.TXT";

// $XDG_CONFIG_HOME/ftptern when that variable holds an absolute path, else
// $HOME/.config/ftptern (the account's home when HOME is unset); empty when no home is
// known. Nothing is created here.
std::string UserConfigDirectory();

// configDir/name; empty when configDir is, since then no place is known.
std::string ConfigFile(const std::string& configDir, const std::string& name);

// applicationDir/ftplist.TXT when something of that name is already there (a list that
// cannot be read is then reported, not silently replaced by an empty one elsewhere), else
// configDir/ftplist.TXT; applicationDir/ftplist.TXT also when configDir is empty, since
// no other place is known.
std::string ServerFileLocation(const std::string& applicationDir,
                               const std::string& configDir = UserConfigDirectory());
