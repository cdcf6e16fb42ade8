/*
 * Builds HTTP requests and queues them on the platform transport, which reports back on a thread
 * of its own. The first send opens a session and then a connection, and later sends reuse both
 * until they are closed. The transport's callback shares ownership of a record made for each send,
 * so a completion works without the client object. Errors end in one atomic slot behind LastError:
 * a failed Open or Connect gets there from a thread-local code through CheckResult, a later
 * failure through the record.
 */
#include "desktop/AsyncHttpClient.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr DWORD ERROR_INVALID_HANDLE = 6;

// The error of the latest failed step on this thread, as the system's
// internet functions keep it.
thread_local DWORD t_LastError = 0;

void SetLastCallError(DWORD error) { t_LastError = error; }

constexpr const char* kDefaultHeaders = "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8";

// The header text as lines, without their line ends; empty lines dropped.
std::vector<std::string> HeaderLines(const char* text) {
    std::vector<std::string> lines;
    if (!text) return lines;
    const std::string all(text);
    size_t start = 0;
    // The bound includes all.size(): the last line sets end to the size, so start becomes size + 1
    // and the loop ends. "A\r\nB" has size 4 and gives "A" with start 3, then "B" with start 5.
    while (start <= all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

}  // namespace

// text must not point into *slot, whose old copy is freed before the new one is made. A null slot
// is ignored.
void ReplaceHeapText(char** slot, const char* text) {
    if (!slot) return;
    delete[] *slot;
    *slot = nullptr;
    if (!text) return;
    const size_t length = std::strlen(text);
    *slot = new char[length + 1];
    std::memcpy(*slot, text, length + 1);
}

CAsyncHttpClient::RequestContext::~RequestContext() { ReplaceHeapText(&body, nullptr); }

CAsyncHttpClient::CAsyncHttpClient(const char* host, bool secure, const std::string& userAgent)
    : m_pLastError(std::make_shared<std::atomic<DWORD>>(0)), m_bSecure(secure), m_strUserAgent(userAgent) {
    ReplaceHeapText(&m_pszHeaders, kDefaultHeaders);
    ReplaceHeapText(&m_pszHost, host);
}

CAsyncHttpClient::~CAsyncHttpClient() {
    ReplaceHeapText(&m_pszHost, nullptr);
    ReplaceHeapText(&m_pszHeaders, nullptr);
}

bool CAsyncHttpClient::Post(const char* object, const char* body, const char* referrer) {
    return SendRequest("POST", object, body, referrer);
}

bool CAsyncHttpClient::Get(const char* object, const char* referrer) {
    return SendRequest("GET", object, nullptr, referrer);
}

bool CAsyncHttpClient::Head(const char* object, const char* referrer) {
    return SendRequest("HEAD", object, nullptr, referrer);
}

void CAsyncHttpClient::SetHeaders(const char* text) { ReplaceHeapText(&m_pszHeaders, text); }

bool CAsyncHttpClient::Open(const char* agent) {
    m_hSession = std::make_shared<Session>();
    m_hSession->agent = agent ? agent : "";
    return true;
}

bool CAsyncHttpClient::Connect(const char* serverName) {
    if (!m_hSession) {
        SetLastCallError(ERROR_INVALID_HANDLE);
        return false;
    }
    const char* name = serverName ? serverName : m_pszHost ? m_pszHost : "localhost";
    auto connection = std::make_shared<Connection>();
    connection->secure = m_bSecure;
    if (!platform::ParseHostAndPort(name, m_bSecure, connection->host, connection->port)) {
        SetLastCallError(platform::ERROR_INTERNET_INVALID_URL);
        return false;
    }
    // Stored only once parsing succeeded, so a bad name leaves an earlier connection in place.
    m_hConnection = std::move(connection);
    return true;
}

void CAsyncHttpClient::CloseRequest() {
    // Dropping the pointer alone would not stop the request, because its record shares it; Cancel
    // has to come first.
    if (m_hRequest) m_hRequest->Cancel();
    m_hRequest.reset();
}

void CAsyncHttpClient::Close() {
    CloseRequest();
    m_hConnection.reset();
}

void CAsyncHttpClient::CloseAll() {
    Close();
    m_hSession.reset();
}

// t_LastError is kept per thread, so call this on the thread that ran the step, before another
// step fails there.
bool CAsyncHttpClient::CheckResult(bool ok) {
    if (!ok) m_pLastError->store(t_LastError);
    return ok;
}

bool CAsyncHttpClient::SendRequest(const char* verb, const char* object, const char* body, const char* referrer) {
    if (!m_hSession && !CheckResult(Open(m_strUserAgent.c_str()))) return false;
    if (!m_hConnection && !CheckResult(Connect(nullptr))) return false;

    auto record = std::make_shared<RequestContext>();
    ReplaceHeapText(&record->body, body);
    record->lastError = m_pLastError;
    record->request = std::make_shared<platform::HttpPendingRequest>();

    platform::HttpRequest request;
    request.verb = verb ? verb : "GET";
    request.host = m_hConnection->host;
    request.port = m_hConnection->port;
    request.secure = m_hConnection->secure;
    request.object = object && *object ? object : "/";
    request.referrer = referrer ? referrer : "";
    request.userAgent = m_hSession->agent;
    request.headers = HeaderLines(m_pszHeaders);
    if (record->body) request.body = std::string(record->body);

    // A second send replaces the handle without cancelling the first, which goes on through its
    // own record; CloseRequest then reaches only the newest.
    m_hRequest = record->request;
    // The transport always works in the background: the send is pending. Set
    // first, so that a request failing at once leaves its own error.
    m_pLastError->store(platform::ERROR_IO_PENDING);
    const bool queued = platform::GetHttpTransport().Send(
        std::move(request), record->request,
        [record](const platform::HttpResult& result) { StatusCallback(*record, result); });
    if (!queued) {
        // Not taken: the request is closed and its record goes with it.
        m_hRequest.reset();
        m_pLastError->store(platform::ERROR_INTERNET_OPERATION_CANCELLED);
        return false;
    }
    // Queued and refused sends both answer false; LastError tells them apart.
    return false;
}

void CAsyncHttpClient::StatusCallback(RequestContext& record, const platform::HttpResult& result) {
    // A closed request ends without a completion of its own.
    if (result.error == platform::ERROR_INTERNET_OPERATION_CANCELLED) {
        record.request.reset();
        ReplaceHeapText(&record.body, nullptr);
        return;
    }
    // All requests of a client share this slot, so the last store wins; a success writes nothing.
    if (result.error != 0 && record.lastError) record.lastError->store(result.error);
    record.request.reset();
    std::printf("Status: Request complete: %s\n", record.body ? record.body : "");
    std::fflush(stdout);
    // Freed only after the print, which reads the body; the record itself lasts as long as the
    // callback that holds it.
    ReplaceHeapText(&record.body, nullptr);
}
