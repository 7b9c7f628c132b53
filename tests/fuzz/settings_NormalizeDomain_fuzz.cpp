// Domain normalisation and the delimited-text split, fed arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "settings/U_DomainList.h"
#include "systools/DelimitedText.h"

namespace {

// Aborting turns a broken property into a crash the fuzzer records.
void Check(bool Condition) {
    if (!Condition)
        std::abort();
}

// Both forms must hold no '/', the host form no ':', and no uppercase ASCII; the host must equal
// the port form cut at its first colon, and with no colon substr takes the whole text.
void CheckNormalized(std::string_view Text) {
    const std::string WithPort = NormalizeDomain(Text, true);
    const std::string Host = NormalizeDomain(Text, false);
    Check(WithPort.find('/') == std::string::npos);
    Check(Host.find(':') == std::string::npos);
    Check(Host == WithPort.substr(0, WithPort.find(':')));
    for (char C : WithPort)
        Check(C < 'A' || C > 'Z');
}

// Joining the entries and splitting the result again must give back the same entries.
void CheckSplit(std::string_view Text) {
    const std::vector<std::string> Entries = SplitDelimitedText(Text);
    Check(SplitDelimitedText(JoinDelimitedText(Entries)) == Entries);
}

// The origins must begin with PluginHostName and hold no blank entry; AllowOrigin must give "*"
// for empty text, the text itself when it is trusted, and "null" otherwise.
void CheckDomainList(std::string_view Text) {
    TDomainList List;
    List.AssignDelimitedText(Text);
    const TBaseDomainList Origins = List.Origins();
    Check(Origins.Count() >= 1 && Origins[0] == PluginHostName);
    for (const std::string& Origin : Origins.Items())
        Check(!TrimBlanks(Origin).empty());
    for (const std::string& Entry : List.Entries().Items())
        Check(!TrimBlanks(Entry).empty());
    const bool Trusted = List.IsTrusted(Text, "");
    const std::string Allowed = List.AllowOrigin(Text);
    if (Text.empty())
        Check(Allowed == "*");
    else
        Check(Trusted ? Allowed == Text : Allowed == "null");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    CheckNormalized(Text);
    CheckSplit(Text);
    CheckDomainList(Text);
    return 0;
}
