#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "logging/U_LogFile.h"

// Points the program's host log at a scratch file while it lives, so a test can read what was logged.
class THostLogCapture {
public:
    THostLogCapture() {
        std::string Template = (std::filesystem::temp_directory_path() / "orvane-hostlog-XXXXXX").string();
        if (mkdtemp(Template.data()) != nullptr)
            FFolder = Template;
        FFile = (FFolder / "host.log").string();
        HostLoger()->Tracer().SetActive(false);
        HostLoger()->SetFileName(FFile);
        HostLoger()->Tracer().SetActive(true);
    }
    ~THostLogCapture() {
        HostLoger()->Tracer().SetActive(false);
        std::error_code Ignored;
        std::filesystem::remove_all(FFolder, Ignored);
    }
    THostLogCapture(const THostLogCapture&) = delete;
    THostLogCapture& operator=(const THostLogCapture&) = delete;

    std::string Text() const {
        std::ifstream File(FFile, std::ios::binary);
        return {std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
    }

    bool Contains(std::string_view Part) const { return Text().find(Part) != std::string::npos; }

    std::size_t Count(std::string_view Part) const {
        const std::string All = Text();
        std::size_t Found = 0;
        for (auto Pos = All.find(Part); Pos != std::string::npos; Pos = All.find(Part, Pos + Part.size()))
            ++Found;
        return Found;
    }

    // Whether every part occurs, each after the one before it.
    bool ContainsInOrder(const std::vector<std::string>& Parts) const {
        const std::string All = Text();
        std::size_t Pos = 0;
        for (const auto& Part : Parts) {
            Pos = All.find(Part, Pos);
            if (Pos == std::string::npos)
                return false;
            Pos += Part.size();
        }
        return true;
    }

private:
    std::filesystem::path FFolder;
    std::string FFile;
};
