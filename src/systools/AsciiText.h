#pragma once

#include <string>
#include <string_view>

// True for the characters that trimming removes: blanks and control characters (codes 0 to 32).
bool IsBlankOrControl(char C);
// Text without blanks and control characters at both ends.
std::string_view TrimBlanks(std::string_view Text);
// A to Z lowered; other bytes stay.
char LowerAscii(char C);
std::string LowerAscii(std::string_view Text);
// ASCII case-insensitive equality (A to Z equal a to z; other bytes compare as they are).
bool SameText(std::string_view A, std::string_view B);
