/*
 * Turns TVarRec and TVariant values into text. VarRecToString and VariantToString switch on the
 * value's kind and hand integers to std::to_string, floats to FloatToStr, fixed-point currency to
 * CurrToStr, and pointers and objects to Hex.
 */
#include "systools/OvSysTools.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

// Builds digits from the low nibble upward and pads with zeros to MinDigits: 0x1A with 4 gives
// "001A", and a longer value is never cut.
std::string Hex(std::uint64_t Value, int MinDigits) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), digits[Value & 0xF]);
        Value >>= 4;
    } while (Value != 0);
    if (static_cast<int>(text.size()) < MinDigits) {
        text.insert(0, static_cast<std::size_t>(MinDigits) - text.size(), '0');
    }
    return text;
}

// "1e+20" -> "1E20", "1.5e-05" -> "1.5E-5": the runtime writes exponents without sign padding.
std::string RuntimeExponent(std::string Text) {
    const std::size_t e = Text.find('e');
    if (e == std::string::npos) {
        return Text;
    }
    std::string exponent = Text.substr(e + 1);
    const bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) {
        exponent.erase(0, 1);
    }
    // Leading zeros of the exponent are removed but one digit always stays: "1e+00" gives "1E0".
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    return Text.substr(0, e) + "E" + (negative ? "-" : "") + exponent;
}

std::string ObjectText(const TVarRec& V) {
    const TLogSender object = V.AsObject();
    const std::string digits = Hex(V.AsUInt64(), 4);
    return object.IsNone() ? digits : object.ClassName() + "(" + digits + ")";
}

std::string BooleanText(bool V) { return V ? "TRUE" : "FALSE"; }

} // namespace

std::string FloatToStr(long double Value, int Precision) {
    // NaN and the infinities are caught first, since to_chars would write them in lower case.
    if (std::isnan(Value)) {
        return "NAN";
    }
    if (std::isinf(Value)) {
        return Value < 0 ? "-INF" : "INF";
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::general, Precision);
    return RuntimeExponent(std::string(buffer, result.ptr));
}

std::string CurrToStr(TCurrency Value) {
    const bool negative = Value.Scaled < 0;
    // Negates in unsigned arithmetic so that the most negative value also gets its magnitude
    // without overflow.
    const std::uint64_t magnitude =
        negative ? ~static_cast<std::uint64_t>(Value.Scaled) + 1 : static_cast<std::uint64_t>(Value.Scaled);
    // Scaled counts ten-thousandths: -12345 gives "-1.2345", 15000 gives "1.5" once trailing zeros
    // are cut, and 20000 gives "2" because the fraction "0000" is erased whole.
    std::string text = (negative ? "-" : "") + std::to_string(magnitude / 10000);
    std::string fraction = std::to_string(magnitude % 10000);
    fraction.insert(0, 4 - fraction.size(), '0');
    fraction.erase(fraction.find_last_not_of('0') + 1);
    return fraction.empty() ? text : text + "." + fraction;
}

std::string VariantToString(const TVariant& V) {
    const auto& value = V.Value();
    switch (V.VarType()) {
    case varEmpty:
    case varNull:
        return {};
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varInt64:
        return std::to_string(std::get<std::int64_t>(value));
    case varByte:
    case varWord:
    case varLongWord:
    case varQWord:
        return std::to_string(std::get<std::uint64_t>(value));
    case varSingle:
        // Single values keep 7 significant digits instead of 15.
        return FloatToStr(std::get<double>(value), 7);
    case varDouble:
        return FloatToStr(std::get<double>(value));
    case varCurrency:
        return CurrToStr(TCurrency{std::get<std::int64_t>(value)});
    case varDate:
        return FormatDateTime("yyyy.mm.dd hh:nn:ss:zzz", std::get<double>(value));
    case varOleStr:
    case varString:
    case varUString:
        return std::get<std::string>(value);
    case varDispatch:
        return "IDispatch";
    case varBoolean:
        return BooleanText(std::get<bool>(value));
    default:
        throw EVariantTypeCastError("Invalid variant type cast: variant of type " + VarTypeName(V.VarType()) + " (" +
                                    std::to_string(V.VarType()) + ") cannot be converted to a string");
    }
}

std::string VarRecToString(const TVarRec& V) {
    switch (V.Kind()) {
    case vtInteger:
    case vtInt64:
        return std::to_string(V.AsInt64());
    case vtQWord:
        return std::to_string(V.AsUInt64());
    case vtBoolean:
        // Any nonzero value reads as TRUE.
        return BooleanText(V.AsInt64() != 0);
    case vtExtended:
        return FloatToStr(V.AsExtended());
    case vtPointer:
        // Pointers get at least 4 hex digits and interfaces at least 8.
        return Hex(V.AsUInt64(), 4);
    case vtObject:
        return ObjectText(V);
    case vtClass:
        return V.AsClass() != nullptr ? ShortTypeName(*V.AsClass()) : std::string();
    case vtCurrency:
        return CurrToStr(TCurrency{V.AsInt64()});
    case vtVariant:
        return VariantToString(V.AsVariant());
    case vtInterface:
        return Hex(V.AsUInt64(), 8);
    default:
        return V.AsText();
    }
}
