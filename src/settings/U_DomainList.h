#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "BuildConfig.h"
#include "systools/StringList.h"

// The fixed host name that resolves to the loopback address; the TLS certificate is issued for it and
// the trusted origins always hold it.
inline constexpr std::string_view PluginHostName = ORVANE_PLUGIN_HOST_NAME;

// The bare host of a domain entry or header value: trimmed, without "http://" / "https://", path and,
// unless AKeepPort, port; A to Z lowered.
std::string NormalizeDomain(std::string_view AValue, bool AKeepPort);

// Domain entries: ";" delimited with the quoting rules of the settings file, unsorted, duplicates kept,
// lookups without regard to case.
class TBaseDomainList : public TStringList {
public:
    TBaseDomainList() : TStringList(';') {}
};

// APage: the page that asks (its Referer, else its Origin); ADomain: what would be added. True trusts it.
using TOnConfirmDomain = std::function<bool(const std::string& APage, const std::string& ADomain)>;
using TOnNewDomain = std::function<void()>;

// The trusted domains as entered, and the derived Origins (bare lower-case hosts, led by PluginHostName)
// against which requests are checked. Every member takes the list's own lock, so connection threads may
// check while the UI thread replaces the entries; readers get snapshots.
class TDomainList {
public:
    TDomainList();
    virtual ~TDomainList() = default;
    TDomainList(const TDomainList&) = delete;
    TDomainList& operator=(const TDomainList&) = delete;

    TBaseDomainList Entries() const;
    TBaseDomainList Origins() const;
    std::size_t Count() const;
    // The entries joined by ";" with the settings file's quoting.
    std::string DelimitedText() const;
    // Replaces the entries by the split of AValue and rebuilds Origins, unless AValue equals the current
    // delimited text exactly. True when the entries were replaced.
    bool AssignDelimitedText(std::string_view AValue);

    void ResetOrigins();
    // Deletes the entries that are empty after trimming blanks and control characters.
    void RemoveEmpty();
    void RebuildOrigins();

    // True when each non-empty value's host is among Origins; two empty values pass.
    virtual bool IsTrusted(std::string_view AOrigin, std::string_view AReferer);
    // The "Access-Control-Allow-Origin" value for a request that passed IsTrusted: "*" for no Origin,
    // the Origin itself when trusted, else "null".
    std::string AllowOrigin(std::string_view AOrigin) const;

protected:
    // Appends a confirmed domain to the entries and its host to Origins.
    void AddConfirmed(const std::string& ADomain);

private:
    void ResetOriginsLocked();
    void RemoveEmptyLocked();
    void RebuildOriginsLocked();
    bool PassesLocked(std::string_view AValue) const;

    mutable std::mutex FLock;
    TBaseDomainList FEntries;
    TBaseDomainList FOrigins;
};

// The domain list that asks the user, through OnConfirmDomain, whether an untrusted page may be trusted.
// Without a handler an untrusted page is refused. The lock is not held while the handler waits for the
// answer, so other requests are served meanwhile.
class TDomainListPlus : public TDomainList {
public:
    // The events are set and cleared on the UI thread while connection threads use them, hence setters.
    void SetOnConfirmDomain(TOnConfirmDomain Handler);
    void SetOnNewDomain(TOnNewDomain Handler);

    bool IsTrusted(std::string_view AOrigin, std::string_view AReferer) override;

private:
    TOnConfirmDomain ConfirmHandler() const;
    TOnNewDomain NewDomainHandler() const;

    mutable std::mutex FEventLock;
    TOnConfirmDomain FOnConfirmDomain;
    TOnNewDomain FOnNewDomain;
};
