/*
 * Builds the tagged values that trace records and argument lists carry: TVariant pairs a runtime
 * type code with one of a few storage alternatives, and TVarRec records an argument's kind with
 * its value spread over integer, floating, text, variant, object and class fields. Constructors
 * pick the kind from the C++ type of the argument, and named factories cover kinds that a C++ type
 * alone cannot tell apart, such as raw pointers. Texts given as UTF-8 or UTF-16 are all stored as
 * UTF-8. The accessors return the stored fields as they are, whatever the kind.
 */
#include "systools/VarRec.h"

#include <cstdint>

namespace {

void AppendUtf8(std::string& Out, char32_t C) {
    // Code points beyond the Unicode range and lone surrogate values cannot be encoded, so they
    // are written as U+FFFD.
    if (C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) {
        C = 0xFFFD;
    }
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (C >> 18));
        Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view Text) {
    std::string out;
    // Each unit yields at least one byte, so the input length is a lower bound for the output.
    out.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
        char32_t c = Text[i];
        // A high surrogate combines only with an immediately following low one; otherwise it goes
        // on alone and AppendUtf8 replaces it.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF) {
            // Example: 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
            // and the low unit is skipped.
            c = 0x10000 + ((c - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, c);
    }
    return out;
}

} // namespace

std::string VarTypeName(std::uint16_t Type) {
    switch (Type) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varOleStr: return "OleStr";
    case varDispatch: return "Dispatch";
    case varError: return "Error";
    case varBoolean: return "Boolean";
    case varVariant: return "Variant";
    case varUnknown: return "Unknown";
    case varDecimal: return "Decimal";
    case varShortInt: return "ShortInt";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    case varQWord: return "QWord";
    case varRecord: return "Record";
    case varString: return "String";
    case varAny: return "Any";
    case varUString: return "UnicodeString";
    // Codes not listed share the name of varUnknown, so the two cannot be told apart by name.
    default: return "Unknown";
    }
}

TVariant::TVariant(std::uint16_t Type, TValue Value) : FType(Type), FValue(std::move(Value)) {}

// Null carries no value, like OfType, and differs from a default TVariant only by its code.
TVariant TVariant::Null() { return {varNull, {}}; }
// Signed widths are widened into the int64_t alternative and unsigned ones into uint64_t, so only
// the type code tells the original width.
TVariant TVariant::Smallint(std::int16_t V) { return {varSmallint, std::int64_t{V}}; }
TVariant TVariant::Integer(std::int32_t V) { return {varInteger, std::int64_t{V}}; }
TVariant TVariant::ShortInt(std::int8_t V) { return {varShortInt, std::int64_t{V}}; }
TVariant TVariant::Byte(std::uint8_t V) { return {varByte, std::uint64_t{V}}; }
TVariant TVariant::Word(std::uint16_t V) { return {varWord, std::uint64_t{V}}; }
TVariant TVariant::LongWord(std::uint32_t V) { return {varLongWord, std::uint64_t{V}}; }
TVariant TVariant::Int64(std::int64_t V) { return {varInt64, V}; }
TVariant TVariant::QWord(std::uint64_t V) { return {varQWord, V}; }
// A float is widened to double, which holds every float value exactly.
TVariant TVariant::Single(float V) { return {varSingle, double{V}}; }
TVariant TVariant::Double(double V) { return {varDouble, V}; }
// Only the scaled count is stored: an amount of 1.5 is held as 15000.
TVariant TVariant::Currency(TCurrency V) { return {varCurrency, V.Scaled}; }
TVariant TVariant::Date(TDateTime V) { return {varDate, V}; }
TVariant TVariant::OleStr(std::string V) { return {varOleStr, std::move(V)}; }
TVariant TVariant::String(std::string V) { return {varString, std::move(V)}; }
TVariant TVariant::Boolean(bool V) { return {varBoolean, V}; }
TVariant TVariant::Dispatch(const void* Interface) {
    // The interface is kept only as its address in the uint64_t alternative.
    return {varDispatch, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(Interface))};
}
TVariant TVariant::OfType(std::uint16_t Type) { return {Type, {}}; }

TVarRec::TVarRec(TVarRecKind Kind) : FKind(Kind) {}

// Booleans are stored as 0 or 1 in the integer field.
TVarRec::TVarRec(bool V) : FKind(vtBoolean), FInteger(V ? 1 : 0) {}
// The char goes through unsigned char, so byte 0xE9 reads back as 233 rather than a negative
// number, while the text holds the byte itself.
TVarRec::TVarRec(char V) : FKind(vtChar), FInteger(static_cast<unsigned char>(V)), FText(1, V) {}
// A UTF-16 unit is widened and handled as a code point; a lone surrogate keeps its number in the
// integer field but becomes U+FFFD in the text.
TVarRec::TVarRec(char16_t V) : TVarRec(static_cast<char32_t>(V)) {}
TVarRec::TVarRec(char32_t V) : FKind(vtWideChar), FInteger(V) { AppendUtf8(FText, V); }
TVarRec::TVarRec(int V) : FKind(vtInteger), FInteger(V) {}
// unsigned is filed as vtInt64, while unsigned long and unsigned long long become vtQWord.
TVarRec::TVarRec(unsigned V) : FKind(vtInt64), FInteger(V) {}
TVarRec::TVarRec(long V) : FKind(vtInt64), FInteger(V) {}
TVarRec::TVarRec(unsigned long V) : FKind(vtQWord), FInteger(static_cast<std::int64_t>(V)) {}
TVarRec::TVarRec(long long V) : FKind(vtInt64), FInteger(V) {}
// The bits are kept in the signed field and AsUInt64 reads them back: the largest 64-bit value is
// stored as -1 and returns as 18446744073709551615.
TVarRec::TVarRec(unsigned long long V) : FKind(vtQWord), FInteger(static_cast<std::int64_t>(V)) {}
TVarRec::TVarRec(double V) : FKind(vtExtended), FExtended(V) {}
TVarRec::TVarRec(long double V) : FKind(vtExtended), FExtended(V) {}
// A null pointer is stored as an empty text, the same as "".
TVarRec::TVarRec(const char* V) : FKind(vtPChar), FText(V != nullptr ? V : "") {}
// A null pointer leaves the text empty; otherwise the units up to the first zero unit are
// converted.
TVarRec::TVarRec(const char16_t* V) : FKind(vtPWideChar) {
    if (V != nullptr) {
        FText = Utf16ToUtf8(V);
    }
}
TVarRec::TVarRec(std::string V) : FKind(vtString), FText(std::move(V)) {}
TVarRec::TVarRec(std::string_view V) : FKind(vtString), FText(V) {}
TVarRec::TVarRec(const std::u16string& V) : FKind(vtUnicodeString), FText(Utf16ToUtf8(V)) {}
TVarRec::TVarRec(TCurrency V) : FKind(vtCurrency), FInteger(V.Scaled) {}
TVarRec::TVarRec(TVariant V) : FKind(vtVariant), FVariant(std::move(V)) {}

TVarRec TVarRec::Pointer(const void* V) {
    TVarRec rec(vtPointer);
    // Pointers and interfaces are kept only as their address in the integer field.
    rec.FInteger = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(V));
    return rec;
}

TVarRec TVarRec::Object(TLogSender V) {
    TVarRec rec(vtObject);
    rec.FInteger = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(V.Address()));
    // The record holds both the address, read by AsInt64, and the sender itself, read by AsObject.
    rec.FObject = V;
    return rec;
}

TVarRec TVarRec::Class(const std::type_info& V) {
    TVarRec rec(vtClass);
    // type_info objects live for the whole program, so the stored address stays valid.
    rec.FClass = &V;
    return rec;
}

TVarRec TVarRec::Interface(const void* V) {
    TVarRec rec(vtInterface);
    rec.FInteger = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(V));
    return rec;
}

TVarRec TVarRec::ShortString(std::string V) {
    TVarRec rec(vtShortString);
    rec.FText = std::move(V);
    return rec;
}

TVarRec TVarRec::WideString(const std::u16string& V) {
    TVarRec rec(vtWideString);
    rec.FText = Utf16ToUtf8(V);
    return rec;
}

// A field the kind does not fill reads as its default: 0, an empty text, an empty variant or null.
std::int64_t TVarRec::AsInt64() const { return FInteger; }
std::uint64_t TVarRec::AsUInt64() const { return static_cast<std::uint64_t>(FInteger); }
long double TVarRec::AsExtended() const { return FExtended; }
const std::string& TVarRec::AsText() const { return FText; }
const TVariant& TVarRec::AsVariant() const { return FVariant; }
TLogSender TVarRec::AsObject() const { return FObject; }
const std::type_info* TVarRec::AsClass() const { return FClass; }
