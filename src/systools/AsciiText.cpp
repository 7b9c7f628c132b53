/*
 * Byte-wise ASCII helpers for trimming, lowering and case-free comparison; bytes from 128 up are
 * never trimmed, changed or folded.
 */
#include "systools/AsciiText.h"

#include <algorithm>

bool IsBlankOrControl(char C) {
    // The cast to unsigned char keeps bytes from 128 up, which are negative where char is signed,
    // from passing as control characters.
    return static_cast<unsigned char>(C) <= ' ';
}

std::string_view TrimBlanks(std::string_view Text) {
    while (!Text.empty() && IsBlankOrControl(Text.front())) {
        Text.remove_prefix(1);
    }
    while (!Text.empty() && IsBlankOrControl(Text.back())) {
        Text.remove_suffix(1);
    }
    return Text;
}

char LowerAscii(char C) {
    return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}

std::string LowerAscii(std::string_view Text) {
    std::string Result(Text);
    for (char& C : Result) {
        C = LowerAscii(C);
    }
    return Result;
}

bool SameText(std::string_view A, std::string_view B) {
    return A.size() == B.size() &&
           std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) { return LowerAscii(X) == LowerAscii(Y); });
}
