#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ObjectInfo.h"
#include "webserver/ByteStream.h"
#include "webserver/HttpLimits.h"

// Header lines exactly as they travel, without their CR LF.
using THeaderList = std::vector<std::string>;

// What one connection's exchange may take and how it reports.
struct THttpOptions {
    int ReadTimeoutMs = HttpLimits::ReadTimeoutMs;
    int SendTimeoutMs = HttpLimits::SendTimeoutMs;
    std::int64_t MaxBodySize = HttpLimits::DefaultMaxBodySize;
    // Write request and reply bodies whole into the debug records; otherwise only their size and digest.
    bool LogBodies = false;
    // Value of the Server reply header.
    std::string ServerName;
};

// The options of this program: the bounds and log switches from the ini file, the program's server name.
// Read once; later calls return the same values.
const THttpOptions& DefaultHttpOptions();

// One request read from a stream and one reply written back to it: the HTTP/1.0 wire form of this host.
class THttpExchange {
public:
    THttpExchange(TByteStream& Stream, const THttpOptions& Options, std::stop_token StopToken = {},
                  TLogSender Sender = nullptr);

    // The three reading steps, in this order; the request is complete when all three succeed.
    bool ReadRequestLine();
    bool ReadHeaders();
    bool ReadBody();
    bool ReadRequest() { return ReadRequestLine() && ReadHeaders() && ReadBody(); }
    // One line up to CR LF into Line; false when it is empty, too long, or the stream failed.
    bool ReadLine();
    void SendReply(std::int32_t Status);
    // Answers a request that broke one of the bounds with LimitStatus and the standard header lines.
    void SendLimitReply();

    // A request that broke one of the bounds gets this status (0 when none was broken).
    std::int32_t LimitStatus() const { return FLimitStatus; }

    const std::string& Line() const { return FLine; }
    const std::string& Method() const { return FMethod; }
    const std::string& URI() const { return FURI; }
    const std::string& Protocol() const { return FProtocol; }
    THeaderList& Headers() { return FHeaders; }
    std::string& InputData() { return FInputData; }
    std::string& OutputData() { return FOutputData; }
    TLogSender Sender() const { return FSender; }
    const THttpOptions& Options() const { return FOptions; }

private:
    bool TakeToken(std::string& Token, bool MayBeLast, bool MayBeEmpty);
    std::size_t FillBuffer();
    bool ReadBodyBytes(std::size_t Length);
    bool StreamFailed() const { return FStreamError != 0; }
    std::string ReplyHead(std::int32_t Status);

    TByteStream& FStream;
    const THttpOptions& FOptions;
    std::stop_token FStopToken;
    TLogSender FSender;

    std::string FBuffer;
    std::size_t FBufferStart = 0;
    int FStreamError = 0;
    bool FLineTooLong = false;
    std::int32_t FLimitStatus = 0;

    std::string FLine;
    std::string FMethod;
    std::string FURI;
    std::string FProtocol;
    THeaderList FHeaders;
    std::string FInputData;
    std::string FOutputData;
};

// The value of the first header line named Name (any letter case, followed by ": ") that has a
// non-empty value, trimmed of control characters and blanks; empty when there is none.
std::string GetHeaderValue(std::string_view Name, const THeaderList& Headers);

// How a request or reply body appears in the debug log: whole when LogBodies, else its size and digest.
std::string BodyLogText(std::string_view Body, bool LogBodies);

// The Date header's value for the current local time, e.g. "Mon, 7 Dec 2026 14:03:09 +0300".
std::string HttpDateText();
