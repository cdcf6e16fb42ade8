// Servers on the loopback interface for the HTTP(S) tests, so no test ever
// reaches the outside network: a plain HTTP server inside the test process
// that records every request exactly as it arrived, and a TLS server run
// with the openssl tool on certificates made at test time.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Http.h"
#include "tests/support/TestSupport.h"

namespace testing_support {

// One request as the server read it off the wire.
struct ReceivedRequest {
    int connection = 0;         // 1 for the first connection accepted, and so on
    std::string requestLine;    // "POST /path HTTP/1.1"
    std::string headerText;     // the header lines as sent, each ended by CR LF
    std::string body;
    std::string Header(const std::string& name) const;  // value of the first header of that name; "" when none
};

// Answers every request with "204 No Content" (or the answer set) and keeps
// the connection open unless the request asks to close it. With answer false it reads requests
// but never answers.
class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(bool answer = true);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    unsigned Port() const { return m_nPort; }
    // From now on every request is answered with these bytes, exactly as
    // given (status line, headers, body), and its connection then closed.
    void SetAnswer(std::string answer);
    // Waits until that many requests have arrived; false at the timeout.
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;
    std::vector<ReceivedRequest> Requests() const;
    int Connections() const { return m_nConnections; }

private:
    void Serve();

    int m_nListener = -1;
    unsigned m_nPort = 0;
    bool m_bAnswer = true;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nConnections{0};
    mutable std::mutex m_Mutex;
    std::vector<ReceivedRequest> m_Requests;
    std::optional<std::string> m_Answer;  // none: 204 No Content
    std::thread m_Thread;
};

// A throwaway certificate authority and server certificates it signs, made
// with the openssl tool in a folder of their own.
class TestCertificates {
public:
    explicit TestCertificates(const std::filesystem::path& folder);
    // Makes "<name>.pem" and "<name>.key" for the host name, signed by this
    // authority; false when openssl failed.
    bool MakeServerCertificate(const std::string& name, const std::string& hostName);
    std::filesystem::path Authority() const { return m_Folder / "ca.pem"; }
    std::filesystem::path Certificate(const std::string& name) const { return m_Folder / (name + ".pem"); }
    std::filesystem::path Key(const std::string& name) const { return m_Folder / (name + ".key"); }
    bool Ok() const { return m_bOk; }

private:
    std::filesystem::path m_Folder;
    bool m_bOk = false;
};

// "openssl s_server" on a free loopback port with the given certificate.
// What the client sends appears in Output(); Answer writes text back over
// the connection open at that moment.
class OpensslServer {
public:
    OpensslServer(const std::filesystem::path& certificate, const std::filesystem::path& key);
    ~OpensslServer();
    OpensslServer(const OpensslServer&) = delete;
    OpensslServer& operator=(const OpensslServer&) = delete;

    // The port once the server listens; 0 when it did not start.
    unsigned Port() const { return m_nPort; }
    std::string Output() const;
    // Waits until the text has appeared that many times in the output; false at the timeout.
    bool WaitForOutput(const std::string& text, size_t times, std::chrono::milliseconds timeout) const;
    void Answer(const std::string& text);

private:
    void Read();

    pid_t m_nPid = -1;
    int m_nInput = -1;
    int m_nOutput = -1;
    unsigned m_nPort = 0;
    mutable std::mutex m_Mutex;
    std::string m_strOutput;
    std::thread m_Reader;
};

// A transport that sends nothing: it keeps every request and completes it at
// once with "204 No Content". Installed for its lifetime.
class RecordingHttpTransport : public platform::HttpTransport {
public:
    RecordingHttpTransport() { platform::SetHttpTransport(this); }
    ~RecordingHttpTransport() override { platform::SetHttpTransport(nullptr); }
    bool Send(platform::HttpRequest request, std::shared_ptr<platform::HttpPendingRequest>, Completion done) override {
        requests.push_back(std::move(request));
        if (done) done(platform::HttpResult{0, 204});
        return true;
    }
    bool WaitIdle(std::chrono::milliseconds) override { return true; }
    std::vector<platform::HttpRequest> requests;
};

// The key-value pairs of a request object's query ("/path?a=1&b=2"), in order.
std::vector<std::pair<std::string, std::string>> QueryPairs(const std::string& object);
// The value of the first pair with that key; nullopt when there is none.
std::optional<std::string> QueryValue(const std::string& object, const std::string& key);

}  // namespace testing_support
