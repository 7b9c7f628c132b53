#include "systools/StringList.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "systools/DelimitedText.h"

bool IsBlankOrControl(char C) {
    return static_cast<unsigned char>(C) <= ' ';
}

std::string_view TrimBlanks(std::string_view Text) {
    while (!Text.empty() && IsBlankOrControl(Text.front()))
        Text.remove_prefix(1);
    while (!Text.empty() && IsBlankOrControl(Text.back()))
        Text.remove_suffix(1);
    return Text;
}

char LowerAscii(char C) {
    return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}

std::string LowerAscii(std::string_view Text) {
    std::string Result(Text);
    for (char& C : Result)
        C = LowerAscii(C);
    return Result;
}

bool SameText(std::string_view A, std::string_view B) {
    return A.size() == B.size() &&
           std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) { return LowerAscii(X) == LowerAscii(Y); });
}

void TStringList::Add(std::string Item) {
    FItems.push_back(std::move(Item));
}

void TStringList::Delete(std::size_t Index) {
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
    const auto Found =
        std::find_if(FItems.begin(), FItems.end(), [&](const std::string& S) { return SameText(S, Item); });
    return Found == FItems.end() ? npos : static_cast<std::size_t>(std::distance(FItems.begin(), Found));
}

std::string TStringList::DelimitedText() const {
    return JoinDelimitedText(FItems, FDelimiter);
}

void TStringList::SetDelimitedText(std::string_view Text) {
    FItems = SplitDelimitedText(Text, FDelimiter);
}
