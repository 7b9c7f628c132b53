#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ObjectInfo.h"
#include "webserver/HttpExchange.h"

class TPluginHost;
class TDomainListPlus;

// The parameters of one processor call: the request as read, the reply being formed and the host the
// request runs for. A processor that forms a reply empties Headers and adds the reply's header lines.
struct TProcessorArgs {
    TPluginHost& Host;
    const std::string& Method;
    const std::string& URI;
    const std::string& Data;
    THeaderList& Headers;
    std::string& Reply;
    std::int32_t& Status; // 500 on entry
    TLogSender Sender;
};

using TRequestProcessor = std::function<void(TProcessorArgs& Args)>;

// Request processors by method and path, looked up exactly (the key is Method "^" Path).
class TProcessorTable {
public:
    void RegisterProcessor(const std::vector<std::string>& Methods, const TRequestProcessor& Processor,
                           const std::vector<std::string>& Paths = {"/"});
    // Some processor is registered for URI under any method (path compared without regard to case).
    bool IsPathRegistered(std::string_view URI) const;
    // The processor for exactly Method and Path, or null.
    TRequestProcessor FindProcessor(std::string_view Method, std::string_view Path) const;
    // Runs the request through its processor and moves a 200 reply into the exchange's output; the status.
    std::int32_t ProcessRequest(TPluginHost& Host, THttpExchange& Exchange) const;

private:
    mutable std::shared_mutex FLock;
    std::map<std::string, TRequestProcessor, std::less<>> FProcessors;
};

// The table the listeners use, holding the cross-origin preflight and the command processor.
TProcessorTable& Processors();

// Dispatch through Processors().
std::int32_t ProcessRequest(TPluginHost& Host, THttpExchange& Exchange);

// Admits a request whose Origin and Referer the domain list trusts (it may ask the user) and sets the
// three cross-origin reply lines; a refused request gets 403 and no lines.
bool CheckOrigin(TDomainListPlus& DomainList, THeaderList& Headers, std::int32_t& Status);

// The cross-origin preflight: 200 with the cross-origin lines for a trusted page.
void ProcessOptions(TProcessorArgs& Args);
// A command: the body goes to the plugin, its reply comes back with 200; a failed command stays 500.
void ProcessPost(TProcessorArgs& Args);
