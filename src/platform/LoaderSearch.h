#pragma once

#include <string>
#include <string_view>
#include <vector>

// Where the dynamic loader looks for a library, without asking the loader to load anything:
// LD_LIBRARY_PATH, the program's own folder (its RUNPATH is $ORIGIN), the folders of /etc/ld.so.conf
// (with its include lines), then the standard folders. The loader's cache is not read: it only indexes
// the same folders.
std::vector<std::string> LoaderSearchDirectories();
// The folders an ld.so.conf file names, following include lines (globs relative to the file's folder).
std::vector<std::string> ReadLdSoConf(const std::string& ConfFile);
// The first existing regular file FileName in Directories; a name with a "/" is checked as it is. Empty when none.
std::string FindFileInDirectories(std::string_view FileName, const std::vector<std::string>& Directories);
std::string FindOnLoaderPath(std::string_view FileName);
