#pragma once

#include <string>

// The current user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, otherwise
// ~/.config (the home folder from $HOME, or from the user database). No trailing delimiter.
std::string UserConfigHome();
