/*
 * Small text cutters that use 1-based positions, as the header describes. IndentLines builds its
 * result in a buffer grown by AppendGrowing, and ExtractBetween finds both of its marks with
 * PosText's search, which ignores ASCII case.
 */
#include "systools/OvSysTools.h"

#include "systools/AsciiText.h"

namespace {

constexpr std::size_t GrowthSlack = 1024;

// Written counts the used prefix of Out. When a piece would pass Out's size, the buffer grows by
// the piece plus GrowthSlack, and replace then copies the piece over the unused tail.
void AppendGrowing(std::string& Out, std::size_t& Written, std::string_view Piece) {
    if (Written + Piece.size() > Out.size()) {
        Out.resize(Out.size() + Piece.size() + GrowthSlack);
    }
    Out.replace(Written, Piece.size(), Piece);
    Written += Piece.size();
}

} // namespace

std::string IndentLines(std::string_view S, std::string_view Prefix, std::string_view Delimiter) {
    if (S.empty() || Prefix.empty() || Delimiter.empty()) {
        return std::string(S);
    }
    std::string out(S.size(), '\0');
    std::size_t written = 0;
    std::size_t start = 0;
    // Example: "a\n\nb" with "> " and "\n" gives "> a\n> \n> b"; a trailing delimiter ends the
    // loop, so no prefix follows it.
    while (start < S.size()) {
        const std::size_t found = S.find(Delimiter, start);
        const std::size_t end = found == std::string_view::npos ? S.size() : found + Delimiter.size();
        AppendGrowing(out, written, Prefix);
        AppendGrowing(out, written, S.substr(start, end - start));
        start = end;
    }
    out.resize(written);
    return out;
}

void SplitToken(std::string& S, std::string_view Delimiter, std::string& Token) {
    const std::size_t found = Delimiter.empty() ? std::string::npos : S.find(Delimiter);
    if (found == std::string::npos) {
        Token = std::move(S);
        S.clear();
        return;
    }
    Token = S.substr(0, found);
    S.erase(0, found + Delimiter.size());
}

std::size_t PosText(std::string_view Sub, std::string_view S, std::size_t Offset) {
    // An Offset of 0, or too little text after Offset to hold Sub, gives 0 without searching.
    if (Sub.empty() || Offset < 1 || S.size() < Offset + Sub.size() - 1) {
        return 0;
    }
    for (std::size_t at = Offset - 1; at + Sub.size() <= S.size(); ++at) {
        std::size_t i = 0;
        while (i < Sub.size() && LowerAscii(S[at + i]) == LowerAscii(Sub[i])) {
            ++i;
        }
        if (i == Sub.size()) {
            return at + 1;
        }
    }
    return 0;
}

void ExtractBetween(std::string_view S, std::string_view StartMark, std::string_view StopMark, std::string& Value,
                    std::size_t& StopPos, std::size_t& StartPos) {
    Value.clear();
    // Example: S "x[ab]y", marks "[" and "]", StartPos 1. "[" found at 2 gives StartPos 3, "]"
    // found at 5 gives StopPos 4, and Value is "ab". For "[]", StopPos 2 is below StartPos 3, so
    // Value stays empty.
    StartPos = PosText(StartMark, S, StartPos);
    if (StartPos == 0) {
        StopPos = 0;
        return;
    }
    StartPos += StartMark.size();
    const std::size_t stop_mark = PosText(StopMark, S, StartPos);
    StopPos = stop_mark == 0 ? 0 : stop_mark - 1;
    if (StopPos >= StartPos) {
        Value = std::string(S.substr(StartPos - 1, StopPos - StartPos + 1));
    }
}
