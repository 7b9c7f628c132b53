/*
 * Checks VarRecToString and VariantToString, which render each kind of tagged value as text, and
 * the FloatToStr and CurrToStr number formatters. Character and wide-string kinds come out as
 * UTF-8, pointers as upper-case hex, and currency as a count of ten-thousandths. Variant types
 * with no text form raise EVariantTypeCastError.
 */
#include "systools/OvSysTools.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The virtual destructor makes the type polymorphic, so typeid can report it through a pointer to
// an object.
struct TSampleObject {
    virtual ~TSampleObject() = default;
};

struct TValueCase {
    TVarRec Value;
    std::string Expected;
};

TEST(VarRecToString, EveryKind) {
    // Pointers print at least four hex digits and interfaces are padded to eight. A null char
    // pointer gives empty text, currency 125000 ten-thousandths is 12.5, and the 64-bit extremes
    // print exactly.
    const std::vector<TValueCase> cases{
        {TVarRec(42), "42"},
        {TVarRec(-7), "-7"},
        {TVarRec(true), "TRUE"},
        {TVarRec(false), "FALSE"},
        {TVarRec('x'), "x"},
        {TVarRec(u'\u0416'), "\xD0\x96"},
        {TVarRec(U'\U0001F600'), "\xF0\x9F\x98\x80"},
        {TVarRec(1.5), "1.5"},
        {TVarRec(0.1L), "0.1"},
        {TVarRec(std::string("text")), "text"},
        {TVarRec(std::string_view("view")), "view"},
        {TVarRec::ShortString("short"), "short"},
        {TVarRec(std::u16string(u"\u041F\u0440")), "\xD0\x9F\xD1\x80"},
        {TVarRec::WideString(u"w"), "w"},
        {TVarRec("pchar"), "pchar"},
        {TVarRec(static_cast<const char*>(nullptr)), ""},
        {TVarRec(u"pwide"), "pwide"},
        {TVarRec::Pointer(nullptr), "0000"},
        {TVarRec::Pointer(reinterpret_cast<const void*>(0xABC)), "0ABC"},
        {TVarRec::Pointer(reinterpret_cast<const void*>(0x12345)), "12345"},
        {TVarRec::Object(nullptr), "0000"},
        {TVarRec::Class(typeid(TSampleObject)), "TSampleObject"},
        {TVarRec(TCurrency{125000}), "12.5"},
        {TVarRec(TVariant::Integer(3)), "3"},
        {TVarRec::Interface(nullptr), "00000000"},
        {TVarRec::Interface(reinterpret_cast<const void*>(0xFF)), "000000FF"},
        {TVarRec(std::numeric_limits<long long>::min()), "-9223372036854775808"},
        {TVarRec(std::numeric_limits<unsigned long long>::max()), "18446744073709551615"},
        {TVarRec(4000000000U), "4000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VarRecToString(c.Value), c.Expected) << c.Expected;
    }
}

TEST(VarRecToString, ObjectShowsClassAndAddress) {
    TSampleObject object;
    // An object prints as its class name with its address in brackets, formatted like a bare
    // pointer.
    const TVarRec rec = TVarRec::Object(&object);
    const std::string text = VarRecToString(rec);
    char digits[32];
    std::snprintf(digits, sizeof digits, "%04llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&object)));
    EXPECT_EQ(text, std::string("TSampleObject(") + digits + ")");
}

TEST(VariantToString, EveryTypeWithText) {
    // Doubles use the general format with an upper-case E and no sign or padding for a positive
    // exponent. A date uses yyyy.mm.dd hh:nn:ss:zzz. Currency drops trailing zeros: -15 is -0.0015
    // and 30000 is 3.
    const std::vector<std::pair<TVariant, std::string>> cases{
        {TVariant(), ""},
        {TVariant::Null(), ""},
        {TVariant::Smallint(-32768), "-32768"},
        {TVariant::ShortInt(-5), "-5"},
        {TVariant::Integer(-2147483647 - 1), "-2147483648"},
        {TVariant::Byte(255), "255"},
        {TVariant::Word(65535), "65535"},
        {TVariant::LongWord(4294967295U), "4294967295"},
        {TVariant::Int64(-1), "-1"},
        {TVariant::QWord(18446744073709551615ULL), "18446744073709551615"},
        {TVariant::Single(0.1F), "0.1"},
        {TVariant::Double(1e20), "1E20"},
        {TVariant::Double(-2.5e-7), "-2.5E-7"},
        {TVariant::Double(123456.789), "123456.789"},
        {TVariant::Currency({-15}), "-0.0015"},
        {TVariant::Currency({30000}), "3"},
        {TVariant::Date(EncodeDateTime({2024, 2, 29, 13, 4, 5, 6})), "2024.02.29 13:04:05:006"},
        {TVariant::OleStr("ole"), "ole"},
        {TVariant::String("str"), "str"},
        {TVariant::Dispatch(nullptr), "IDispatch"},
        {TVariant::Boolean(true), "TRUE"},
        {TVariant::Boolean(false), "FALSE"},
    };
    for (const auto& [variant, expected] : cases) {
        EXPECT_EQ(VariantToString(variant), expected) << expected;
    }
}

TEST(VariantToString, OtherTypesRaiseTheCastError) {
    try {
        VariantToString(TVariant::OfType(varError));
        FAIL() << "no exception";
    } catch (const EVariantTypeCastError& error) {
        // The message must say the value cannot be converted and name the type.
        const std::string message = error.what();
        EXPECT_NE(message.find("cannot be converted to a string"), std::string::npos) << message;
        EXPECT_NE(message.find("Error (10)"), std::string::npos) << message;
    }
    EXPECT_THROW(VariantToString(TVariant::OfType(varUnknown)), EVariantTypeCastError);
    EXPECT_THROW(VariantToString(TVariant::OfType(0x2011)), EVariantTypeCastError);
    // A variant record inside a TVarRec goes through the same conversion and raises the same
    // error.
    EXPECT_THROW(VarRecToString(TVarRec(TVariant::OfType(varRecord))), EVariantTypeCastError);
}

TEST(FloatToStr, GeneralFormat) {
    // Fifteen significant digits: 123456789012345 still fits in plain form, while 1E15 and values
    // below 0.0001 switch to an exponent.
    EXPECT_EQ(FloatToStr(0), "0");
    EXPECT_EQ(FloatToStr(-0.5), "-0.5");
    EXPECT_EQ(FloatToStr(1.0 / 3), "0.333333333333333");
    EXPECT_EQ(FloatToStr(1e15), "1E15");
    EXPECT_EQ(FloatToStr(123456789012345.0), "123456789012345");
    EXPECT_EQ(FloatToStr(0.0001), "0.0001");
    EXPECT_EQ(FloatToStr(0.00001), "1E-5");
    EXPECT_EQ(FloatToStr(std::numeric_limits<double>::infinity()), "INF");
    EXPECT_EQ(FloatToStr(std::numeric_limits<double>::quiet_NaN()), "NAN");
}

TEST(CurrToStr, ExactToTheTenThousandth) {
    // The int64 extremes show that the division by 10000 is done exactly, with no rounding.
    EXPECT_EQ(CurrToStr({0}), "0");
    EXPECT_EQ(CurrToStr({10001}), "1.0001");
    EXPECT_EQ(CurrToStr({std::numeric_limits<std::int64_t>::min()}), "-922337203685477.5808");
    EXPECT_EQ(CurrToStr({std::numeric_limits<std::int64_t>::max()}), "922337203685477.5807");
}

} // namespace
