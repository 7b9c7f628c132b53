/*
 * Converts field text with QString::toInt. Empty or out-of-range text fails, and StrToInt then
 * throws while StrToIntDef falls back.
 */
#include "ui/U_FormValues.h"

int StrToInt(const QString& Text) {
    bool Ok = false;
    const int Value = Text.toInt(&Ok);
    if (!Ok)
        throw EConvertError("\"" + Text.toStdString() + "\" is an invalid integer");
    return Value;
}

int StrToIntDef(const QString& Text, int Default) {
    bool Ok = false;
    const int Value = Text.toInt(&Ok);
    return Ok ? Value : Default;
}
