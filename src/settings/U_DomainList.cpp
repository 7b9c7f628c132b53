/*
 * Keeps a list of trusted domains: FEntries holds the user's entries as written, and FOrigins
 * holds PluginHostName plus the host names derived from the entries with NormalizeDomain.
 * TDomainList's members take FLock, apart from the constructor and the Locked helpers, which
 * expect it held; AssignDelimitedText and RebuildOrigins regenerate FOrigins from FEntries. A
 * request passes when its Origin and Referer are each empty or name a listed host. TDomainListPlus
 * also asks a confirmation handler about an unknown page and, on approval, adds its domain and
 * calls the new-domain handler.
 */
#include "settings/U_DomainList.h"

#include <algorithm>
#include <utility>

#include "logging/U_LogFile.h"

namespace {

// Removes the first occurrence of Prefix, compared without regard to case, wherever it stands.
void RemoveFirstText(std::string& Text, std::string_view Prefix) {
    const auto Found = std::search(Text.begin(), Text.end(), Prefix.begin(), Prefix.end(),
                                   [](char A, char B) { return LowerAscii(A) == LowerAscii(B); });
    if (Found != Text.end())
        Text.erase(Found, Found + static_cast<std::ptrdiff_t>(Prefix.size()));
}

// A host name never is empty or holds a blank or control character; such a header value names no domain
// the user could sensibly trust, and it could not be stored in the settings file.
bool CanBeTrusted(std::string_view Domain) {
    return !Domain.empty() && std::none_of(Domain.begin(), Domain.end(), [](char C) { return IsBlankOrControl(C); });
}

void CutBefore(std::string& Text, char Mark) {
    const std::size_t Pos = Text.find(Mark);
    if (Pos != std::string::npos)
        Text.resize(Pos);
}

} // namespace

std::string NormalizeDomain(std::string_view AValue, bool AKeepPort) {
    std::string Result(TrimBlanks(AValue));
    RemoveFirstText(Result, "http://");
    RemoveFirstText(Result, "https://");
    CutBefore(Result, '/');
    if (!AKeepPort)
        CutBefore(Result, ':');
    return LowerAscii(Result);
}

TDomainList::TDomainList() {
    ResetOriginsLocked();
}

TBaseDomainList TDomainList::Entries() const {
    std::lock_guard Guard(FLock);
    return FEntries;
}

TBaseDomainList TDomainList::Origins() const {
    std::lock_guard Guard(FLock);
    return FOrigins;
}

std::size_t TDomainList::Count() const {
    std::lock_guard Guard(FLock);
    return FEntries.Count();
}

std::string TDomainList::DelimitedText() const {
    std::lock_guard Guard(FLock);
    return FEntries.DelimitedText();
}

bool TDomainList::AssignDelimitedText(std::string_view AValue) {
    std::lock_guard Guard(FLock);
    // An unchanged text returns false and leaves FOrigins as it is; true tells the caller the list
    // changed.
    if (FEntries.DelimitedText() == AValue)
        return false;
    FEntries.SetDelimitedText(AValue);
    RebuildOriginsLocked();
    return true;
}

void TDomainList::ResetOrigins() {
    std::lock_guard Guard(FLock);
    ResetOriginsLocked();
}

void TDomainList::RemoveEmpty() {
    std::lock_guard Guard(FLock);
    RemoveEmptyLocked();
}

void TDomainList::RebuildOrigins() {
    std::lock_guard Guard(FLock);
    RebuildOriginsLocked();
}

bool TDomainList::IsTrusted(std::string_view AOrigin, std::string_view AReferer) {
    std::lock_guard Guard(FLock);
    return PassesLocked(AOrigin) && PassesLocked(AReferer);
}

std::string TDomainList::AllowOrigin(std::string_view AOrigin) const {
    std::lock_guard Guard(FLock);
    if (AOrigin.empty() || FOrigins.IsEmpty())
        return "*";
    if (FOrigins.Contains(NormalizeDomain(AOrigin, false)))
        return std::string(AOrigin);
    return "null";
}

void TDomainList::AddConfirmed(const std::string& ADomain) {
    std::lock_guard Guard(FLock);
    FEntries.Add(ADomain);
    // The entry is stored as given, possibly with a port, while the origin drops the port, so the
    // host then passes on any port.
    FOrigins.Add(NormalizeDomain(ADomain, false));
}

void TDomainList::ResetOriginsLocked() {
    FOrigins.Clear();
    // After a reset, FOrigins always includes PluginHostName.
    FOrigins.Add(std::string(PluginHostName));
}

void TDomainList::RemoveEmptyLocked() {
    std::vector<std::string> Kept;
    for (const std::string& Entry : FEntries.Items())
        if (!TrimBlanks(Entry).empty())
            Kept.push_back(Entry);
    FEntries.Assign(std::move(Kept));
}

void TDomainList::RebuildOriginsLocked() {
    // Starting from the reset drops the hosts of entries no longer listed; blank entries are
    // removed from FEntries too.
    ResetOriginsLocked();
    RemoveEmptyLocked();
    for (const std::string& Entry : FEntries.Items()) {
        const std::string Host(TrimBlanks(NormalizeDomain(Entry, false)));
        if (!Host.empty())
            FOrigins.Add(Host);
    }
}

bool TDomainList::PassesLocked(std::string_view AValue) const {
    // A missing header does not count against the request.
    return AValue.empty() || FOrigins.Contains(NormalizeDomain(AValue, false));
}

void TDomainListPlus::SetOnConfirmDomain(TOnConfirmDomain Handler) {
    std::lock_guard Guard(FEventLock);
    FOnConfirmDomain = std::move(Handler);
}

void TDomainListPlus::SetOnNewDomain(TOnNewDomain Handler) {
    std::lock_guard Guard(FEventLock);
    FOnNewDomain = std::move(Handler);
}

TOnConfirmDomain TDomainListPlus::ConfirmHandler() const {
    std::lock_guard Guard(FEventLock);
    // Returning the handler lets IsTrusted call it after FEventLock is released.
    return FOnConfirmDomain;
}

TOnNewDomain TDomainListPlus::NewDomainHandler() const {
    std::lock_guard Guard(FEventLock);
    return FOnNewDomain;
}

bool TDomainListPlus::IsTrusted(std::string_view AOrigin, std::string_view AReferer) {
    // Unlike the base check, a request with neither header is rejected here.
    if (AOrigin.empty() && AReferer.empty())
        return false;
    if (TDomainList::IsTrusted(AOrigin, AReferer))
        return true;
    const TOnConfirmDomain Confirm = ConfirmHandler();
    if (!Confirm)
        return false;
    const std::string Page(AReferer.empty() ? AOrigin : AReferer);
    const std::string Domain = NormalizeDomain(Page, true);
    if (!CanBeTrusted(Domain))
        return false;
    // The handler blocks until the user answers; the list stays usable meanwhile.
    if (!Confirm(Page, Domain)) {
        HostLog(this, "Trusted domain CANCELED: " + Domain, lkWarning);
        return false;
    }
    AddConfirmed(Domain);
    if (const TOnNewDomain NewDomain = NewDomainHandler())
        NewDomain();
    HostLog(this, "Trusted domain ADDED: " + Domain, lkInfo);
    return true;
}
