#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <variant>

#include "platform/ObjectInfo.h"
#include "systools/DateTime.h"

// A currency amount: a 64-bit count of ten-thousandths.
struct TCurrency {
    std::int64_t Scaled = 0;
};

// Variant type codes; the numbers are the runtime's.
enum TVarType : std::uint16_t {
    varEmpty = 0x0000,
    varNull = 0x0001,
    varSmallint = 0x0002,
    varInteger = 0x0003,
    varSingle = 0x0004,
    varDouble = 0x0005,
    varCurrency = 0x0006,
    varDate = 0x0007,
    varOleStr = 0x0008,
    varDispatch = 0x0009,
    varError = 0x000A,
    varBoolean = 0x000B,
    varVariant = 0x000C,
    varUnknown = 0x000D,
    varDecimal = 0x000E,
    varShortInt = 0x0010,
    varByte = 0x0011,
    varWord = 0x0012,
    varLongWord = 0x0013,
    varInt64 = 0x0014,
    varQWord = 0x0015,
    varRecord = 0x0024,
    varString = 0x0100,
    varAny = 0x0101,
    varUString = 0x0102,
};

// The name of a variant type code, e.g. "Error" for varError.
std::string VarTypeName(std::uint16_t Type);

// Raised when a variant cannot be turned into the requested type.
class EVariantTypeCastError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A typed value as the trace records carry it: the type code and its value.
class TVariant {
public:
    using TValue = std::variant<std::monostate, std::int64_t, std::uint64_t, double, bool, std::string>;

    TVariant() = default;
    static TVariant Null();
    static TVariant Smallint(std::int16_t V);
    static TVariant Integer(std::int32_t V);
    static TVariant ShortInt(std::int8_t V);
    static TVariant Byte(std::uint8_t V);
    static TVariant Word(std::uint16_t V);
    static TVariant LongWord(std::uint32_t V);
    static TVariant Int64(std::int64_t V);
    static TVariant QWord(std::uint64_t V);
    static TVariant Single(float V);
    static TVariant Double(double V);
    static TVariant Currency(TCurrency V);
    static TVariant Date(TDateTime V);
    static TVariant OleStr(std::string V);
    static TVariant String(std::string V);
    static TVariant Boolean(bool V);
    static TVariant Dispatch(const void* Interface);
    // Any other type code, with no value: these cannot be turned into text.
    static TVariant OfType(std::uint16_t Type);

    std::uint16_t VarType() const { return FType; }
    const TValue& Value() const { return FValue; }

private:
    TVariant(std::uint16_t Type, TValue Value);
    std::uint16_t FType = varEmpty;
    TValue FValue;
};

// One element of an open argument list: its kind and its value.
enum TVarRecKind {
    vtInteger,
    vtBoolean,
    vtChar,
    vtWideChar,
    vtExtended,
    vtShortString,
    vtString,
    vtUnicodeString,
    vtWideString,
    vtPChar,
    vtPWideChar,
    vtPointer,
    vtObject,
    vtClass,
    vtCurrency,
    vtVariant,
    vtInterface,
    vtInt64,
    vtQWord,
};

class TVarRec {
public:
    TVarRec(bool V);
    TVarRec(char V);
    TVarRec(char16_t V);
    TVarRec(char32_t V);
    TVarRec(int V);
    TVarRec(unsigned V);
    TVarRec(long V);
    TVarRec(unsigned long V);
    TVarRec(long long V);
    TVarRec(unsigned long long V);
    TVarRec(double V);
    TVarRec(long double V);
    TVarRec(const char* V);
    TVarRec(const char16_t* V);
    TVarRec(std::string V);
    TVarRec(std::string_view V);
    TVarRec(const std::u16string& V);
    TVarRec(TCurrency V);
    TVarRec(TVariant V);
    // Any other pointer would silently become a Boolean; say which kind it is.
    template <class T>
    TVarRec(const T*) = delete;

    static TVarRec Pointer(const void* V);
    static TVarRec Object(TLogSender V);
    static TVarRec Class(const std::type_info& V);
    static TVarRec Interface(const void* V);
    static TVarRec ShortString(std::string V);
    static TVarRec WideString(const std::u16string& V);

    TVarRecKind Kind() const { return FKind; }
    // Integers, characters (as code points), pointers and Booleans.
    std::int64_t AsInt64() const;
    std::uint64_t AsUInt64() const;
    long double AsExtended() const;
    // Texts in UTF-8.
    const std::string& AsText() const;
    const TVariant& AsVariant() const;
    TLogSender AsObject() const;
    const std::type_info* AsClass() const;

private:
    TVarRec(TVarRecKind Kind);
    TVarRecKind FKind;
    std::int64_t FInteger = 0;
    long double FExtended = 0;
    std::string FText;
    TVariant FVariant;
    TLogSender FObject;
    const std::type_info* FClass = nullptr;
};
