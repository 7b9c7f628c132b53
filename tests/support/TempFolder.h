#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

// A fresh folder under the system temporary folder, removed with everything in it at the end of the test.
class TTempFolder {
public:
    TTempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        FPath = pattern;
    }
    ~TTempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(FPath, ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::string& Path() const { return FPath; }
    std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }

    // Writes Bytes to the file Name in the folder and returns its path.
    std::string Write(const std::string& Name, const std::string& Bytes) const {
        const std::string path = *this / Name;
        std::ofstream(path, std::ios::binary) << Bytes;
        return path;
    }

    static std::string Read(const std::string& Path) {
        std::ifstream file(Path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

private:
    std::string FPath;
};

// Sets an environment variable for the scope of a test and puts back what was there.
class TScopedEnv {
public:
    TScopedEnv(const char* Name, const char* Value) : FName(Name) {
        if (const char* old = getenv(Name); old != nullptr) {
            FOld = old;
            FHadOld = true;
        }
        Value != nullptr ? setenv(Name, Value, 1) : unsetenv(Name);
    }
    TScopedEnv(const char* Name, const std::string& Value) : TScopedEnv(Name, Value.c_str()) {}
    ~TScopedEnv() { FHadOld ? setenv(FName.c_str(), FOld.c_str(), 1) : unsetenv(FName.c_str()); }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    std::string FName;
    std::string FOld;
    bool FHadOld = false;
};
