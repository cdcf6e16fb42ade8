// A small asynchronous HTTP client: a request is handed to the platform's
// transport and never waited for. The session and the connection are made by
// the first request and kept; every request gets a record of its own that
// lives until its completion.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/Http.h"
#include "platform/WinTypes.h"

class CAsyncHttpClient {
public:
    // What one request keeps until its completion.
    struct RequestContext {
        RequestContext() = default;
        ~RequestContext();
        RequestContext(const RequestContext&) = delete;
        RequestContext& operator=(const RequestContext&) = delete;

        std::shared_ptr<platform::HttpPendingRequest> request;
        char* body = nullptr;  // heap copy of the body; null for none
        // The client's error slot: a request that fails later leaves its code there.
        std::shared_ptr<std::atomic<DWORD>> lastError;
    };

    // host may carry ":port"; null means "localhost". Without a port, secure
    // selects HTTPS on 443, else HTTP on 80.
    CAsyncHttpClient(const char* host, bool secure, const std::string& userAgent);
    // Frees the texts; requests in flight go on and complete without the client.
    ~CAsyncHttpClient();
    CAsyncHttpClient(const CAsyncHttpClient&) = delete;
    CAsyncHttpClient& operator=(const CAsyncHttpClient&) = delete;

    bool Post(const char* object, const char* body, const char* referrer);
    bool Get(const char* object, const char* referrer);
    bool Head(const char* object, const char* referrer);
    // True only when the request finished at once; false while it is pending
    // (the normal case: lastError is then ERROR_IO_PENDING) or when it failed.
    bool SendRequest(const char* verb, const char* object, const char* body, const char* referrer);

    // Replaces the header lines ("Name: value", one a line) sent with every
    // request; null sends none.
    void SetHeaders(const char* text);

    // The first two steps of a request on their own. serverName null means
    // the client's host, or "localhost".
    bool Open(const char* agent);
    bool Connect(const char* serverName);
    void CloseRequest();
    void Close();     // request and connection
    void CloseAll();  // request, connection and session

    // Keeps the error of the failed step in lastError; answers ok.
    bool CheckResult(bool ok);

    // The end of a request, on the transport's thread: touches only the record.
    static void StatusCallback(RequestContext& record, const platform::HttpResult& result);

    DWORD LastError() const { return m_pLastError->load(); }
    const char* Headers() const { return m_pszHeaders; }
    bool HasSession() const { return m_hSession != nullptr; }
    bool HasConnection() const { return m_hConnection != nullptr; }

private:
    struct Session {
        std::string agent;
    };
    struct Connection {
        std::string host;
        unsigned port = 0;
        bool secure = false;
    };

    std::shared_ptr<Session> m_hSession;
    std::shared_ptr<Connection> m_hConnection;
    std::shared_ptr<platform::HttpPendingRequest> m_hRequest;
    std::shared_ptr<std::atomic<DWORD>> m_pLastError;
    bool m_bSecure = false;
    char* m_pszHost = nullptr;
    char* m_pszHeaders = nullptr;
    std::string m_strUserAgent;
};

// Frees the text in *slot and stores a heap copy of text (or null).
void ReplaceHeapText(char** slot, const char* text);
