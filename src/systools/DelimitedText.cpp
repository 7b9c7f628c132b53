/*
 * Splits and joins lists of entries separated by one delimiter character, with double quotes
 * around entries and doubled quotes inside them. Split skips blanks and control characters between
 * entries, and a quoted entry may hold them. Join quotes exactly the entries that Split could not
 * read back unquoted, so a joined list splits back to the same entries.
 */
#include "systools/DelimitedText.h"

namespace {

constexpr char QuoteChar = '"';

// Blanks and control characters separate entries outside quotes.
bool IsSeparatorBlank(char C) {
    // This uses the same range as trimming: codes 0 to 32, compared as unsigned.
    return static_cast<unsigned char>(C) <= ' ';
}

void SkipBlanks(std::string_view Text, std::size_t& Pos) {
    while (Pos < Text.size() && IsSeparatorBlank(Text[Pos]))
        ++Pos;
}

// Reads a quoted entry starting at the opening quote; an unterminated quote runs to the end.
std::string ReadQuoted(std::string_view Text, std::size_t& Pos) {
    std::string Entry;
    ++Pos;
    while (Pos < Text.size()) {
        const char C = Text[Pos++];
        if (C != QuoteChar) {
            Entry += C;
        } else if (Pos < Text.size() && Text[Pos] == QuoteChar) {
            Entry += QuoteChar;
            ++Pos;
        } else {
            break;
        }
    }
    return Entry;
}

std::string ReadPlain(std::string_view Text, std::size_t& Pos, char Delimiter) {
    const std::size_t Start = Pos;
    // A blank also ends a plain entry, so "a b" splits into "a" and "b" even with no delimiter
    // between them.
    while (Pos < Text.size() && Text[Pos] != Delimiter && !IsSeparatorBlank(Text[Pos]))
        ++Pos;
    return std::string(Text.substr(Start, Pos - Start));
}

bool NeedsQuotes(std::string_view Entry, char Delimiter) {
    for (const char C : Entry) {
        if (IsSeparatorBlank(C) || C == QuoteChar || C == Delimiter)
            return true;
    }
    return false;
}

std::string Quoted(std::string_view Entry) {
    std::string Result(1, QuoteChar);
    for (const char C : Entry) {
        Result += C;
        if (C == QuoteChar)
            Result += QuoteChar;
    }
    Result += QuoteChar;
    return Result;
}

} // namespace

std::vector<std::string> SplitDelimitedText(std::string_view Text, char Delimiter) {
    std::vector<std::string> Entries;
    std::size_t Pos = 0;
    SkipBlanks(Text, Pos);
    while (Pos < Text.size()) {
        if (Text[Pos] == QuoteChar)
            Entries.push_back(ReadQuoted(Text, Pos));
        else
            Entries.push_back(ReadPlain(Text, Pos, Delimiter));
        SkipBlanks(Text, Pos);
        if (Pos < Text.size() && Text[Pos] == Delimiter) {
            ++Pos;
            // A delimiter as the very last character adds an empty entry ("a;" gives "a" and "");
            // a delimiter followed by only blanks does not.
            if (Pos == Text.size())
                Entries.emplace_back();
            SkipBlanks(Text, Pos);
        }
    }
    return Entries;
}

std::string JoinDelimitedText(const std::vector<std::string>& Entries, char Delimiter) {
    // A lone empty entry would join to "", which splits into no entries, so it is written as two
    // quotes, which split back to one empty entry.
    if (Entries.size() == 1 && Entries.front().empty())
        return std::string(2, QuoteChar);
    std::string Result;
    for (std::size_t I = 0; I < Entries.size(); ++I) {
        if (I > 0)
            Result += Delimiter;
        Result += NeedsQuotes(Entries[I], Delimiter) ? Quoted(Entries[I]) : Entries[I];
    }
    return Result;
}
