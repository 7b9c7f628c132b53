#pragma once

#include <QString>
#include <stdexcept>

// The conversion error of a field that does not hold an integer.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The integer in a field's text; EConvertError when it is not one.
int StrToInt(const QString& Text);
// The integer in a field's text, or Default when it is not one.
int StrToIntDef(const QString& Text, int Default);
