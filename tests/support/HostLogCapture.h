#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "logging/U_LogFile.h"
#include "support/TempFolder.h"

// Points the program's host log at a scratch file while it lives, so a test can read what was logged.
class THostLogCapture {
public:
    THostLogCapture() : FFile(FFolder / "host.log") {
        HostLoger()->Tracer().SetActive(false);
        HostLoger()->SetFileName(FFile);
        HostLoger()->Tracer().SetActive(true);
    }
    ~THostLogCapture() { HostLoger()->Tracer().SetActive(false); }
    THostLogCapture(const THostLogCapture&) = delete;
    THostLogCapture& operator=(const THostLogCapture&) = delete;

    const std::string& FileName() const { return FFile; }
    std::string Text() const { return TTempFolder::Read(FFile); }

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
    TTempFolder FFolder;
    std::string FFile;
};
