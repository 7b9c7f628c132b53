#pragma once

#include <chrono>
#include <string>
#include <string_view>

// A point in time as days since 30 December 1899, local time; the fraction is the time of day.
using TDateTime = double;

TDateTime Now();
TDateTime ToDateTime(std::chrono::system_clock::time_point Time);
std::chrono::system_clock::time_point FromDateTime(TDateTime Value);

// Formats with the runtime's letters: yyyy, yy, mm, dd, hh, nn, ss, zzz; other characters are literal.
std::string FormatDateTime(std::string_view Format, TDateTime Value);
