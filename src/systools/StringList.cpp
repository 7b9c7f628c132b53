#include "systools/StringList.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace {

bool NeedsQuotes(std::string_view Item, char Delimiter, char QuoteChar) {
    return std::any_of(Item.begin(), Item.end(),
                       [&](char C) { return IsBlankOrControl(C) || C == Delimiter || C == QuoteChar; });
}

void AppendQuoted(std::string& Out, std::string_view Item, char QuoteChar) {
    Out += QuoteChar;
    for (char C : Item) {
        if (C == QuoteChar)
            Out += QuoteChar;
        Out += C;
    }
    Out += QuoteChar;
}

// Reads a quoted entry whose opening quote stands at Pos; returns the position after the closing quote.
std::size_t ReadQuoted(std::string_view Text, std::size_t Pos, char QuoteChar, std::string& Item) {
    std::size_t Next = Pos + 1;
    while (Next < Text.size()) {
        if (Text[Next] == QuoteChar) {
            if (Next + 1 < Text.size() && Text[Next + 1] == QuoteChar) {
                Item += QuoteChar;
                Next += 2;
                continue;
            }
            return Next + 1;
        }
        Item += Text[Next++];
    }
    return Text.size();
}

std::size_t SkipBlanks(std::string_view Text, std::size_t Pos) {
    while (Pos < Text.size() && IsBlankOrControl(Text[Pos]))
        ++Pos;
    return Pos;
}

} // namespace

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

std::string JoinDelimited(const std::vector<std::string>& Items, char Delimiter, char QuoteChar) {
    if (Items.size() == 1 && Items.front().empty())
        return std::string(2, QuoteChar);
    std::string Result;
    for (std::size_t I = 0; I < Items.size(); ++I) {
        if (I > 0)
            Result += Delimiter;
        if (NeedsQuotes(Items[I], Delimiter, QuoteChar))
            AppendQuoted(Result, Items[I], QuoteChar);
        else
            Result += Items[I];
    }
    return Result;
}

std::vector<std::string> SplitDelimited(std::string_view Text, char Delimiter, char QuoteChar) {
    std::vector<std::string> Items;
    std::size_t Pos = 0;
    bool First = true;
    while (Pos < Text.size()) {
        if (!First && Text[Pos] == Delimiter)
            ++Pos;
        Pos = SkipBlanks(Text, Pos);
        if (Pos < Text.size()) {
            std::string Item;
            if (Text[Pos] == QuoteChar) {
                Pos = ReadQuoted(Text, Pos, QuoteChar, Item);
            } else {
                const std::size_t Start = Pos;
                while (Pos < Text.size() && !IsBlankOrControl(Text[Pos]) && Text[Pos] != Delimiter)
                    ++Pos;
                Item = Text.substr(Start, Pos - Start);
            }
            Items.push_back(std::move(Item));
        } else if (!First) {
            // A delimiter at the very end closes one more, empty entry.
            Items.emplace_back();
        }
        Pos = SkipBlanks(Text, Pos);
        First = false;
    }
    return Items;
}

TStringList::TStringList(char Delimiter, char QuoteChar) : FDelimiter(Delimiter), FQuoteChar(QuoteChar) {}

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
    const auto Found = std::find_if(FItems.begin(), FItems.end(), [&](const std::string& S) { return SameText(S, Item); });
    return Found == FItems.end() ? npos : static_cast<std::size_t>(std::distance(FItems.begin(), Found));
}

std::string TStringList::DelimitedText() const {
    return JoinDelimited(FItems, FDelimiter, FQuoteChar);
}

void TStringList::SetDelimitedText(std::string_view Text) {
    FItems = SplitDelimited(Text, FDelimiter, FQuoteChar);
}
