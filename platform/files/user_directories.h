#pragma once
// Where the program keeps the user's files, by the XDG base directory rules.

#include <string>

// dir/name, with one "/" between them; name alone when dir is empty.
std::string JoinPath(const std::string& dir, const std::string& name);

// $HOME when it is an absolute path, else the account's home; empty when none is known.
std::string UserHomeDirectory();

// The value of variable (XDG_CONFIG_HOME, XDG_STATE_HOME ...) when it is an absolute path
// (the rules ignore a relative one), else home/belowHome ("~/.config"); empty when neither
// is known. Nothing is created here.
std::string XdgBaseDirectory(const char* variable, const char* belowHome);
