/*
 * Converts between TDateTime day counts, calendar parts, clock time points and formatted text.
 * Encode and Decode go through days since 1970 with the civil algorithms and shift the result by
 * UnixEpochDays. Time points go through the local time zone with localtime_r and mktime.
 * FormatDateTime decodes the value once and then walks the format in runs of equal letters. Before
 * 1899-12-30 the time of day is kept as a positive fraction that is subtracted from the negative
 * day count.
 */
#include "systools/DateTime.h"

#include <cmath>
#include <ctime>
#include <stdexcept>

#include "systools/AsciiText.h"

namespace {

constexpr double MillisecondsPerDay = 86400000.0;
// Days from 1970-01-01 back to 1899-12-30.
constexpr long long UnixEpochDays = 25569;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's civil algorithm).
long long DaysFromCivil(long long Year, unsigned Month, unsigned Day) {
    // The year is shifted so that it starts on 1 March and a leap day falls at its end; January
    // and February count with the year before.
    Year -= Month <= 2 ? 1 : 0;
    const long long era = (Year >= 0 ? Year : Year - 399) / 400;
    const auto yoe = static_cast<unsigned>(Year - era * 400);
    // The day of year is counted from 1 March; (153*m+2)/5 gives the 31/30-day month pattern.
    // Example: 1970-01-01 gives m=10, doy=306, yoe=369, era=4, doe=135080, and
    // 4*146097+135080-719468=0.
    const unsigned doy = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long Days, int& Year, int& Month, int& Day) {
    Days += 719468;
    // This is floor division, so negative day counts land in the era below.
    const long long era = (Days >= 0 ? Days : Days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(Days - era * 146097);
    // The year of era is corrected for the leap days inside the 400-year cycle.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    Day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the civil year after the March-based year.
    Year = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (Month <= 2 ? 1 : 0));
}

bool IsLeapYear(int Year) {
    return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
}

int DaysInMonth(int Year, int Month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Month must be 1 to 12; EncodeDateTime checks Month before it calls this function.
    return Month == 2 && IsLeapYear(Year) ? 29 : days[Month - 1];
}

// Whole days and milliseconds of the day; before 1899-12-30 the fraction counts forward from the day,
// as the runtime's date values do.
void SplitValue(TDateTime Value, long long& Days, long long& Milliseconds) {
    // NaN, infinities and magnitudes beyond 3e6 days are rejected before the cast to long long and
    // the calendar conversion.
    if (!std::isfinite(Value) || std::fabs(Value) > 3.0e6) {
        throw std::out_of_range("Date-time value out of range");
    }
    Days = static_cast<long long>(std::trunc(Value));
    // Example: -1.25 gives Days=-1 and 21600000 ms, which is 06:00 on the day before day 0.
    Milliseconds = std::llround(std::fabs(Value - static_cast<double>(Days)) * MillisecondsPerDay);
    // Rounding can reach a full day, for example 1.99999999999 gives 86400000; the value then
    // moves one day away from zero with a time of 0.
    if (Milliseconds >= static_cast<long long>(MillisecondsPerDay)) {
        Milliseconds = 0;
        Days += Value < 0 ? -1 : 1;
    }
}

void AppendNumber(std::string& Out, long long Number, int MinDigits) {
    // The sign goes before the zero padding, so -5 with two digits gives "-05".
    std::string digits = std::to_string(Number < 0 ? -Number : Number);
    if (Number < 0) {
        Out += '-';
    }
    if (static_cast<int>(digits.size()) < MinDigits) {
        Out.append(static_cast<std::size_t>(MinDigits) - digits.size(), '0');
    }
    Out += digits;
}

std::size_t RunLength(std::string_view Format, std::size_t Pos) {
    std::size_t end = Pos + 1;
    // Letters match regardless of case, so "yYyy" is one run of four.
    while (end < Format.size() && LowerAscii(Format[end]) == LowerAscii(Format[Pos])) {
        ++end;
    }
    return end - Pos;
}

} // namespace

TDateTime EncodeDateTime(const TDateTimeParts& Parts) {
    if (Parts.Year < 1 || Parts.Year > 9999 || Parts.Month < 1 || Parts.Month > 12 || Parts.Day < 1 ||
        Parts.Day > DaysInMonth(Parts.Year, Parts.Month) || Parts.Hour < 0 || Parts.Hour > 23 || Parts.Minute < 0 ||
        Parts.Minute > 59 || Parts.Second < 0 || Parts.Second > 59 || Parts.Millisecond < 0 ||
        Parts.Millisecond > 999) {
        throw std::invalid_argument("Invalid date or time");
    }
    const long long days =
        DaysFromCivil(Parts.Year, static_cast<unsigned>(Parts.Month), static_cast<unsigned>(Parts.Day)) + UnixEpochDays;
    const long long ms = ((Parts.Hour * 60LL + Parts.Minute) * 60 + Parts.Second) * 1000 + Parts.Millisecond;
    const double fraction = static_cast<double>(ms) / MillisecondsPerDay;
    // This mirrors SplitValue: a negative day count has its fraction subtracted, so 06:00 on day
    // -1 encodes as -1.25.
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

TDateTimeParts DecodeDateTime(TDateTime Value) {
    long long days = 0;
    long long ms = 0;
    SplitValue(Value, days, ms);
    TDateTimeParts parts;
    CivilFromDays(days - UnixEpochDays, parts.Year, parts.Month, parts.Day);
    parts.Millisecond = static_cast<int>(ms % 1000);
    parts.Second = static_cast<int>(ms / 1000 % 60);
    parts.Minute = static_cast<int>(ms / 60000 % 60);
    parts.Hour = static_cast<int>(ms / 3600000);
    return parts;
}

TDateTime ToDateTime(std::chrono::system_clock::time_point Time) {
    using namespace std::chrono;
    // duration_cast truncates toward zero, so times before 1970 leave a negative remainder, which
    // the next lines turn into a floor.
    const auto since_epoch = duration_cast<milliseconds>(Time.time_since_epoch()).count();
    long long seconds = since_epoch / 1000;
    long long ms = since_epoch % 1000;
    if (ms < 0) {
        ms += 1000;
        --seconds;
    }
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        throw std::out_of_range("Time point out of range");
    }
    // A leap second of 60 is clamped to 59, because EncodeDateTime rejects 60.
    TDateTimeParts parts{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour,        local.tm_min,     local.tm_sec > 59 ? 59 : local.tm_sec,
                         static_cast<int>(ms)};
    return EncodeDateTime(parts);
}

std::chrono::system_clock::time_point FromDateTime(TDateTime Value) {
    const TDateTimeParts parts = DecodeDateTime(Value);
    std::tm local{};
    local.tm_year = parts.Year - 1900;
    local.tm_mon = parts.Month - 1;
    local.tm_mday = parts.Day;
    local.tm_hour = parts.Hour;
    local.tm_min = parts.Minute;
    local.tm_sec = parts.Second;
    // -1 lets mktime decide whether daylight saving applies to that local time.
    local.tm_isdst = -1;
    const std::time_t seconds = mktime(&local);
    return std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(parts.Millisecond);
}

TDateTime Now() {
    return ToDateTime(std::chrono::system_clock::now());
}

std::string FormatDateTime(std::string_view Format, TDateTime Value) {
    const TDateTimeParts parts = DecodeDateTime(Value);
    std::string out;
    out.reserve(Format.size() + 8);
    bool after_hour = false; // "m" right after an hour field means minutes, as in "hh:mm"
    for (std::size_t pos = 0; pos < Format.size();) {
        const char c = Format[pos];
        const char lower = LowerAscii(c);
        // Text between matching quotes is copied without the quotes; an unterminated quote runs to
        // the end, and a quote inside such text cannot be escaped.
        if (c == '"' || c == '\'') {
            const std::size_t close = Format.find(c, pos + 1);
            const std::size_t end = close == std::string_view::npos ? Format.size() : close;
            out.append(Format.substr(pos + 1, end - pos - 1));
            pos = close == std::string_view::npos ? Format.size() : close + 1;
            continue;
        }
        const std::size_t run = RunLength(Format, pos);
        switch (lower) {
        case 'y':
            // A run of one or two letters gives the year modulo 100 with two digits (year 1905
            // gives "05"); three or more letters give at least four digits.
            run <= 2 ? AppendNumber(out, parts.Year % 100, 2) : AppendNumber(out, parts.Year, 4);
            break;
        case 'm':
            // After an hour field, "m" is minutes and "n" is always minutes; elsewhere "m" is the
            // month.
            AppendNumber(out, after_hour ? parts.Minute : parts.Month, run >= 2 ? 2 : 1);
            break;
        case 'd':
            AppendNumber(out, parts.Day, run >= 2 ? 2 : 1);
            break;
        case 'h':
            AppendNumber(out, parts.Hour, run >= 2 ? 2 : 1);
            break;
        case 'n':
            AppendNumber(out, parts.Minute, run >= 2 ? 2 : 1);
            break;
        case 's':
            AppendNumber(out, parts.Second, run >= 2 ? 2 : 1);
            break;
        case 'z':
            // One or two "z" letters give the milliseconds unpadded; three or more pad them to
            // three digits.
            AppendNumber(out, parts.Millisecond, run >= 3 ? 3 : 1);
            break;
        default:
            // Other runs, letters included, are copied verbatim; a run of five "d" letters is
            // still one day field.
            out.append(Format.substr(pos, run));
            break;
        }
        // Non-letters such as ':' leave after_hour as it is, so "hh:mm" gives minutes, while any
        // other letter clears it.
        if (lower == 'h') {
            after_hour = true;
        } else if (lower >= 'a' && lower <= 'z') {
            after_hour = false;
        }
        pos += run;
    }
    return out;
}
