/*
 * Routes each request to a processor stored under its method and path, in a map guarded by a
 * shared mutex: registering takes the lock exclusively, and lookups share it. ProcessRequest first
 * checks whether any method has the request's path, then looks for the exact method and path, then
 * for the method under "*". An unknown path gets 404, and a known path without a processor for the
 * method gets 405. A processor that is found starts from 500 and sets its own status, and the
 * default POST and OPTIONS processors admit only origins the domain list trusts.
 */
#include "webserver/HttpDispatch.h"

#include <algorithm>
#include <mutex>

#include "host/U_PluginHost.h"
#include "logging/U_LogFile.h"
#include "settings/U_Settings.h"

namespace {

constexpr char KeySeparator = '^';

// ASCII-only folding: bytes outside A to Z, including those above 127, compare unchanged.
char LowerAscii(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

bool EndsWithNoCase(std::string_view Text, std::string_view Suffix) {
    // The size test comes first so that Text.end() minus the suffix length stays inside Text.
    return Text.size() >= Suffix.size() &&
           std::equal(Suffix.begin(), Suffix.end(), Text.end() - static_cast<std::ptrdiff_t>(Suffix.size()),
                      [](char A, char B) { return LowerAscii(A) == LowerAscii(B); });
}

// With an empty Method the key is "^Path", which IsPathRegistered uses as a suffix to match Path
// under every method.
std::string ProcessorKey(std::string_view Method, std::string_view Path) {
    std::string key(Method);
    key += KeySeparator;
    key += Path;
    return key;
}

std::string JoinLines(const THeaderList& Lines) {
    std::string text;
    for (const auto& line : Lines)
        text.append(line).append("\r\n");
    return text;
}

TProcessorTable& DefaultTable() {
    static TProcessorTable Table;
    // OPTIONS is registered under "*", the path ProcessRequest falls back to, so it serves any
    // path another method registers; POST and GET take the default path "/".
    Table.RegisterProcessor({"OPTIONS"}, ProcessOptions, {"*"});
    Table.RegisterProcessor({"POST"}, ProcessPost);
    Table.RegisterProcessor({"GET"}, TPluginHost::ProcessStatusPage);
    return Table;
}

} // namespace

void TProcessorTable::RegisterProcessor(const std::vector<std::string>& Methods, const TRequestProcessor& Processor,
                                        const std::vector<std::string>& Paths) {
    const std::unique_lock lock(FLock);
    for (const auto& method : Methods)
        for (const auto& path : Paths)
            FProcessors.insert_or_assign(ProcessorKey(method, path), Processor);
}

bool TProcessorTable::IsPathRegistered(std::string_view URI) const {
    // Example: URI "/" gives "^/", which "POST^/" ends with; "/x" matches no key, so it gets 404
    // even for OPTIONS. This match ignores case, while FindProcessor does not.
    const std::string suffix = ProcessorKey({}, URI);
    const std::shared_lock lock(FLock);
    return std::any_of(FProcessors.begin(), FProcessors.end(),
                       [&](const auto& Entry) { return EndsWithNoCase(Entry.first, suffix); });
}

TRequestProcessor TProcessorTable::FindProcessor(std::string_view Method, std::string_view Path) const {
    const std::shared_lock lock(FLock);
    const auto found = FProcessors.find(ProcessorKey(Method, Path));
    return found == FProcessors.end() ? TRequestProcessor() : found->second;
}

std::int32_t TProcessorTable::ProcessRequest(TPluginHost& Host, THttpExchange& Exchange) const {
    std::string reply;
    std::int32_t status = 404;
    TRequestProcessor processor;
    if (IsPathRegistered(Exchange.URI())) {
        processor = FindProcessor(Exchange.Method(), Exchange.URI());
        if (!processor)
            processor = FindProcessor(Exchange.Method(), "*");
        // Example: OPTIONS on "/" misses its exact key and finds "OPTIONS^*", so it runs from 500;
        // DELETE on "/" finds neither and gets 405.
        status = processor ? 500 : 405;
    }
    if (processor) {
        TProcessorArgs args{Host,  Exchange.Method(), Exchange.URI(), Exchange.InputData(), Exchange.Headers(),
                            reply, status,            Exchange.Sender()};
        processor(args);
    } else {
        // Without a processor the request's own header lines are dropped, so the reply carries
        // only the standard lines ReplyHead adds.
        Exchange.Headers().clear();
    }
    const bool logging = HostLogEnabled();
    if (logging)
        HostLog(Exchange.Sender(), "Reply: Status = " + std::to_string(status), lkDebug, JoinLines(Exchange.Headers()));
    // Any other status leaves OutputData as it was; an empty 200 reply adds no body here.
    if (status == 200 && !reply.empty()) {
        Exchange.OutputData() = std::move(reply);
        if (logging)
            HostLog(Exchange.Sender(), "Reply [" + Exchange.Method() + "]: WriteBuffer done.", lkDebug,
                    BodyLogText(Exchange.OutputData(), Exchange.Options().LogBodies));
    }
    return status;
}

TProcessorTable& Processors() {
    static TProcessorTable& Table = DefaultTable();
    return Table;
}

std::int32_t ProcessRequest(TPluginHost& Host, THttpExchange& Exchange) {
    return Processors().ProcessRequest(Host, Exchange);
}

bool CheckOrigin(TDomainListPlus& DomainList, THeaderList& Headers, std::int32_t& Status) {
    // Headers holds the request's lines on entry, so Origin and Referer are read before the list
    // is emptied for the reply.
    const std::string origin = GetHeaderValue("origin", Headers);
    const std::string referer = GetHeaderValue("referer", Headers);
    const bool admitted = DomainList.IsTrusted(origin, referer);
    Headers.clear();
    if (!admitted) {
        Status = 403;
        return false;
    }
    Headers.push_back("Access-Control-Allow-Origin: " + DomainList.AllowOrigin(origin));
    Headers.emplace_back("Access-Control-Allow-Headers: content-type, x-compress");
    Headers.emplace_back("Content-Type: text/html");
    return true;
}

void ProcessOptions(TProcessorArgs& Args) {
    if (CheckOrigin(Args.Host.Settings().Server().DomainList(), Args.Headers, Args.Status))
        Args.Status = 200;
}

void ProcessPost(TProcessorArgs& Args) {
    // Short-circuit: the plugin sees the body only after the origin is admitted; a refused origin
    // keeps the 403 CheckOrigin set.
    if (CheckOrigin(Args.Host.Settings().Server().DomainList(), Args.Headers, Args.Status) &&
        Args.Host.ProcessCommand(Args.Data, Args.Reply))
        Args.Status = 200;
}
