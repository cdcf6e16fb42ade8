// The weather feed's one request: a blocking HTTP GET of "/1.0/getcurrent"
// on the weather server, made through the platform's fetch (libcurl, no
// redirects, time-outs, a cap on the body). The whole answer is fetched by
// SendRequest; Read then hands it out exactly.
#pragma once

#include "platform/Http.h"

#include <atomic>
#include <string>
#include <vector>

class CHttpReader {
public:
    // The largest body the reader takes; a longer or longer announced one fails.
    static constexpr std::size_t kMaxBody = 4 * 1024 * 1024;

    CHttpReader(const std::string& host, const std::string& agent);
    CHttpReader(const CHttpReader&) = delete;
    CHttpReader& operator=(const CHttpReader&) = delete;

    // Chooses the server: the override when not empty, else the host given at
    // construction, else "localhost"; "name:port" names a port, else 80.
    // False when the name is no host name.
    bool Connect(const std::string& hostOverride);
    // Sends the request and waits for the whole answer. False when no answer
    // came: no connection, a time-out, a transport error, an abort, a body
    // past the cap or shorter than announced.
    bool SendRequest();
    // The answer's length: its Content-Length where it has one, else the
    // length of the body that came; 0 without an answer.
    int GetContentLength() const;
    // Copies the next n bytes of the body into buffer (which holds n + 1, a
    // NUL goes after what arrived); buffer only when exactly n bytes came.
    const char* Read(char* buffer, int n);
    // Ends a request in progress (from any thread) and fails later ones.
    void Abort() { m_bAbort = true; }

    // The last request's error (an ERROR_* code of platform/Http.h, 0 when an answer came).
    DWORD GetLastError() const { return m_nLastError; }
    // The HTTP status of the last answer; 0 without one.
    long GetStatus() const { return m_bHasRequest ? m_Answer.status : 0; }
    bool WasBodyTooLarge() const { return m_bBodyTooLarge; }

    std::string m_strHost;
    std::string m_strAgent;
    std::string m_strExtraHeaders = "Accept-Language:en-US\nAccept-Encoding:gzip, deflate";
    std::vector<char> m_Buffer;  // receive buffer, grown by the caller
    // Why the download through this reader failed, for the log; written by
    // the download's worker before it ends the download.
    std::string m_strFailure;
    platform::HttpFetchOptions m_Options;

private:
    bool m_bConnected = false;
    bool m_bHasRequest = false;
    std::string m_strServer;
    unsigned m_nPort = 80;
    platform::HttpFetchResult m_Answer;
    std::size_t m_nReadPosition = 0;
    DWORD m_nLastError = 0;
    bool m_bBodyTooLarge = false;
    std::atomic<bool> m_bAbort{false};
};
