#pragma once
// Where the server list and the password key live. The program's own directory comes
// first (the portable layout: the list travels with the program); where that directory
// cannot be written, the user's configuration directory.

#include <string>

inline constexpr const char* kServerFileName = "ftplist.TXT";

// $XDG_CONFIG_HOME/ftptern when that variable holds an absolute path, else
// $HOME/.config/ftptern (the account's home when HOME is unset); empty when no home is
// known. Nothing is created here.
std::string UserConfigDirectory();

// applicationDir/ftplist.TXT when applicationDir is a directory this process may write
// in, else configDir/ftplist.TXT (also when configDir is empty: then saving reports why
// it cannot).
std::string ServerFileLocation(const std::string& applicationDir,
                               const std::string& configDir = UserConfigDirectory());
