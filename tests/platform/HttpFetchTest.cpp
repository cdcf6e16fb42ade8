// The blocking request with its answer's body, against servers on the
// loopback interface: what goes on the wire, bodies of every framing, and
// every way an answer can fall short.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/Http.h"
#include "tests/support/HttpTestServers.h"

namespace {

using namespace std::chrono_literals;
using platform::HttpFetch;
using platform::HttpFetchOptions;
using platform::HttpRequest;
using testing_support::LoopbackHttpServer;

// Baseline request that each test sends as it is or changes first; it sets neither a user agent
// nor extra headers. The numeric host needs no name lookup.
HttpRequest Get(unsigned port) {
    HttpRequest request;
    request.verb = "GET";
    request.host = "127.0.0.1";
    request.port = port;
    request.object = "/feed";
    return request;
}

// Every line in headers must bring its own "\r\n", because only the blank line that ends the
// header block is added here. Without it the last header would run into that blank line and the
// body would be taken for more headers.
std::string Answer(const std::string& headers, const std::string& body) {
    return "HTTP/1.1 200 OK\r\n" + headers + "\r\n" + body;
}

// The length is counted from the body itself, so the framing agrees with it: "ok" goes out under
// "Content-Length: 2".
std::string Sized(const std::string& body) {
    return Answer("Content-Length: " + std::to_string(body.size()) + "\r\n", body);
}

TEST(HttpFetch, SendsTheRequestAsGivenAndNothingOfItsOwn) {
    LoopbackHttpServer server;
    server.SetAnswer(Sized("ok"));
    HttpRequest request = Get(server.Port());
    request.userAgent = "Test Agent";
    // One header has a blank after its colon and the other has none; the values must come out
    // alike, without a leading blank.
    request.headers = {"Accept: */*", "Accept-Language:en-US"};
    const auto result = HttpFetch(request);
    EXPECT_EQ(result.error, 0u);
    EXPECT_EQ(result.body, "ok");
    // The assertion ends the test if no request was recorded, so the at(0) below has an element to
    // take.
    ASSERT_TRUE(server.WaitForRequests(1, 30s));
    const auto received = server.Requests().at(0);
    EXPECT_EQ(received.requestLine, "GET /feed HTTP/1.1");
    EXPECT_EQ(received.Header("Accept"), "*/*");
    EXPECT_EQ(received.Header("Accept-Language"), "en-US");
    EXPECT_EQ(received.Header("User-Agent"), "Test Agent");
    // The request named no Accept-Encoding, so a value here would be one the transport had put in
    // by itself.
    EXPECT_EQ(received.Header("Accept-Encoding"), "");
}

TEST(HttpFetch, BodiesOfEveryLengthAndFramingComeBackWhole) {
    const std::string kilobyte(1024, 'x');
    const struct {
        const char* name;
        std::string answer;
        std::string body;
        // Holds a number only where the answer announces its length. An empty body with a length
        // of 0 is thus told apart from a chunked or close-ended body, which has none.
        std::optional<std::uint64_t> length;
    } cases[] = {
        {"empty", Sized(""), "", 0},
        {"1023 bytes", Sized(std::string(1023, 'a')), std::string(1023, 'a'), 1023},
        {"1024 bytes", Sized(kilobyte), kilobyte, 1024},
        {"1025 bytes", Sized(kilobyte + "z"), kilobyte + "z", 1025},
        {"chunked", Answer("Transfer-Encoding: chunked\r\n", "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"), "abcde", std::nullopt},
        {"to the close", Answer("Connection: close\r\n", "until the end"), "until the end", std::nullopt},
    };
    for (const auto& c : cases) {
        // A new server for each case, so no answer or connection carries over from the one before.
        LoopbackHttpServer server;
        server.SetAnswer(c.answer);
        const auto result = HttpFetch(Get(server.Port()));
        EXPECT_EQ(result.error, 0u) << c.name;
        EXPECT_EQ(result.status, 200) << c.name;
        EXPECT_EQ(result.body, c.body) << c.name;
        EXPECT_EQ(result.contentLength, c.length) << c.name;
    }
}

TEST(HttpFetch, AnswersThatFallShortOrRunLongEndInAnErrorWithoutABody) {
    HttpFetchOptions small;
    // The limit sits between the cases: 60 announced bytes are allowed and 65 are not. The chunked
    // answer announces no total, but its chunk size 41 is hexadecimal for 65, so it also passes
    // the limit.
    small.maxBody = 64;
    const struct {
        const char* name;
        std::string answer;
        bool tooLarge;
    } cases[] = {
        {"short of its length", Answer("Content-Length: 60\r\n", std::string(30, 'a')), false},
        {"announced past the limit", Answer("Content-Length: 65\r\n", std::string(65, 'a')), true},
        {"chunked past the limit", Answer("Transfer-Encoding: chunked\r\n", "41\r\n" + std::string(65, 'a') + "\r\n0\r\n\r\n"),
         true},
        {"no answer at all", std::string(), false},
    };
    for (const auto& c : cases) {
        LoopbackHttpServer server;
        server.SetAnswer(c.answer);
        const auto result = HttpFetch(Get(server.Port()), small);
        EXPECT_NE(result.error, 0u) << c.name;
        // Tells the two kinds of failure apart: a body cut off at 30 of its 60 bytes is an error,
        // yet not one of size.
        EXPECT_EQ(result.bodyTooLarge, c.tooLarge) << c.name;
        // What had arrived before the failure is not handed out, so a caller can't mistake part of
        // a body for the whole.
        EXPECT_TRUE(result.body.empty()) << c.name;
    }
}

TEST(HttpFetch, ARefusedConnectionAndASilentServerEndInTime) {
    unsigned closedPort = 0;
    {
        // The server lives only for this block. Its port was open a moment ago and has no listener
        // once the block ends, which gives a port that refuses connections without a fixed number.
        LoopbackHttpServer gone;
        closedPort = gone.Port();
    }
    EXPECT_EQ(HttpFetch(Get(closedPort)).error, platform::ERROR_INTERNET_CANNOT_CONNECT);

    LoopbackHttpServer silent(/*answer=*/false);
    HttpFetchOptions quick;
    // Far below the 5 s allowed further down, so a slow machine still passes while a request that
    // ignored its time-out would not.
    quick.totalTimeout = 500ms;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HttpFetch(Get(silent.Port()), quick).error, platform::ERROR_INTERNET_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// Whether the process has the HTTP library mapped.
bool CurlMapped() {
    // Linux lists the files mapped into the process here, one mapping to a line with its path. If
    // the list can't be opened the loop ends at once and the answer is false.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/libcurl") != std::string::npos) return true;
    return false;
}

TEST(HttpFetchDeathTest, TheHttpLibraryComesWithTheFirstRequestNotWithTheProgram) {
    // A process of its own, which has sent nothing yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The "threadsafe" style runs the test program anew for the child, so a library loaded by
    // earlier tests is not already mapped there. The child reports through its exit code, 0 only
    // if the library was absent before the request, present after it, and the answer arrived
    // intact.
    EXPECT_EXIT(
        {
            const bool before = CurlMapped();
            LoopbackHttpServer server;
            server.SetAnswer(Sized("fine"));
            const auto result = HttpFetch(Get(server.Port()));
            std::exit(!before && CurlMapped() && result.error == 0 && result.body == "fine" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(HttpFetch, TheAbortFlagEndsAWaitingRequest) {
    LoopbackHttpServer silent(/*answer=*/false);
    std::atomic<bool> abort{false};
    std::thread stopper([&] {
        // Raising the flag only after the server has seen the request makes the abort fall into
        // the wait for the answer, not before the connection.
        silent.WaitForRequests(1, 30s);
        abort = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const auto result = HttpFetch(Get(silent.Port()), {}, &abort);
    // Joined before the checks, since the thread uses the local server and flag by reference, and
    // destroying a thread that is still joinable ends the program.
    stopper.join();
    EXPECT_EQ(result.error, platform::ERROR_INTERNET_OPERATION_CANCELLED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "well before the 30 s time-out";
}

}  // namespace
