/*
 * Reads one HTTP request from a byte stream and writes one reply back. Received bytes collect in
 * FBuffer, with FBufferStart marking the first unread one. FillBuffer compacts the buffer and
 * appends a chunk, and ReadLine cuts CR LF lines from it. ReadRequestLine splits the first line
 * into method, URI and protocol, ReadHeaders gathers lines up to the empty one, and ReadBody takes
 * Content-Length bytes. Read failures leave an errno code in FStreamError, broken bounds leave 413
 * or 431 in FLimitStatus for SendLimitReply, and SendReply builds the head from the lines a
 * processor left in FHeaders.
 */
#include "webserver/HttpExchange.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>

#include "logging/U_LogFile.h"

namespace {

constexpr std::int32_t StatusHeaderTooLarge = 431;
constexpr std::int32_t StatusBodyTooLarge = 413;
constexpr std::size_t DigestHexDigits = 16;

void TrimSpaces(std::string& Text) {
    const auto first = Text.find_first_not_of(' ');
    if (first == std::string::npos) {
        Text.clear();
        return;
    }
    // The tail goes first so the index first still points at the same character; only spaces are
    // trimmed, and an all-space string becomes empty.
    Text.erase(Text.find_last_not_of(' ') + 1);
    Text.erase(0, first);
}

std::string_view TrimControls(std::string_view Text) {
    // Strips spaces and control bytes below 33 from both ends; the unsigned cast keeps bytes of
    // 128 and above, which a signed char would make negative.
    while (!Text.empty() && static_cast<unsigned char>(Text.front()) < 33)
        Text.remove_prefix(1);
    while (!Text.empty() && static_cast<unsigned char>(Text.back()) < 33)
        Text.remove_suffix(1);
    return Text;
}

bool StartsWithNoCase(std::string_view Text, std::string_view Prefix) {
    return Text.size() >= Prefix.size() && std::equal(Prefix.begin(), Prefix.end(), Text.begin(), [](char A, char B) {
               const auto lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; };
               return lower(A) == lower(B);
           });
}

// Content-Length as a number: -1 when empty or not a decimal integer; a value past the 64-bit range
// gives the largest value, so that the size bound refuses it.
std::int64_t ParseContentLength(std::string_view Text) {
    std::string_view digits = Text;
    const bool negative = !digits.empty() && digits.front() == '-';
    // The sign is removed because from_chars refuses a leading '+'; "-0" or "-5" still end as -1.
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
        digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char C) { return C >= '0' && C <= '9'; }))
        return -1;
    std::int64_t value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Example: twenty nines overflow to the int64 maximum, which the MaxBodySize test then refuses
    // with 413.
    if (result.ec == std::errc::result_out_of_range)
        return negative ? -1 : std::numeric_limits<std::int64_t>::max();
    return negative ? -1 : value;
}

std::string JoinLines(const THeaderList& Lines) {
    std::string text;
    for (const auto& line : Lines)
        text.append(line).append("\r\n");
    return text;
}

} // namespace

// Stream and Options are held by reference and must outlive the exchange.
THttpExchange::THttpExchange(TByteStream& Stream, const THttpOptions& Options, std::stop_token StopToken,
                             TLogSender Sender)
    : FStream(Stream), FOptions(Options), FStopToken(std::move(StopToken)), FSender(Sender) {}

std::size_t THttpExchange::FillBuffer() {
    // Consumed bytes are dropped before reading more; ReadLine's scan offset is relative to
    // FBufferStart, so it stays valid.
    if (FBufferStart > 0) {
        FBuffer.erase(0, FBufferStart);
        FBufferStart = 0;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(FOptions.ReadTimeoutMs);
    // Not cleared: Read fills what it returns, and clearing 16 KiB costs more than parsing a small request.
    std::array<char, HttpLimits::ReadChunkSize> chunk; // NOLINT(cppcoreguidelines-pro-type-member-init)
    for (;;) {
        if (FStopToken.stop_requested()) {
            FStreamError = ECANCELED;
            return 0;
        }
        const auto remaining =
            std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        // A stoppable exchange waits in short slices so that a stop request ends it promptly.
        const auto wait = FStopToken.stop_possible() ? std::min<std::int64_t>(remaining, HttpLimits::StopCheckIntervalMs)
                                                     : remaining;
        const std::size_t received = FStream.Read(chunk.data(), chunk.size(), static_cast<int>(wait));
        if (received > 0) {
            FBuffer.append(chunk.data(), received);
            FStreamError = 0;
            return received;
        }
        // A Read that returns nothing with no error code counts as a timeout.
        FStreamError = FStream.LastError() == 0 ? ETIMEDOUT : FStream.LastError();
        // A timed-out slice only repeats the loop; giving up needs the slice to have covered all
        // remaining time. Example: 20000 ms left and a 250 ms slice retries, while 120 ms left and
        // a 120 ms slice returns 0 with ETIMEDOUT.
        if (FStreamError != ETIMEDOUT || wait >= remaining)
            return 0;
    }
}

bool THttpExchange::ReadLine() {
    FLine.clear();
    FLineTooLong = false;
    if (FStopToken.stop_requested()) {
        FStreamError = ECANCELED;
        return false;
    }
    std::size_t scanned = 0;
    for (;;) {
        // The search resumes where the last one stopped instead of rescanning the line from its
        // start.
        const auto end = FBuffer.find("\r\n", FBufferStart + scanned);
        if (end != std::string::npos && end - FBufferStart <= HttpLimits::MaxLineLength) {
            FLine.assign(FBuffer, FBufferStart, end - FBufferStart);
            FBufferStart = end + 2;
            FStreamError = 0;
            // An empty line returns false with FStreamError 0, which lets ReadHeaders tell the end
            // of the headers from a failure.
            return !FLine.empty();
        }
        const std::size_t pending = FBuffer.size() - FBufferStart;
        // A line may end in a CR that waits for its LF, hence one byte over the bound.
        if (end != std::string::npos || pending > HttpLimits::MaxLineLength + 1) {
            // Example with the bound 8192: 8193 pending bytes without CR LF still wait for more
            // data, but 8194 end here with EMSGSIZE.
            FLineTooLong = true;
            FStreamError = EMSGSIZE;
            return false;
        }
        // Backs up one byte so a CR at the end of the data can pair with an LF from the next
        // chunk.
        scanned = pending == 0 ? 0 : pending - 1;
        if (FillBuffer() == 0)
            return false;
    }
}

bool THttpExchange::TakeToken(std::string& Token, bool MayBeLast, bool MayBeEmpty) {
    const auto space = FLine.find(' ');
    if (space == std::string::npos) {
        // A token with no space after it takes the rest of the line; FLine is then cleared because
        // a moved-from string is unspecified.
        Token = std::move(FLine);
        FLine.clear();
    } else {
        Token = FLine.substr(0, space);
        FLine.erase(0, space + 1);
    }
    TrimSpaces(Token);
    TrimSpaces(FLine);
    // Example: "GET /" gives method "GET", URI "/" and an empty protocol, which ReadRequestLine
    // allows; "GET" alone fails since nothing follows the method. Trimming FLine also swallows
    // repeated spaces between tokens.
    return (MayBeEmpty || !Token.empty()) && (MayBeLast || !FLine.empty());
}

bool THttpExchange::ReadRequestLine() {
    if (!ReadLine() || !TakeToken(FMethod, false, false) || !TakeToken(FURI, true, false) ||
        !TakeToken(FProtocol, true, true))
        return false;
    if (HostLogEnabled())
        HostLog(FSender, "Variables:", lkDebug, "Method=" + FMethod + "\r\nURI=" + FURI + "\r\nProtocol=" + FProtocol);
    return true;
}

bool THttpExchange::ReadHeaders() {
    FHeaders.clear();
    if (FProtocol.empty())
        return true;
    if (!FProtocol.starts_with("HTTP/"))
        return false;
    while (ReadLine()) {
        // Checked before storing, so with 100 lines kept the next non-empty line gives 431.
        if (FHeaders.size() == HttpLimits::MaxHeaderLines) {
            FLimitStatus = StatusHeaderTooLarge;
            return false;
        }
        FHeaders.push_back(FLine);
    }
    // A header line past the bound also ends the loop; its EMSGSIZE makes StreamFailed true, so
    // the request is refused with 431.
    if (FLineTooLong)
        FLimitStatus = StatusHeaderTooLarge;
    if (StreamFailed())
        return false;
    if (HostLogEnabled())
        HostLog(FSender, "Headers:", lkDebug, JoinLines(FHeaders));
    return true;
}

bool THttpExchange::ReadBodyBytes(std::size_t Length) {
    // The buffer grows with the data that really arrives, not with the announced size.
    FInputData.reserve(std::min<std::size_t>(Length, HttpLimits::ReadChunkSize * 64));
    for (;;) {
        // Bytes buffered after the headers are used first; a zero Length returns true at once.
        const std::size_t take = std::min(Length - FInputData.size(), FBuffer.size() - FBufferStart);
        FInputData.append(FBuffer, FBufferStart, take);
        FBufferStart += take;
        if (FInputData.size() == Length) {
            FStreamError = 0;
            return true;
        }
        if (FillBuffer() == 0)
            return false;
    }
}

bool THttpExchange::ReadBody() {
    FInputData.clear();
    // The name matches in any case; a missing or non-numeric value gives -1.
    const std::int64_t length = ParseContentLength(GetHeaderValue("CONTENT-LENGTH", FHeaders));
    if (length >= 0 && !FStopToken.stop_requested()) {
        if (length > FOptions.MaxBodySize) {
            FLimitStatus = StatusBodyTooLarge;
            return false;
        }
        if (!ReadBodyBytes(static_cast<std::size_t>(length)))
            return false;
        // The digest costs more than the rest of a small request: made only for an active log.
        if (HostLogEnabled())
            HostLog(FSender, "Data:", lkDebug, BodyLogText(FInputData, FOptions.LogBodies));
        return true;
    }
    // Reached for an absent or invalid Content-Length, which reads no body and succeeds, or after
    // a stop request, which fails if a body was announced.
    return length <= 0;
}

std::string THttpExchange::ReplyHead(std::int32_t Status) {
    std::string head = "HTTP/1.0 " + std::to_string(Status) + "\r\n";
    // A request without protocol gets the status line alone, with no header lines and no blank
    // line before the body.
    if (FProtocol.empty())
        return head;
    // The length is taken from OutputData, so the body must be in place before the head is built.
    FHeaders.push_back("Content-length: " + std::to_string(FOutputData.size()));
    FHeaders.emplace_back("Connection: close");
    FHeaders.push_back("Date: " + HttpDateText());
    FHeaders.push_back("Server: " + FOptions.ServerName);
    // The empty entry becomes the blank CR LF line that ends the head.
    FHeaders.emplace_back();
    return head + JoinLines(FHeaders);
}

void THttpExchange::SendReply(std::int32_t Status) {
    std::string head = ReplyHead(Status);
    // A small body leaves in the same write as the head: one segment, and over TLS one record, instead of two.
    const bool bodyWithHead = FOutputData.size() <= HttpLimits::ReplyCoalesceSize;
    if (bodyWithHead)
        head += FOutputData;
    if (!FStream.Write(head.data(), head.size(), FOptions.SendTimeoutMs)) {
        HostLog(FSender, "Error while sending reply (" + std::to_string(FStream.LastError()) + ")", lkError,
                FStream.LastErrorText());
        return;
    }
    if (!bodyWithHead)
        FStream.Write(FOutputData.data(), FOutputData.size(), FOptions.SendTimeoutMs);
}

void THttpExchange::SendLimitReply() {
    // Drops the request's header lines and any body, so the refusal carries only the standard
    // lines and Content-length 0.
    FHeaders.clear();
    FOutputData.clear();
    HostLog(FSender, "Request refused, a bound was passed: status " + std::to_string(FLimitStatus), lkWarning);
    SendReply(FLimitStatus);
}

std::string GetHeaderValue(std::string_view Name, const THeaderList& Headers) {
    for (const auto& line : Headers) {
        const std::string_view text(line);
        // The name must be followed directly by ": ", so "Content-Length:5" without the space is
        // not found.
        if (!StartsWithNoCase(text, Name) || text.substr(Name.size(), 2) != ": ")
            continue;
        const auto value = TrimControls(text.substr(text.find(": ") + 2));
        // An empty value is skipped and later lines are tried: "Origin: " followed by "origin: x"
        // gives "x".
        if (!value.empty())
            return std::string(value);
    }
    return {};
}

std::string BodyLogText(std::string_view Body, bool LogBodies) {
    if (LogBodies)
        return std::string(Body);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_size = 0;
    std::string hex;
    // One-shot SHA-256 through OpenSSL's EVP interface; only the first 16 hex digits (8 bytes) are
    // kept, and a failure reads "unavailable".
    if (EVP_Digest(Body.data(), Body.size(), digest.data(), &digest_size, EVP_sha256(), nullptr) == 1) {
        static constexpr char HexDigits[] = "0123456789abcdef";
        for (unsigned int i = 0; i < digest_size && hex.size() < DigestHexDigits; ++i) {
            hex += HexDigits[digest[i] >> 4];
            hex += HexDigits[digest[i] & 0x0F];
        }
    }
    return std::to_string(Body.size()) + " bytes, SHA-256 " + (hex.empty() ? "unavailable" : hex);
}

std::string HttpDateText() {
    static constexpr const char* Weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff is the offset east of UTC in seconds; example: -19800 s gives -330 minutes,
    // written "-0530".
    const long offset_minutes = local.tm_gmtoff / 60;
    const long offset = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%s, %d %s %d %02d:%02d:%02d %c%02ld%02ld", Weekdays[local.tm_wday],
                  local.tm_mday, Months[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                  offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text.data();
}
