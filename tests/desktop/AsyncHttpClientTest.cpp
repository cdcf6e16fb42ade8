// The asynchronous HTTP client on the real transport, against servers on the
// loopback interface: what goes on the wire, connection reuse, pending sends
// and their completion, closing, and certificate checks over TLS.
#include "desktop/AsyncHttpClient.h"

#include <gtest/gtest.h>

#include "tests/support/HttpTestServers.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testing_support::LoopbackHttpServer;
using testing_support::OpensslServer;
using testing_support::ReceivedRequest;
using testing_support::TestCertificates;

namespace {

// The transport and its trust store are shared by the whole process, so each test has to hand them
// on idle and reset. The TLS tests below inherit this teardown along with the helpers.
class HttpClient : public ::testing::Test {
protected:
    void TearDown() override {
        // Nothing of one test is left running into the next.
        EXPECT_TRUE(platform::GetHttpTransport().WaitIdle(60s));
        // Comes after the wait, so that no transfer still running sees the store change. The empty
        // path stands for the system's own trust store.
        platform::SetHttpTrustStore("");
    }
    static bool WaitIdle() { return platform::GetHttpTransport().WaitIdle(60s); }
    static std::string Local(const LoopbackHttpServer& server) {
        return "127.0.0.1:" + std::to_string(server.Port());
    }

    // Requests for the loopback servers never go to a proxy of the environment.
    testing_support::ScopedEnv m_NoProxy{"no_proxy", "*"};
};

TEST_F(HttpClient, SendsEachVerbWithTheDefaultHeadersAndCompletesInTheBackground) {
    LoopbackHttpServer server;
    CAsyncHttpClient client(Local(server).c_str(), false, "Orbisle/2.5");
    EXPECT_FALSE(client.HasSession());

    // Completions print to standard output from the background, so the capture starts before the
    // first send and ends after WaitIdle. A completion printed outside that span would be missing
    // from the counts below.
    testing::internal::CaptureStdout();
    // False does not mean failure here: as in WinInet's asynchronous mode, the call returns at
    // once and ERROR_IO_PENDING says that the request is under way.
    EXPECT_FALSE(client.Post("/g/collect?v=2&up.name=a%20b", "", "Application")) << "the send is pending";
    EXPECT_EQ(client.LastError(), platform::ERROR_IO_PENDING);
    EXPECT_TRUE(client.HasSession());
    EXPECT_TRUE(client.HasConnection());
    EXPECT_FALSE(client.Post("/form", "a=1", "Application"));
    EXPECT_FALSE(client.Get("/page", "Home"));
    EXPECT_FALSE(client.Head("/head", nullptr));
    // The server having received a request does not mean that the client has finished with it. The
    // first wait covers arrival, the second the completions whose text is read next.
    ASSERT_TRUE(server.WaitForRequests(4, 30s));
    ASSERT_TRUE(WaitIdle());
    const std::string printed = testing::internal::GetCapturedStdout();

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    const ReceivedRequest& post = requests[0];
    EXPECT_EQ(post.requestLine, "POST /g/collect?v=2&up.name=a%20b HTTP/1.1");
    EXPECT_EQ(post.body, "");
    EXPECT_EQ(post.Header("Content-Length"), "0");
    EXPECT_EQ(post.Header("Referer"), "Application");
    EXPECT_EQ(post.Header("User-Agent"), "Orbisle/2.5");
    EXPECT_EQ(post.Header("Host"), Local(server));
    EXPECT_EQ(post.Header("Accept-Encoding"), "gzip, deflate");
    EXPECT_EQ(post.Header("Content-Type"), "text/plain; charset=UTF-8");
    // Header gives the value alone, so the raw text is searched as well: this line goes out with
    // no blank after its colon.
    EXPECT_NE(post.headerText.find("\r\nAccept-Encoding:gzip, deflate\r\n"), std::string::npos) << post.headerText;
    EXPECT_EQ(post.Header("Accept"), "") << "only the client's own headers";
    EXPECT_EQ(post.Header("Expect"), "");

    EXPECT_EQ(requests[1].requestLine, "POST /form HTTP/1.1");
    EXPECT_EQ(requests[1].body, "a=1");
    EXPECT_EQ(requests[2].requestLine, "GET /page HTTP/1.1");
    EXPECT_EQ(requests[2].Header("Referer"), "Home");
    EXPECT_EQ(requests[3].requestLine, "HEAD /head HTTP/1.1");
    EXPECT_EQ(requests[3].Header("Referer"), "");

    // All four over the one connection the first request made.
    EXPECT_EQ(server.Connections(), 1);
    for (const auto& request : requests) EXPECT_EQ(request.connection, 1);

    // Each completion reports its body once.
    EXPECT_EQ(testing_support::CountOf(printed, "Status: Request complete: \n"), 3u) << printed;
    // Four completions in all: the three above belong to the first Post, the Get and the Head,
    // which have no body, and this one to the form.
    EXPECT_EQ(testing_support::CountOf(printed, "Status: Request complete: a=1\n"), 1u) << printed;
    // A request that succeeds leaves the code its send had set, so "pending" after completion
    // means that no error replaced it.
    EXPECT_EQ(client.LastError(), platform::ERROR_IO_PENDING) << "no request failed";
}

TEST_F(HttpClient, HeadersAreReplacedAsAWhole) {
    LoopbackHttpServer server;
    CAsyncHttpClient client(Local(server).c_str(), false, "Agent");
    // The text mixes line ends and has an empty line in the middle. The carriage return must not
    // end up in the value of X-One, and the empty line must not end the list: the close request
    // after it still takes effect, as the connection number shows.
    client.SetHeaders("User-Agent: Other/1\nX-One: 1\r\n\nConnection: close\n");
    client.Post("/a", "", "Application");
    // Null removes the replaced headers without bringing the defaults back: the next request has
    // the constructor's agent again but no Content-Type.
    client.SetHeaders(nullptr);
    client.Post("/b", "", "Application");
    ASSERT_TRUE(server.WaitForRequests(2, 30s));
    const auto requests = server.Requests();
    EXPECT_EQ(requests[0].Header("User-Agent"), "Other/1");
    EXPECT_EQ(requests[0].Header("X-One"), "1");
    EXPECT_EQ(requests[0].Header("Accept-Encoding"), "");
    EXPECT_EQ(requests[1].Header("User-Agent"), "Agent");
    EXPECT_EQ(requests[1].Header("X-One"), "");
    EXPECT_EQ(requests[1].Header("Content-Type"), "");
    // The first asked to close its connection.
    EXPECT_EQ(requests[1].connection, 2);
}

TEST_F(HttpClient, ClosingAPendingRequestEndsItWithoutACompletion) {
    // This server takes the request and leaves it unanswered, so the transfer is still open when
    // it is closed.
    LoopbackHttpServer silent(false);
    CAsyncHttpClient client(Local(silent).c_str(), false, "Agent");
    testing::internal::CaptureStdout();
    client.Post("/never-answered", "body", "Application");
    // Without this wait the close could come before the request had left, and the test would not
    // cover a transfer in flight.
    ASSERT_TRUE(silent.WaitForRequests(1, 30s));
    // Taken before CloseRequest, so that time spent inside the call counts towards the limit too.
    const auto closed = std::chrono::steady_clock::now();
    client.CloseRequest();
    // Well before the transfer's own time-out.
    EXPECT_TRUE(platform::GetHttpTransport().WaitIdle(15s));
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 15s);
    // No text means that no completion ran, which is also why the error stays at the pending code
    // set by Post.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(client.LastError(), platform::ERROR_IO_PENDING);
}

TEST_F(HttpClient, BadHostsAndRefusedConnectionsLeaveTheirError) {
    CAsyncHttpClient bad("bad host/x", false, "Agent");
    EXPECT_FALSE(bad.Post("/", "", "Application"));
    // The host is refused within the call itself, so the error can be read without waiting for the
    // transport.
    EXPECT_EQ(bad.LastError(), platform::ERROR_INTERNET_INVALID_URL);
    EXPECT_FALSE(bad.HasConnection());

    // A port nobody listens on: the failure arrives with the completion.
    unsigned port = 0;
    {
        // The server picks a free port and gives it up at the end of this scope, which leaves a
        // number that was free a moment ago.
        LoopbackHttpServer closed;
        port = closed.Port();
    }
    CAsyncHttpClient refused(("127.0.0.1:" + std::to_string(port)).c_str(), false, "Agent");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(refused.Post("/", "x", "Application"));
    ASSERT_TRUE(WaitIdle());
    // A failed request also completes and prints its body, so this text is no sign of success;
    // LastError is what tells the two apart.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Status: Request complete: x\n");
    EXPECT_EQ(refused.LastError(), platform::ERROR_INTERNET_CANNOT_CONNECT);
}

TEST_F(HttpClient, OpenConnectAndCloseFollowTheirHandles) {
    LoopbackHttpServer server;
    CAsyncHttpClient client(nullptr, false, "Agent");
    // With a null host the constructor opens nothing. Connect needs the session that Open makes,
    // so here it fails, and after CheckResult the error is there to read.
    EXPECT_FALSE(client.CheckResult(client.Connect(Local(server).c_str())));
    EXPECT_NE(client.LastError(), 0u) << "no session yet";
    EXPECT_TRUE(client.Open("Opened/1"));
    EXPECT_TRUE(client.Connect(Local(server).c_str()));
    client.Post("/x", "", nullptr);
    ASSERT_TRUE(server.WaitForRequests(1, 30s));
    // The agent belongs to the session: the one given to Open is sent, not the constructor's.
    EXPECT_EQ(server.Requests()[0].Header("User-Agent"), "Opened/1");
    // Close ends the connection but keeps the session, so another Connect could follow; CloseAll
    // ends both.
    client.Close();
    EXPECT_TRUE(client.HasSession());
    EXPECT_FALSE(client.HasConnection());
    client.CloseAll();
    EXPECT_FALSE(client.HasSession());
}

// ---- TLS ---------------------------------------------------------------------

class HttpsClient : public HttpClient {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
    // certificates. Both authorities issue one for "localhost": the names are then equal and only
    // the issuer differs.
    void SetUp() override {
        ASSERT_TRUE(m_Authority.Ok());
        ASSERT_TRUE(m_Authority.MakeServerCertificate("localhost", "localhost"));
        ASSERT_TRUE(m_Authority.MakeServerCertificate("other", "other.test"));
        ASSERT_TRUE(m_Stranger.Ok());
        ASSERT_TRUE(m_Stranger.MakeServerCertificate("localhost", "localhost"));
    }

    // The folders are declared before the certificates because members are built in this order and
    // destroyed in reverse: each path exists before it is used and outlives its user.
    testing_support::TempDir m_Dir;
    testing_support::TempDir m_StrangerDir;
    TestCertificates m_Authority{m_Dir.Path()};
    TestCertificates m_Stranger{m_StrangerDir.Path()};
};

TEST_F(HttpsClient, ACertificateForTheHostFromTheTrustedAuthorityIsAccepted) {
    OpensslServer server(m_Authority.Certificate("localhost"), m_Authority.Key("localhost"));
    ASSERT_NE(server.Port(), 0u) << server.Output();
    platform::SetHttpTrustStore(m_Authority.Authority().string());

    CAsyncHttpClient client(("localhost:" + std::to_string(server.Port())).c_str(), true, "Orbisle/2.5");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(client.Post("/g/collect?v=2", "", "Application"));
    // The empty line ends the request's head, and with an empty body nothing follows it. The
    // answer is written by hand, so it has to wait until the request is there.
    ASSERT_TRUE(server.WaitForOutput("\r\n\r\n", 1, 30s)) << server.Output();
    server.Answer("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Status: Request complete: \n");
    EXPECT_EQ(client.LastError(), platform::ERROR_IO_PENDING) << "the request did not fail";

    const std::string received = server.Output();
    EXPECT_NE(received.find("POST /g/collect?v=2 HTTP/1.1\r\n"), std::string::npos) << received;
    EXPECT_NE(received.find("\r\nReferer: Application\r\n"), std::string::npos) << received;
    EXPECT_NE(received.find("\r\nUser-Agent: Orbisle/2.5\r\n"), std::string::npos) << received;
}

TEST_F(HttpsClient, AnotherNameOrAnUnknownAuthorityIsRefusedBeforeAnythingIsSent) {
    // The first case has the right issuer but the wrong name, the other two the right name but an
    // issuer the store in use does not know. Each thus breaks one rule and has one error to
    // expect.
    struct Case {
        const char* what;
        std::filesystem::path certificate, key;
        std::string trustStore;
        DWORD error;
    } cases[] = {
        {"a certificate for another host", m_Authority.Certificate("other"), m_Authority.Key("other"),
         m_Authority.Authority().string(), platform::ERROR_INTERNET_SEC_CERT_CN_INVALID},
        {"an authority the trust store does not hold", m_Stranger.Certificate("localhost"),
         m_Stranger.Key("localhost"), m_Authority.Authority().string(), platform::ERROR_INTERNET_INVALID_CA},
        {"the system's trust store, which knows no test authority", m_Authority.Certificate("localhost"),
         m_Authority.Key("localhost"), "", platform::ERROR_INTERNET_INVALID_CA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpensslServer server(c.certificate, c.key);
        ASSERT_NE(server.Port(), 0u) << server.Output();
        platform::SetHttpTrustStore(c.trustStore);
        CAsyncHttpClient client(("localhost:" + std::to_string(server.Port())).c_str(), true, "Agent");
        testing::internal::CaptureStdout();
        EXPECT_FALSE(client.Post("/g/collect?v=2", "secret", "Application"));
        ASSERT_TRUE(WaitIdle());
        // The text is of no interest, but the capture has to end: GoogleTest allows one capture of
        // standard output at a time, and the next case starts another.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(client.LastError(), c.error);
        // The handshake fails before any HTTP is written, so neither the verb nor the body may
        // show up in what the server printed.
        EXPECT_EQ(server.Output().find("POST"), std::string::npos) << server.Output();
        EXPECT_EQ(server.Output().find("secret"), std::string::npos) << server.Output();
    }
}

}  // namespace
