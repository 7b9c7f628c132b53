#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "systools/AsciiText.h"

// An ordered list of texts that keeps duplicates, looks entries up without regard to ASCII case and
// reads and writes its delimited text (SplitDelimitedText / JoinDelimitedText). Not thread-safe: owners
// that share one guard it themselves.
class TStringList {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    explicit TStringList(char Delimiter = ';') : FDelimiter(Delimiter) {}

    std::size_t Count() const { return FItems.size(); }
    bool IsEmpty() const { return FItems.empty(); }
    const std::string& operator[](std::size_t Index) const { return FItems.at(Index); }
    const std::vector<std::string>& Items() const& { return FItems; }
    // From a temporary list (such as a snapshot) the entries move out, so a range-for over them is safe.
    std::vector<std::string> Items() && { return std::move(FItems); }
    char Delimiter() const { return FDelimiter; }

    void Add(std::string Item);
    void Delete(std::size_t Index); // std::out_of_range for a bad index
    void Clear();
    void Assign(std::vector<std::string> Items);

    // Position of the first entry equal to Item without regard to case, or npos.
    std::size_t IndexOf(std::string_view Item) const;
    bool Contains(std::string_view Item) const { return IndexOf(Item) != npos; }

    std::string DelimitedText() const;
    void SetDelimitedText(std::string_view Text);

    bool operator==(const TStringList& Other) const = default;

private:
    std::vector<std::string> FItems;
    char FDelimiter;
};
