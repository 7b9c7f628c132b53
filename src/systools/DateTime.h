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

// Calendar parts of a date-time value (no time zone involved).
struct TDateTimeParts {
    int Year = 1899;
    int Month = 12;
    int Day = 30;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;
};

// Exact to the millisecond; throws std::invalid_argument for a date or time that does not exist.
TDateTime EncodeDateTime(const TDateTimeParts& Parts);
TDateTimeParts DecodeDateTime(TDateTime Value);
