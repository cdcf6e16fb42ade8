// Outgoing HTTP(S) requests, sent fire-and-forget by one worker thread. The
// real transport is libcurl: connections are kept and reused, the server's
// certificate and host name are always verified, and every transfer has
// time-outs. Tests put their own transport or trust store in place.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace platform {

// Error codes in the numbering of the system's internet functions.
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
inline constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
inline constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
inline constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr DWORD ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
inline constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
inline constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
inline constexpr DWORD ERROR_INTERNET_SECURE_FAILURE = 12175;

// One request as it goes on the wire.
struct HttpRequest {
    std::string verb;                  // "POST", "GET", "HEAD"
    std::string host;                  // name or address, without the port
    unsigned port = 0;
    bool secure = false;               // HTTPS
    std::string object;                // path and query, starting with "/"
    std::string referrer;              // empty: none
    std::string userAgent;             // empty: none
    std::vector<std::string> headers;  // "Name: value" lines; they replace the transport's own of that name
    std::optional<std::string> body;   // none: no body
};

// How a request ended.
struct HttpResult {
    DWORD error = 0;  // 0 when an answer came back (whatever its status), else an ERROR_* code above
    long status = 0;  // the HTTP status of the answer
};

// A request handed to a transport. Cancelling ends it if it is still queued or
// running; its completion then reports ERROR_INTERNET_OPERATION_CANCELLED.
class HttpPendingRequest {
public:
    void Cancel() { m_bCancelled = true; }
    bool Cancelled() const { return m_bCancelled; }

private:
    std::atomic<bool> m_bCancelled{false};
};

class HttpTransport {
public:
    using Completion = std::function<void(const HttpResult&)>;
    virtual ~HttpTransport() = default;
    // Queues the request and returns at once; done runs on the transport's
    // thread when the request has ended. False when the transport takes no
    // more requests (done is then never called).
    virtual bool Send(HttpRequest request, std::shared_ptr<HttpPendingRequest> pending, Completion done) = 0;
    // Waits until nothing is queued or running; false when the timeout passed first.
    virtual bool WaitIdle(std::chrono::milliseconds timeout) = 0;
};

// The installed transport, else the libcurl one. Its thread starts with the
// first request; at exit it has a short grace period to finish what is queued
// (so a last report still leaves), then running transfers are cut off.
HttpTransport& GetHttpTransport();
// Installs a transport (nullptr restores the libcurl one). The caller keeps ownership.
void SetHttpTransport(HttpTransport* transport);
// The certificate authorities the libcurl transport trusts: a PEM file that
// replaces the system's trust store, or empty for the system's again.
void SetHttpTrustStore(const std::string& caFile);

// A request sent and waited for on the calling thread, for a caller that needs
// the answer's body. Like the transport's requests: no redirect is followed,
// certificates are always verified, and the time-outs bound every wait.
struct HttpFetchOptions {
    size_t maxBody = 4 * 1024 * 1024;  // a longer body ends the request with bodyTooLarge
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds totalTimeout{30000};
};

struct HttpFetchResult {
    DWORD error = 0;                            // 0 when a whole answer came back, else an ERROR_* code above
    long status = 0;                            // the HTTP status of the answer
    std::optional<std::uint64_t> contentLength;  // the answer's Content-Length, when it has one
    bool bodyTooLarge = false;                  // the body (or its announced length) passed maxBody
    std::string body;                           // the whole body; empty unless error is 0
};

// Sends the request and waits for its whole answer. Setting *abort (checked
// while the transfer runs) ends it with ERROR_INTERNET_OPERATION_CANCELLED.
HttpFetchResult HttpFetch(const HttpRequest& request, const HttpFetchOptions& options = {},
                          const std::atomic<bool>* abort = nullptr);

// Splits "name", "name:port" or "[address]:port" into host and port; without
// a port, 443 when secure else 80. False for an empty host, a bad port or a
// character that has no place in a host name.
bool ParseHostAndPort(const std::string& text, bool secure, std::string& host, unsigned& port);
// Why ParseHostAndPort refuses the text, for a message ("its port \"99999\" is
// no number from 1 to 65535"); empty when it takes it.
std::string HostAndPortRefusal(const std::string& text);

}  // namespace platform
