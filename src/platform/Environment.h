#pragma once

#include <optional>
#include <string>
#include <string_view>

// The process environment read with the Windows rules: names match without regard to case, and the Windows
// folder names Temp, TMP and AppData (UserConfigHome) name the user's private temporary folder and configuration folder.

// Value of an environment variable; an exact-case match wins over other spellings.
std::optional<std::string> GetEnvVar(std::string_view Name);

// Expands %NAME% references; an undefined name stays as written, an unclosed "%" is kept.
std::string ExpandEnvironmentStrings(std::string_view Text);

// $TMPDIR (or /tmp) + "/orvane-<uid>", created with mode 0700. Empty when the folder cannot be made or is not
// a real folder owned by the user and closed to others (a symlink is refused); Error then says why.
std::string UserTempFolder(std::string* Error = nullptr);
// Checks (and on first use creates) a private folder at Path; see UserTempFolder.
bool EnsurePrivateFolder(const std::string& Path, std::string* Error = nullptr);
