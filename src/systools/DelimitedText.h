#pragma once

#include <string>
#include <string_view>
#include <vector>

// The delimited text of a string list, as the settings file and the local-storage publisher read it.
// Entries are joined by the delimiter; an entry holding a blank, a control character, the delimiter or a
// double quote is written between double quotes with its inner quotes doubled.

// Splits Text into entries. Outside double quotes an entry also ends at any character up to and including
// the blank, and such characters around entries are skipped; a quoted entry keeps its content, with "" for
// one quote. Two delimiters in a row, or one at the end, give an empty entry.
std::vector<std::string> SplitDelimitedText(std::string_view Text, char Delimiter = ';');

// Joins Entries so that SplitDelimitedText gives them back. A list of one empty entry gives "".
std::string JoinDelimitedText(const std::vector<std::string>& Entries, char Delimiter = ';');
