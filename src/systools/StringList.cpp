/*
 * Keeps the entries in one vector and uses the delimiter fixed at construction both to join them
 * into delimited text and to split such text back; lookups go through SameText, so "ABC" and "abc"
 * match.
 */
#include "systools/StringList.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "systools/DelimitedText.h"

void TStringList::Add(std::string Item) {
    FItems.push_back(std::move(Item));
}

void TStringList::Delete(std::size_t Index) {
    // An index equal to Count is already out of range, so an empty list rejects every index.
    if (Index >= FItems.size())
        throw std::out_of_range("TStringList::Delete: index out of range");
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(Index));
}

void TStringList::Clear() {
    FItems.clear();
}

void TStringList::Assign(std::vector<std::string> Items) {
    FItems = std::move(Items);
}

std::size_t TStringList::IndexOf(std::string_view Item) const {
    // The first match in insertion order wins, so among duplicates the lower position is returned;
    // an empty list gives npos.
    const auto Found =
        std::find_if(FItems.begin(), FItems.end(), [&](const std::string& S) { return SameText(S, Item); });
    return Found == FItems.end() ? npos : static_cast<std::size_t>(std::distance(FItems.begin(), Found));
}

std::string TStringList::DelimitedText() const {
    return JoinDelimitedText(FItems, FDelimiter);
}

void TStringList::SetDelimitedText(std::string_view Text) {
    // The old entries are replaced, not appended to.
    FItems = SplitDelimitedText(Text, FDelimiter);
}
