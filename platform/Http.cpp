#include "platform/Http.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {
namespace {

using namespace std::chrono_literals;

// A dead network gives up after these; nothing waits on a report for long.
constexpr long kConnectTimeoutMs = 10000;
constexpr long kTransferTimeoutMs = 30000;
// What is queued at exit gets this long to leave before transfers are cut off.
constexpr auto kExitGrace = 2s;

// Verification results for a certificate of another host: OpenSSL's own for a
// name or an address, and the "unspecified" one libcurl leaves when its own
// name check refuses a chain that verified.
constexpr long kHostNameMismatch = 62;
constexpr long kAddressMismatch = 64;
constexpr long kNameCheckFailed = 1;

// libcurl, and the TLS, name-service and compression libraries that come with
// it, are loaded by the first request rather than with the program: a start
// sends nothing before its scene is up, and loading them takes some 20 ms.
class CurlLibrary {
public:
    // Loaded and initialised once, by whichever thread asks first; null when
    // the library cannot be loaded (said once on standard error).
    static const CurlLibrary* Get() {
        // Never destroyed: the transport cleans the library up at exit, after
        // function-local objects made later than itself have gone.
        static const CurlLibrary* const library = new CurlLibrary();
        return library->m_bReady ? library : nullptr;
    }
    // Whether a request has loaded it.
    static bool Loaded() { return s_bLoaded.load(); }

    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_global_cleanup) global_cleanup = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_reset) easy_reset = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;

private:
    CurlLibrary() {
        // Never closed: its threads and exit-time handlers may outlive any user.
        void* library = dlopen(kName, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* error = dlerror();
            std::fprintf(stderr, "Cannot load %s, no internet requests: %s\n", kName, error ? error : "");
            return;
        }
        const bool found = Find(library, "curl_global_init", global_init) &&
                           Find(library, "curl_global_cleanup", global_cleanup) &&
                           Find(library, "curl_easy_init", easy_init) && Find(library, "curl_easy_cleanup", easy_cleanup) &&
                           Find(library, "curl_easy_reset", easy_reset) && Find(library, "curl_easy_setopt", easy_setopt) &&
                           Find(library, "curl_easy_perform", easy_perform) &&
                           Find(library, "curl_easy_getinfo", easy_getinfo) &&
                           Find(library, "curl_slist_append", slist_append) &&
                           Find(library, "curl_slist_free_all", slist_free_all);
        if (!found) {
            std::fprintf(stderr, "Cannot use %s, no internet requests: a function is missing\n", kName);
            return;
        }
        m_bReady = global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (!m_bReady) std::fprintf(stderr, "Cannot initialise %s, no internet requests\n", kName);
        s_bLoaded = m_bReady;
    }

    template <typename Function>
    static bool Find(void* library, const char* name, Function& function) {
        function = reinterpret_cast<Function>(dlsym(library, name));
        return function != nullptr;
    }

    static constexpr const char* kName = "libcurl.so.4";
    static inline std::atomic<bool> s_bLoaded{false};
    bool m_bReady = false;
};

std::mutex g_TrustMutex;
std::string g_TrustStore;  // empty: the system's

std::string TrustStore() {
    std::lock_guard<std::mutex> lock(g_TrustMutex);
    return g_TrustStore;
}

bool IsHostCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool IsAddressCharacter(char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; }

bool ParsePort(const std::string& text, unsigned& port) {
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    port = value;
    return true;
}

// The verb as a token of HTTP: letters only.
bool IsVerb(const std::string& verb) {
    if (verb.empty()) return false;
    for (char c : verb)
        if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    return true;
}

// A header line may not carry a line break of its own.
bool IsHeaderLine(const std::string& line) {
    return line.find(':') != std::string::npos && line.find_first_of("\r\n") == std::string::npos;
}

bool HasHeader(const std::vector<std::string>& lines, const std::string& name) {
    for (const std::string& line : lines)
        if (line.size() > name.size() && line[name.size()] == ':' &&
            strncasecmp(line.c_str(), name.c_str(), name.size()) == 0)
            return true;
    return false;
}

std::string UrlOf(const HttpRequest& request) {
    std::string host = request.host;
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    std::string object = request.object;
    if (object.empty() || object[0] != '/') object.insert(object.begin(), '/');
    return (request.secure ? "https://" : "http://") + host + ":" + std::to_string(request.port) + object;
}

// The error codes of the system's internet functions for libcurl's.
DWORD ErrorOf(const CurlLibrary& curl, CURL* easy, CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return 0;
        case CURLE_ABORTED_BY_CALLBACK:
            return ERROR_INTERNET_OPERATION_CANCELLED;
        case CURLE_OPERATION_TIMEDOUT:
            return ERROR_INTERNET_TIMEOUT;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return ERROR_INTERNET_NAME_NOT_RESOLVED;
        case CURLE_COULDNT_CONNECT:
            return ERROR_INTERNET_CANNOT_CONNECT;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return ERROR_INTERNET_INVALID_URL;
        case CURLE_PEER_FAILED_VERIFICATION: {
            // The certificate check's own verdict tells a certificate for
            // another host from a chain that leads to no trusted authority.
            long verifyResult = 0;
            curl.easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
            if (verifyResult == kHostNameMismatch || verifyResult == kAddressMismatch || verifyResult == kNameCheckFailed ||
                verifyResult == 0)
                return ERROR_INTERNET_SEC_CERT_CN_INVALID;
            return ERROR_INTERNET_INVALID_CA;
        }
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            return ERROR_INTERNET_SECURE_FAILURE;
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
            return ERROR_INTERNET_CONNECTION_ABORTED;
        case CURLE_WEIRD_SERVER_REPLY:
            return ERROR_HTTP_INVALID_SERVER_RESPONSE;
        default:
            return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

size_t DiscardAnswer(char*, size_t size, size_t count, void*) { return size * count; }

// Sets everything a request needs on a fresh or reset handle: where it goes,
// no redirects, verification, time-outs, the verb, its body and its headers.
// Returns the header list, which the caller frees after the transfer.
curl_slist* ApplyRequest(const CurlLibrary& curl, CURL* easy, const HttpRequest& request, long connectTimeoutMs,
                         long transferTimeoutMs) {
    const std::string url = UrlOf(request);
    curl.easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string trustStore = TrustStore();
    if (!trustStore.empty()) {
        curl.easy_setopt(easy, CURLOPT_CAINFO, trustStore.c_str());
        curl.easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
    curl.easy_setopt(easy, CURLOPT_TIMEOUT_MS, transferTimeoutMs);
    curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (!request.userAgent.empty()) curl.easy_setopt(easy, CURLOPT_USERAGENT, request.userAgent.c_str());
    if (!request.referrer.empty()) curl.easy_setopt(easy, CURLOPT_REFERER, request.referrer.c_str());

    if (request.verb == "POST") {
        // libcurl does not copy the body: it is read from the request, which
        // outlives the transfer.
        curl.easy_setopt(easy, CURLOPT_POST, 1L);
        curl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body ? request.body->size() : 0));
        curl.easy_setopt(easy, CURLOPT_POSTFIELDS, request.body ? request.body->c_str() : "");
    } else if (request.verb == "HEAD") {
        curl.easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.verb == "GET") {
        curl.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.verb.c_str());
    }

    // Only the caller's headers: none of libcurl's own Accept, Expect or Content-Type.
    curl_slist* headers = nullptr;
    for (const char* name : {"Accept", "Expect", "Content-Type"})
        if (!HasHeader(request.headers, name)) headers = curl.slist_append(headers, (std::string(name) + ":").c_str());
    for (const std::string& line : request.headers)
        if (IsHeaderLine(line)) headers = curl.slist_append(headers, line.c_str());
    curl.easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    return headers;
}

class CurlTransport : public HttpTransport {
public:
    CurlTransport() = default;
    ~CurlTransport() override {
        Stop();
        if (CurlLibrary::Loaded()) CurlLibrary::Get()->global_cleanup();
    }

    bool Send(HttpRequest request, std::shared_ptr<HttpPendingRequest> pending, Completion done) override {
        if (!pending) pending = std::make_shared<HttpPendingRequest>();
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_bStopping) return false;
            if (!m_pWorker) {
                m_nOwner = getpid();
                m_pWorker = std::make_unique<std::thread>([this] { Work(); });
            }
            m_Queue.push_back(Job{std::move(request), std::move(done), pending});
        }
        m_Wake.notify_one();
        return true;
    }

    bool WaitIdle(std::chrono::milliseconds timeout) override {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Idle.wait_for(lock, timeout, [this] { return m_Queue.empty() && !m_bBusy; });
    }

private:
    struct Job {
        HttpRequest request;
        Completion done;
        std::shared_ptr<HttpPendingRequest> pending;
    };

    struct Transfer {
        const CurlTransport* transport;
        const HttpPendingRequest* pending;
    };

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (!m_pWorker) return;
        }
        // A child made by fork has no worker of its own to wait for.
        if (getpid() != m_nOwner) {
            m_pWorker->detach();
            return;
        }
        WaitIdle(std::chrono::duration_cast<std::chrono::milliseconds>(kExitGrace));
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bStopping = true;
            m_bAbort = true;
        }
        m_Wake.notify_all();
        m_pWorker->join();
    }

    void Work() {
        const CurlLibrary* curl = CurlLibrary::Get();
        CURL* easy = curl ? curl->easy_init() : nullptr;
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;) {
            m_Wake.wait(lock, [this] { return m_bStopping || !m_Queue.empty(); });
            if (m_bStopping) break;
            Job job = std::move(m_Queue.front());
            m_Queue.pop_front();
            m_bBusy = true;
            lock.unlock();
            const HttpResult result = Perform(curl, easy, job);
            if (job.done) job.done(result);
            job = Job();  // the completion's own data goes before the request counts as done
            lock.lock();
            m_bBusy = false;
            m_Idle.notify_all();
        }
        // Requests still queued at exit are dropped.
        std::deque<Job> dropped;
        dropped.swap(m_Queue);
        lock.unlock();
        dropped.clear();
        if (easy) curl->easy_cleanup(easy);
    }

    static int OnProgress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        const auto* transfer = static_cast<const Transfer*>(data);
        return transfer->transport->m_bAbort || transfer->pending->Cancelled() ? 1 : 0;
    }

    // Without the library there is no handle, and every request fails.
    HttpResult Perform(const CurlLibrary* library, CURL* easy, const Job& job) const {
        HttpResult result;
        const HttpRequest& request = job.request;
        if (job.pending->Cancelled() || m_bAbort) {
            result.error = ERROR_INTERNET_OPERATION_CANCELLED;
            return result;
        }
        if (!easy || !IsVerb(request.verb)) {
            result.error = !easy ? ERROR_INTERNET_INTERNAL_ERROR : ERROR_INTERNET_INVALID_URL;
            return result;
        }
        // A reset keeps the open connections, so the next request to the same
        // server goes over the one already made.
        const CurlLibrary& curl = *library;
        curl.easy_reset(easy);
        curl_slist* headers = ApplyRequest(curl, easy, request, kConnectTimeoutMs, kTransferTimeoutMs);
        Transfer transfer{this, job.pending.get()};
        curl.easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl.easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlTransport::OnProgress);
        curl.easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
        curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &DiscardAnswer);

        const CURLcode code = curl.easy_perform(easy);
        result.error = ErrorOf(curl, easy, code);
        if (code == CURLE_OK) curl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status);
        curl.easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
        curl.slist_free_all(headers);
        return result;
    }

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::condition_variable m_Idle;
    std::deque<Job> m_Queue;
    bool m_bBusy = false;
    bool m_bStopping = false;
    std::atomic<bool> m_bAbort{false};
    std::unique_ptr<std::thread> m_pWorker;
    pid_t m_nOwner = 0;
};

// The body of a fetch as it arrives, cut off past its limit.
struct FetchSink {
    std::string body;
    size_t limit = 0;
    bool tooLarge = false;
    const std::atomic<bool>* abort = nullptr;
};

size_t CollectAnswer(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<FetchSink*>(user);
    const size_t bytes = size * count;
    if (bytes > sink->limit - sink->body.size()) {
        sink->tooLarge = true;
        return 0;  // ends the transfer
    }
    sink->body.append(data, bytes);
    return bytes;
}

int OnFetchProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* sink = static_cast<const FetchSink*>(user);
    return sink->abort && sink->abort->load() ? 1 : 0;
}

std::atomic<HttpTransport*> g_Installed{nullptr};

CurlTransport& SystemTransport() {
    static CurlTransport transport;
    return transport;
}

}  // namespace

HttpTransport& GetHttpTransport() {
    HttpTransport* installed = g_Installed.load();
    return installed ? *installed : SystemTransport();
}

void SetHttpTransport(HttpTransport* transport) { g_Installed.store(transport); }

void SetHttpTrustStore(const std::string& caFile) {
    std::lock_guard<std::mutex> lock(g_TrustMutex);
    g_TrustStore = caFile;
}

HttpFetchResult HttpFetch(const HttpRequest& request, const HttpFetchOptions& options, const std::atomic<bool>* abort) {
    HttpFetchResult result;
    if (!IsVerb(request.verb)) {
        result.error = ERROR_INTERNET_INVALID_URL;
        return result;
    }
    if (abort && abort->load()) {
        result.error = ERROR_INTERNET_OPERATION_CANCELLED;
        return result;
    }
    const CurlLibrary* library = CurlLibrary::Get();
    CURL* easy = library ? library->easy_init() : nullptr;
    if (!easy) {
        result.error = ERROR_INTERNET_INTERNAL_ERROR;
        return result;
    }
    const CurlLibrary& curl = *library;
    curl_slist* headers = ApplyRequest(curl, easy, request, static_cast<long>(options.connectTimeout.count()),
                                       static_cast<long>(options.totalTimeout.count()));
    FetchSink sink;
    sink.limit = options.maxBody;
    sink.abort = abort;
    // An announced length past the limit ends the transfer before its body is read.
    curl.easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBody));
    curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CollectAnswer);
    curl.easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    curl.easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnFetchProgress);
    curl.easy_setopt(easy, CURLOPT_XFERINFODATA, &sink);

    const CURLcode code = curl.easy_perform(easy);
    curl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status);
    curl_off_t length = -1;
    if (curl.easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        result.contentLength = static_cast<std::uint64_t>(length);
    result.bodyTooLarge = sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED;
    result.error = result.bodyTooLarge ? ERROR_INTERNET_CONNECTION_ABORTED : ErrorOf(curl, easy, code);
    if (result.error == 0) result.body = std::move(sink.body);
    curl.slist_free_all(headers);
    curl.easy_cleanup(easy);
    return result;
}

namespace {

// A character of a text as the user can read it in a message.
std::string Shown(char c) {
    if (c == ' ') return "a blank";
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
        return std::string("the byte ") + hex;
    }
    return std::string("\"") + c + "\"";
}

// Splits the text as ParseHostAndPort does; the reason it is refused, or empty.
std::string SplitHostAndPort(const std::string& text, bool secure, std::string& host, unsigned& port) {
    if (text.empty()) return "it is empty";
    std::string name;
    std::string portText;
    bool hasPort = false;
    if (text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) return "the address in brackets has no closing \"]\"";
        name = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return "only \":\" and a port may follow the address in brackets";
            portText = rest.substr(1);
            hasPort = true;
        }
        if (name.empty()) return "the brackets hold no address";
        for (char c : name)
            if (!IsAddressCharacter(c)) return Shown(c) + " has no place in an address";
    } else {
        const size_t colon = text.find(':');
        name = text.substr(0, colon);
        if (colon != std::string::npos) {
            portText = text.substr(colon + 1);
            hasPort = true;
        }
        if (name.empty()) return "it names no host before the port";
        for (char c : name)
            if (!IsHostCharacter(c)) return Shown(c) + " has no place in a host name";
        // Each dot-separated part of a name: not empty, at most 63
        // characters, neither starting nor ending with a hyphen.
        std::size_t begin = 0;
        while (begin <= name.size()) {
            std::size_t dot = name.find('.', begin);
            if (dot == std::string::npos) dot = name.size();
            const std::string label = name.substr(begin, dot - begin);
            // A name may end with the root's dot ("example.org.").
            if (label.empty() && !(dot == name.size() && begin > 0)) return "a part of the host name is empty";
            if (label.size() > 63) return "a part of the host name is longer than 63 characters";
            if (!label.empty() && (label.front() == '-' || label.back() == '-'))
                return "a part of the host name starts or ends with \"-\"";
            begin = dot + 1;
        }
        if (name.size() > 253) return "the host name is longer than 253 characters";
    }
    unsigned value = secure ? 443 : 80;
    if (hasPort && !ParsePort(portText, value)) return "its port \"" + portText + "\" is no number from 1 to 65535";
    host = name;
    port = value;
    return {};
}

}  // namespace

bool ParseHostAndPort(const std::string& text, bool secure, std::string& host, unsigned& port) {
    return SplitHostAndPort(text, secure, host, port).empty();
}

std::string HostAndPortRefusal(const std::string& text) {
    std::string host;
    unsigned port = 0;
    return SplitHostAndPort(text, false, host, port);
}

}  // namespace platform
