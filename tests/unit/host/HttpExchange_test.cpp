/*
 * Exercises the exchange that reads one request from a byte stream and writes one reply. Read
 * cases run over a memory stream that hands out the input whole or a few bytes per read. Each case
 * checks the completion result, the limit status and every parsed field. Reply tests first read a
 * request, then set headers and body through the exchange, call SendReply and compare the bytes
 * written, with the Date value masked. Header lookup, body logging and the date form are checked
 * on their own.
 */
#include "webserver/HttpExchange.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "webserver/HttpLimits.h"
#include "webserver/MemoryByteStream.h"

namespace {

// Options shared by the tests; the server name set here is what the Server reply line must carry.
THttpOptions TestOptions() {
    THttpOptions options;
    options.ReadTimeoutMs = 50;
    options.SendTimeoutMs = 50;
    options.ServerName = "Host/1.2.3.4";
    return options;
}

// One read case: the input bytes, whether ReadRequest should report a complete request, and what
// each field should hold afterwards, even when reading fails part way. LimitStatus stays 0 unless
// a bound is hit; it is then the status meant for the reply, 431 for header lines or 413 for a
// body.
struct TReadCase {
    const char* Name;
    std::string Input;
    bool Complete;
    std::string Method;
    std::string URI;
    std::string Protocol;
    std::vector<std::string> Headers;
    std::string Body;
    int LimitStatus = 0;
};

std::string Repeat(const std::string& Text, std::size_t Count) {
    std::string result;
    for (std::size_t i = 0; i < Count; ++i)
        result += Text;
    return result;
}

// Expected results follow the wire form. A request line of only method and path is complete and
// ends reading there. A protocol token other than upper-case HTTP fails. Content-Length is found
// in any letter case but only with a space after the colon; the first non-empty one counts, and a
// negative or non-numeric value means no body. A Content-Length past the body bound, or past any
// integer, is refused with 413 before the body is read.
std::vector<TReadCase> ReadCases() {
    // After "X: ", long_value.substr(3) makes a header line exactly MaxLineLength long, and the
    // whole value makes it three characters too long. The binary case gives an explicit length of
    // 42: 17 for the request line, 19 for the header, 2 for the blank line and 4 for a body that
    // holds a NUL byte.
    const std::string long_value(HttpLimits::MaxLineLength, 'x');
    return {
        {"MethodAndPathOnly", "GET /\r\n", true, "GET", "/", "", {}, ""},
        {"MethodAndPathOnlyIgnoresWhatFollows", "GET /\r\nContent-Length: 3\r\n\r\nabc", true, "GET", "/", "", {}, ""},
        {"MethodAloneFails", "POST\r\n\r\n", false, "POST", "", "", {}, ""},
        {"MethodWithTrailingSpaceOnlyFails", "POST \r\n\r\n", false, "POST", "", "", {}, ""},
        {"ForeignProtocolFails", "GET / FOO/1.0\r\n\r\n", false, "GET", "/", "FOO/1.0", {}, ""},
        {"ProtocolCaseMatters", "GET / http/1.0\r\n\r\n", false, "GET", "/", "http/1.0", {}, ""},
        {"EmptyRequestLineFails", "\r\nGET / HTTP/1.0\r\n\r\n", false, "", "", "", {}, ""},
        {"BareLineFeedsEndNoLine", "GET / HTTP/1.0\n\n", false, "", "", "", {}, ""},
        {"DoubleSpacesAreTrimmed", "GET  /  HTTP/1.0 extra words\r\n\r\n", true, "GET", "/", "HTTP/1.0", {}, ""},
        {"HeadersKeptWhole",
         "POST / HTTP/1.1\r\nHost: a\r\n  folded continuation\r\nX-Empty:\r\n\r\n",
         true, "POST", "/", "HTTP/1.1", {"Host: a", "  folded continuation", "X-Empty:"}, ""},
        {"HeaderBlockWithoutEndFails", "POST / HTTP/1.1\r\nHost: a\r\n", false, "POST", "/", "HTTP/1.1", {"Host: a"}, ""},
        {"LowerCaseContentLengthFound", "POST / HTTP/1.1\r\ncontent-length: 3\r\n\r\nabcdef", true, "POST", "/",
         "HTTP/1.1", {"content-length: 3"}, "abc"},
        {"ContentLengthWithoutSpaceIgnored", "POST / HTTP/1.1\r\nContent-Length:3\r\n\r\nabc", true, "POST", "/",
         "HTTP/1.1", {"Content-Length:3"}, ""},
        {"FirstEmptyContentLengthPassedOver",
         "POST / HTTP/1.1\r\nContent-Length: \r\nContent-Length: 2\r\n\r\nabc", true, "POST", "/", "HTTP/1.1",
         {"Content-Length: ", "Content-Length: 2"}, "ab"},
        {"NegativeContentLengthMeansNoBody", "POST / HTTP/1.1\r\nContent-Length: -3\r\n\r\nabc", true, "POST", "/",
         "HTTP/1.1", {"Content-Length: -3"}, ""},
        {"NonNumericContentLengthMeansNoBody", "POST / HTTP/1.1\r\nContent-Length: 12a\r\n\r\nabc", true, "POST", "/",
         "HTTP/1.1", {"Content-Length: 12a"}, ""},
        {"ZeroContentLength", "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", true, "POST", "/", "HTTP/1.1",
         {"Content-Length: 0"}, ""},
        {"BodyShorterThanAnnouncedFails", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", false, "POST", "/",
         "HTTP/1.1", {"Content-Length: 10"}, "abc"},
        {"BinaryBodyKept", std::string("POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\n\0\r\n\xff", 42), true, "POST",
         "/", "HTTP/1.1", {"Content-Length: 4"}, std::string("\0\r\n\xff", 4)},
        {"LongestHeaderLineAccepted", "GET / HTTP/1.0\r\nX: " + long_value.substr(3) + "\r\n\r\n", true, "GET", "/",
         "HTTP/1.0", {"X: " + long_value.substr(3)}, ""},
        {"OverlongHeaderLineRefused", "GET / HTTP/1.0\r\nX: " + long_value + "\r\n\r\n", false, "GET", "/",
         "HTTP/1.0", {}, "", 431},
        {"OverlongHeaderLineWithoutEndRefused", "GET / HTTP/1.0\r\nX: " + long_value + long_value, false, "GET", "/",
         "HTTP/1.0", {}, "", 431},
        {"OverlongRequestLineClosed", "GET /" + long_value + " HTTP/1.0\r\n\r\n", false, "", "", "", {}, ""},
        {"TooManyHeaderLinesRefused",
         "GET / HTTP/1.0\r\n" + Repeat("X: y\r\n", HttpLimits::MaxHeaderLines + 1) + "\r\n", false, "GET", "/",
         "HTTP/1.0", std::vector<std::string>(HttpLimits::MaxHeaderLines, "X: y"), "", 431},
        {"MostHeaderLinesAccepted", "GET / HTTP/1.0\r\n" + Repeat("X: y\r\n", HttpLimits::MaxHeaderLines) + "\r\n",
         true, "GET", "/", "HTTP/1.0", std::vector<std::string>(HttpLimits::MaxHeaderLines, "X: y"), ""},
        {"BodyOverBoundRefusedBeforeReading",
         "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(HttpLimits::DefaultMaxBodySize + 1) + "\r\n\r\nab",
         false, "POST", "/", "HTTP/1.1",
         {"Content-Length: " + std::to_string(HttpLimits::DefaultMaxBodySize + 1)}, "", 413},
        {"ContentLengthPastAnyIntegerRefused",
         "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", false, "POST", "/", "HTTP/1.1",
         {"Content-Length: 99999999999999999999999"}, "", 413},
    };
}

// Parameterised by the most bytes one read may return; 7 makes read boundaries fall at uneven
// points inside lines and CR LF pairs.
class HttpExchangeRead : public ::testing::TestWithParam<std::size_t> {};

// Each case gets a fresh stream and exchange, so no state carries over from one case to the next.
TEST_P(HttpExchangeRead, RequestsAreReadAsTheWireFormSays) {
    const THttpOptions options = TestOptions();
    for (const auto& item : ReadCases()) {
        SCOPED_TRACE(item.Name);
        TMemoryByteStream stream(item.Input, GetParam());
        THttpExchange exchange(stream, options);
        EXPECT_EQ(exchange.ReadRequest(), item.Complete);
        EXPECT_EQ(exchange.LimitStatus(), item.LimitStatus);
        EXPECT_EQ(exchange.Method(), item.Method);
        EXPECT_EQ(exchange.URI(), item.URI);
        EXPECT_EQ(exchange.Protocol(), item.Protocol);
        EXPECT_EQ(exchange.Headers(), item.Headers);
        EXPECT_EQ(exchange.InputData(), item.Body);
    }
}

// Whole input at once, and one byte per read so that every line and body straddles reads.
INSTANTIATE_TEST_SUITE_P(Chunks, HttpExchangeRead, ::testing::Values(TMemoryByteStream::WholeInput, 1, 7));

// Replaces the Date value, which holds the current time, with "*" so the rest of the reply can be
// compared exactly.
std::string WithoutDateValue(const std::string& Reply) {
    return std::regex_replace(Reply, std::regex("Date: [^\r]*\r\n"), "Date: *\r\n");
}

// A request line without a protocol token gets only a status line and the body: the header added
// here is not written, and no blank line separates them.
TEST(HttpExchangeReply, NoProtocolTokenMeansStatusLineThenBody) {
    const THttpOptions options = TestOptions();
    TMemoryByteStream stream("GET /\r\n");
    THttpExchange exchange(stream, options);
    ASSERT_TRUE(exchange.ReadRequest());
    exchange.Headers().emplace_back("Content-Type: text/html");
    exchange.OutputData() = "<b>page</b>";
    exchange.SendReply(200);
    EXPECT_EQ(stream.Output(), "HTTP/1.0 200\r\n<b>page</b>");
}

// Headers() holds the request's lines after reading and the lines to send, so it is replaced here
// and the request's Origin line is not echoed. Processor lines go out in their order, before the
// standard lines. The status line reads HTTP/1.0 even for an HTTP/1.1 request.
TEST(HttpExchangeReply, ProcessorLinesComeFirstThenTheFourStandardLines) {
    const THttpOptions options = TestOptions();
    TMemoryByteStream stream("POST / HTTP/1.1\r\nOrigin: https://a.example\r\n\r\n");
    THttpExchange exchange(stream, options);
    ASSERT_TRUE(exchange.ReadRequest());
    exchange.Headers() = {"Access-Control-Allow-Origin: *", "Content-Type: text/html"};
    exchange.OutputData() = "{\"ok\":1}";
    exchange.SendReply(200);
    EXPECT_EQ(WithoutDateValue(stream.Output()), "HTTP/1.0 200\r\n"
                                                 "Access-Control-Allow-Origin: *\r\n"
                                                 "Content-Type: text/html\r\n"
                                                 "Content-length: 8\r\n"
                                                 "Connection: close\r\n"
                                                 "Date: *\r\n"
                                                 "Server: Host/1.2.3.4\r\n"
                                                 "\r\n"
                                                 "{\"ok\":1}");
}

// Clearing the list drops the request's Host line, so a 404 carries only the standard lines with a
// zero length.
TEST(HttpExchangeReply, NotFoundCarriesOnlyTheStandardLines) {
    const THttpOptions options = TestOptions();
    TMemoryByteStream stream("GET /x HTTP/1.0\r\nHost: h\r\n\r\n");
    THttpExchange exchange(stream, options);
    ASSERT_TRUE(exchange.ReadRequest());
    exchange.Headers().clear();
    exchange.SendReply(404);
    EXPECT_EQ(WithoutDateValue(stream.Output()),
              "HTTP/1.0 404\r\nContent-length: 0\r\nConnection: close\r\nDate: *\r\nServer: Host/1.2.3.4\r\n\r\n");
}

// The Content-Length is past the default body bound, so reading stops with 413 and SendLimitReply
// sends that status. The request's Content-Length line is not among the reply lines.
TEST(HttpExchangeReply, OverLimitRequestGetsItsStatusWithoutRequestLines) {
    const THttpOptions options = TestOptions();
    TMemoryByteStream stream("POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n");
    THttpExchange exchange(stream, options);
    ASSERT_FALSE(exchange.ReadRequest());
    exchange.SendLimitReply();
    EXPECT_EQ(WithoutDateValue(stream.Output()),
              "HTTP/1.0 413\r\nContent-length: 0\r\nConnection: close\r\nDate: *\r\nServer: Host/1.2.3.4\r\n\r\n");
}

// Bodies up to the bound leave with the head in one write, larger ones after it: both arrive whole.
TEST(HttpExchangeReply, BodiesOnBothSidesOfTheOneWriteBoundArriveWhole) {
    // Both sizes must give the right Content-length and the whole body after the blank line. The
    // last byte is 'e', so a body cut short by one byte would not compare equal.
    const THttpOptions options = TestOptions();
    for (const std::size_t size : {HttpLimits::ReplyCoalesceSize, HttpLimits::ReplyCoalesceSize + 1}) {
        TMemoryByteStream stream("GET / HTTP/1.0\r\n\r\n");
        THttpExchange exchange(stream, options);
        ASSERT_TRUE(exchange.ReadRequest());
        std::string body(size, 'b');
        body.back() = 'e';
        exchange.OutputData() = body;
        exchange.SendReply(200);
        const std::string& reply = stream.Output();
        EXPECT_NE(reply.find("Content-length: " + std::to_string(size) + "\r\n"), std::string::npos) << size;
        EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), body) << size;
    }
}

// When writing the head fails, the stream keeps the error code and the body is not written either,
// so the output stays empty.
TEST(HttpExchangeReply, FailedHeadSendsNoBody) {
    const THttpOptions options = TestOptions();
    TMemoryByteStream stream("GET / HTTP/1.0\r\n\r\n");
    THttpExchange exchange(stream, options);
    ASSERT_TRUE(exchange.ReadRequest());
    stream.FailWritesWith(32);
    exchange.OutputData() = "body";
    exchange.SendReply(200);
    EXPECT_EQ(stream.Output(), "");
    EXPECT_EQ(stream.LastError(), 32);
}

// A stop already requested before ReadRequest makes it return false without taking a byte from the
// stream.
TEST(HttpExchange, StopRequestEndsReading) {
    const THttpOptions options = TestOptions();
    std::stop_source stop;
    stop.request_stop();
    TMemoryByteStream stream("GET / HTTP/1.0\r\n\r\n");
    THttpExchange exchange(stream, options, stop.get_token());
    EXPECT_FALSE(exchange.ReadRequest());
    EXPECT_EQ(stream.Consumed(), 0U);
}

// MaxBodySize replaces the default bound: a body of exactly 4 bytes is read, and one of 5 bytes is
// refused with 413.
TEST(HttpExchange, BodyBoundComesFromTheOptions) {
    THttpOptions options = TestOptions();
    options.MaxBodySize = 4;
    TMemoryByteStream fits("POST / HTTP/1.0\r\nContent-Length: 4\r\n\r\nabcd");
    THttpExchange fitting(fits, options);
    EXPECT_TRUE(fitting.ReadRequest());
    TMemoryByteStream too_big("POST / HTTP/1.0\r\nContent-Length: 5\r\n\r\nabcde");
    THttpExchange refused(too_big, options);
    EXPECT_FALSE(refused.ReadRequest());
    EXPECT_EQ(refused.LimitStatus(), 413);
}

// A header name matches in any letter case only when a colon and a space follow it. The value is
// trimmed of spaces, tabs and CR, and the first non-empty match wins. Everything after the first
// ": " is kept, colons included. An absent header gives an empty string.
TEST(GetHeaderValue, MatchesNameColonSpaceInAnyCase) {
    struct TCase {
        const char* Name;
        THeaderList Headers;
        std::string Expected;
    };
    const std::vector<TCase> cases = {
        {"origin", {"Origin: https://a.example"}, "https://a.example"},
        {"ORIGIN", {"oRiGiN: x"}, "x"},
        {"origin", {"Origin:https://a.example"}, ""},
        {"origin", {"Origins: x"}, ""},
        {"origin", {"X-Origin: x"}, ""},
        {"origin", {"Origin: \t x \r"}, "x"},
        {"origin", {"Origin: ", "Origin: second"}, "second"},
        {"origin", {"Origin: first", "Origin: second"}, "first"},
        {"referer", {"Referer: a: b"}, "a: b"},
        {"referer", {}, ""},
    };
    for (const auto& item : cases)
        EXPECT_EQ(GetHeaderValue(item.Name, item.Headers), item.Expected) << item.Name;
}

// Unless bodies are to be logged, only the size and the first 16 hex digits of the SHA-256 digest
// are written, so body content does not reach the log. With logging on, the body is returned as
// is.
TEST(BodyLogText, SizeAndDigestUnlessBodiesAreLogged) {
    EXPECT_EQ(BodyLogText("abc", false), "3 bytes, SHA-256 ba7816bf8f01cfea");
    EXPECT_EQ(BodyLogText("", false), "0 bytes, SHA-256 e3b0c44298fc1c14");
    EXPECT_EQ(BodyLogText("PIN=1234", true), "PIN=1234");
}

// POSIX TZ offsets count west as positive, so "XYZ-3" is three hours east and must show +0300, and
// "XYZ+4:30" must show -0430. The old TZ is restored, or removed if there was none, and tzset is
// called again so later tests see the old zone.
TEST(HttpDateText, FormWithLocalOffset) {
    const char* old_tz = std::getenv("TZ");
    const std::string saved = old_tz ? old_tz : "";
    setenv("TZ", "XYZ-3", 1);
    tzset();
    const std::string east = HttpDateText();
    setenv("TZ", "XYZ+4:30", 1);
    tzset();
    const std::string west = HttpDateText();
    if (old_tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    const std::regex form(R"((Sun|Mon|Tue|Wed|Thu|Fri|Sat), [1-9]\d? (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
                          R"(\d{4} \d\d:\d\d:\d\d [+-]\d{4})");
    EXPECT_TRUE(std::regex_match(east, form)) << east;
    EXPECT_TRUE(east.ends_with(" +0300")) << east;
    EXPECT_TRUE(west.ends_with(" -0430")) << west;
}

} // namespace
