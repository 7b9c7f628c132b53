/*
 * Checks the date-time helpers. EncodeDateTime turns calendar parts into a day count that carries
 * the time of day as its fraction, and DecodeDateTime reverses it. ToDateTime and FromDateTime
 * convert system_clock points through local time, Now reads the clock, and FormatDateTime renders
 * a value by a letter pattern. The LocalTimeZone fixture pins TZ for the tests that depend on the
 * system clock and restores the previous zone after each test.
 */
#include "systools/DateTime.h"

#include <gtest/gtest.h>

#include <ctime>

#include "support/TempFolder.h"

namespace {

// Builds a value from parts; hour, minute, second and millisecond default to zero, so At(1970, 1,
// 1, 12) is noon, 25569.5.
TDateTime At(int Year, int Month, int Day, int Hour = 0, int Minute = 0, int Second = 0, int Ms = 0) {
    return EncodeDateTime({Year, Month, Day, Hour, Minute, Second, Ms});
}

// Local time is UTC+3 with no daylight saving for the tests that touch the system clock.
class LocalTimeZone : public ::testing::Test {
protected:
    // tzset rereads TZ so the C library picks up the zone set by the Zone member, which is
    // initialized before this body runs.
    LocalTimeZone() { tzset(); }
    // Zone is reset before tzset so that the library rereads the restored TZ and not the test
    // zone.
    ~LocalTimeZone() override {
        Zone.reset();
        tzset();
    }
    // In POSIX TZ syntax the offset is the hours added to local time to reach UTC, so XYZ-3 is
    // three hours east.
    std::unique_ptr<TScopedEnv> Zone = std::make_unique<TScopedEnv>("TZ", "XYZ-3");
};

TEST(DateTime, EncodesDaysSince30December1899) {
    EXPECT_DOUBLE_EQ(At(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(At(1900, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(At(2000, 1, 1), 36526.0);
    EXPECT_DOUBLE_EQ(At(1970, 1, 1, 12), 25569.5);
    // 45351 whole days reach 29 February 2024, and 6 of 24 hours add 0.25; the leap day must exist
    // for this to encode.
    EXPECT_DOUBLE_EQ(At(2024, 2, 29, 6), 45351.25);
    // Before the start day the fraction still counts forward from midnight.
    EXPECT_DOUBLE_EQ(At(1899, 12, 29, 6), -1.25);
}

TEST(DateTime, DecodesWhatItEncodes) {
    // Covers the last millisecond of a day, both ends of the year range 1 to 9999, and a date
    // before the start day, whose negative value must still decode to 06:00.
    for (const TDateTimeParts& parts : {TDateTimeParts{2026, 12, 16, 23, 59, 59, 999}, TDateTimeParts{1, 1, 1, 0, 0, 0, 1},
                                        TDateTimeParts{9999, 12, 31, 12, 30, 0, 500}, TDateTimeParts{1899, 12, 29, 6}}) {
        const TDateTimeParts back = DecodeDateTime(EncodeDateTime(parts));
        EXPECT_EQ(back.Year, parts.Year);
        EXPECT_EQ(back.Month, parts.Month);
        EXPECT_EQ(back.Day, parts.Day);
        EXPECT_EQ(back.Hour, parts.Hour);
        EXPECT_EQ(back.Minute, parts.Minute);
        EXPECT_EQ(back.Second, parts.Second);
        EXPECT_EQ(back.Millisecond, parts.Millisecond);
    }
}

TEST(DateTime, RefusesDatesThatDoNotExist) {
    EXPECT_THROW(At(2023, 2, 29), std::invalid_argument);
    EXPECT_THROW(At(2024, 13, 1), std::invalid_argument);
    EXPECT_THROW(At(2024, 1, 1, 24), std::invalid_argument);
    EXPECT_THROW(At(0, 1, 1), std::invalid_argument);
    // 1e300 days is far past year 9999, so decoding reports out_of_range, while invalid_argument
    // is kept for parts that name no real moment.
    EXPECT_THROW(DecodeDateTime(1e300), std::out_of_range);
}

TEST_F(LocalTimeZone, SystemClockInLocalTime) {
    const auto epoch = std::chrono::system_clock::from_time_t(0);
    // The epoch is 25569 days after the start day, and in the UTC+3 zone it is 03:00 local, which
    // adds 3/24.
    EXPECT_DOUBLE_EQ(ToDateTime(epoch), 25569.0 + 3.0 / 24);
    EXPECT_EQ(FromDateTime(25569.0 + 3.0 / 24), epoch);
    // 20000 days plus 123 ms checks that milliseconds survive the round trip far from the epoch.
    const auto with_ms = epoch + std::chrono::hours(24 * 20000) + std::chrono::milliseconds(123);
    EXPECT_EQ(FromDateTime(ToDateTime(with_ms)), with_ms);
}

TEST(DateTime, NowFollowsTheSystemClock) {
    // Truncated to whole milliseconds, the precision the round trip above keeps, so a converted
    // Now is never found earlier than this bound.
    const auto before = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    const TDateTime now = Now();
    const auto after = std::chrono::system_clock::now();
    EXPECT_GE(FromDateTime(now), before);
    EXPECT_LE(FromDateTime(now), after);
}

struct TFormatCase {
    const char* Format;
    const char* Expected;
};

// Names each parameter in test output by its format string alone.
void PrintTo(const TFormatCase& Case, std::ostream* Out) { *Out << ::testing::PrintToString(std::string(Case.Format)); }


class DateTimeFormat : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(DateTimeFormat, RuntimeLetters) {
    // One fixed moment, 2026-03-07 09:05:04.042, for every pattern; single letters print without
    // padding, as the d.m.yyyy case shows with 42 for the milliseconds.
    EXPECT_EQ(FormatDateTime(GetParam().Format, At(2026, 3, 7, 9, 5, 4, 42)), GetParam().Expected);
}

// Text in double or single quotes is copied without its quotes, an unclosed quote runs to the end,
// other characters pass through unchanged, and upper-case letters act as lower-case ones.
INSTANTIATE_TEST_SUITE_P(Cases, DateTimeFormat,
                         ::testing::Values(TFormatCase{"yyyymmdd", "20260307"}, TFormatCase{"hhnnss", "090504"},
                                           TFormatCase{"yyyymmdd_hhnnss", "20260307_090504"},
                                           TFormatCase{"yyyy.mm.dd hh:nn:ss:zzz", "2026.03.07 09:05:04:042"},
                                           TFormatCase{"YYYY-MM-DD", "2026-03-07"}, TFormatCase{"yy", "26"},
                                           TFormatCase{"d.m.yyyy h:n:s.z", "7.3.2026 9:5:4.42"},
                                           TFormatCase{"hh:mm", "09:05"}, // "m" after an hour is the minute
                                           TFormatCase{"\"Log of\" yyyy", "Log of 2026"},
                                           TFormatCase{"'at' hh", "at 09"}, TFormatCase{"x_-#", "x_-#"},
                                           TFormatCase{"", ""}, TFormatCase{"\"unclosed", "unclosed"}));

} // namespace
