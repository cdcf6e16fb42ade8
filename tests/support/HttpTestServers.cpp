/*
 * Gives HTTP and HTTPS tests local servers to talk to, plus the request parsing behind them. The
 * plain server runs Serve on its own thread: bytes read from a socket collect in that client's
 * buffer, TakeRequest cuts complete requests off its front, and the results go into a list that
 * the test thread reads under a mutex. The TLS server is a child openssl process joined by two
 * pipes; a reader thread gathers what it prints, and the constructor learns the port from that
 * text. Certificates have to be made before such a server starts. Each destructor ends its thread
 * before closing the descriptor that thread reads.
 */
#include "tests/support/HttpTestServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

extern char** environ;

namespace testing_support {
namespace {

using namespace std::chrono_literals;

// One complete request at the start of buffer, removed from it; false while
// more bytes are needed.
bool TakeRequest(std::string& buffer, ReceivedRequest& request) {
    // The header block ends at the first empty line. In "GET / HTTP/1.1\r\nHost: a\r\n\r\n"
    // lineEnd is 14 and end is 23, so headerText takes 9 bytes from offset 16, "Host: a\r\n",
    // keeping its own line break, which Header relies on to split lines.
    const size_t end = buffer.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const size_t lineEnd = buffer.find("\r\n");
    request.requestLine = buffer.substr(0, lineEnd);
    request.headerText = buffer.substr(lineEnd + 2, end + 2 - (lineEnd + 2));
    // Header searches the headerText just stored, so that field must be set first. Without a
    // Content-Length the body counts as empty.
    const std::string length = request.Header("Content-Length");
    const size_t bodySize = length.empty() ? 0 : std::stoul(length);
    // The line and header fields are already overwritten here although the body is incomplete, so
    // request has meaning only after a true return. The buffer stays whole and is parsed again
    // when more bytes arrive.
    if (buffer.size() < end + 4 + bodySize) return false;
    request.body = buffer.substr(end + 4, bodySize);
    // Bytes after the body belong to the next request on the same connection and stay in the
    // buffer.
    buffer.erase(0, end + 4 + bodySize);
    return true;
}

}  // namespace

std::string ReceivedRequest::Header(const std::string& name) const {
    size_t start = 0;
    while (start < headerText.size()) {
        const size_t end = headerText.find("\r\n", start);
        const std::string line = headerText.substr(start, end - start);
        const size_t colon = line.find(':');
        // Requiring the colon right at the name's length rules out prefixes: "Content" does not
        // match "Content-Length: 5". Case is ignored, as HTTP header names are case-insensitive.
        if (colon == name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
            size_t value = colon + 1;
            while (value < line.size() && line[value] == ' ') ++value;
            return line.substr(value);
        }
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return {};
}

// Splits on '&' and then on the first '=' of each piece, without percent-decoding. "/p?a=1&&b"
// gives ("a","1"), ("",""), ("b",""), and "a=b=c" gives the value "b=c".
std::vector<std::pair<std::string, std::string>> QueryPairs(const std::string& object) {
    std::vector<std::pair<std::string, std::string>> pairs;
    const size_t question = object.find('?');
    if (question == std::string::npos) return pairs;
    size_t start = question + 1;
    // The comparison includes size(), so an empty last piece still counts: "/p?" yields one pair
    // of empty strings, while a path without '?' yields none.
    while (start <= object.size()) {
        size_t end = object.find('&', start);
        if (end == std::string::npos) end = object.size();
        const std::string pair = object.substr(start, end - start);
        const size_t equals = pair.find('=');
        pairs.emplace_back(pair.substr(0, equals), equals == std::string::npos ? "" : pair.substr(equals + 1));
        start = end + 1;
    }
    return pairs;
}

std::optional<std::string> QueryValue(const std::string& object, const std::string& key) {
    for (const auto& [name, value] : QueryPairs(object))
        if (name == key) return value;
    return std::nullopt;
}

// ---- plain HTTP --------------------------------------------------------------

LoopbackHttpServer::LoopbackHttpServer(bool answer) : m_bAnswer(answer) {
    // On failure the constructor returns with Port() still 0 and no thread running; the destructor
    // copes with both. The zeroed address asks for port 0, so the system chooses a free port and
    // getsockname reads it back into the same structure.
    m_nListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (m_nListener < 0 || bind(m_nListener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(m_nListener, 16) != 0 || getsockname(m_nListener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return;
    m_nPort = ntohs(address.sin_port);
    m_Thread = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // Serve notices the flag after at most one poll timeout of about 20 ms when idle. The join
    // comes before the close so that the thread never polls a descriptor that is already closed.
    m_bStop = true;
    if (m_Thread.joinable()) m_Thread.join();
    if (m_nListener >= 0) close(m_nListener);
}

bool LoopbackHttpServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    return WaitUntil(
        [&] {
            // The lock is taken afresh for each check and not held while waiting, otherwise Serve
            // could not add the request being waited for.
            std::lock_guard<std::mutex> lock(m_Mutex);
            return m_Requests.size() >= count;
        },
        timeout);
}

void LoopbackHttpServer::SetAnswer(std::string answer) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Answer = std::move(answer);
}

std::vector<ReceivedRequest> LoopbackHttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Requests;
}

// Runs on the server thread and handles all connections in one poll loop. The clients map belongs
// to this thread alone and needs no lock; m_Requests and m_Answer are shared with the test thread
// and are touched under m_Mutex.
void LoopbackHttpServer::Serve() {
    struct Client {
        int number;
        std::string buffer;
    };
    std::map<int, Client> clients;
    while (!m_bStop) {
        // Slot 0 is the listener and the rest are clients known before this round. A connection
        // accepted below is not in the list yet, so it is first read in the next round.
        std::vector<pollfd> fds{{m_nListener, POLLIN, 0}};
        for (const auto& [fd, client] : clients) fds.push_back({fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 20) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            const int fd = accept4(m_nListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) clients[fd] = Client{++m_nConnections, {}};
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const int fd = fds[i].fd;
            Client& client = clients[fd];
            char data[4096];
            const ssize_t got = read(fd, data, sizeof data);
            // Zero bytes means the peer closed its side and a negative result is an error; both
            // drop the connection.
            bool closeIt = got <= 0;
            if (got > 0) client.buffer.append(data, static_cast<size_t>(got));
            ReceivedRequest request;
            // One read may complete several pipelined requests, or none, so the buffer is drained
            // until TakeRequest needs more bytes.
            while (!closeIt && TakeRequest(client.buffer, request)) {
                request.connection = client.number;
                const bool last = strcasecmp(request.Header("Connection").c_str(), "close") == 0;
                {
                    // Recording happens before answering, so a client that has its answer can
                    // already find the request in Requests().
                    std::lock_guard<std::mutex> lock(m_Mutex);
                    m_Requests.push_back(request);
                }
                // With answering off, the request is kept and the connection stays open even if it
                // asked for a close; an answer given through SetAnswer is not used either.
                if (!m_bAnswer) continue;
                std::optional<std::string> set;
                {
                    std::lock_guard<std::mutex> lock(m_Mutex);
                    // The answer is copied out so that the mutex is not held during send.
                    set = m_Answer;
                }
                if (set) {
                    // MSG_NOSIGNAL turns a write to a vanished client into an error return instead
                    // of a SIGPIPE that would end the test process.
                    send(fd, set->data(), set->size(), MSG_NOSIGNAL);
                    closeIt = true;
                    // Requests still waiting in this client's buffer are dropped unrecorded, as
                    // the connection closes after a set answer.
                    break;
                }
                const std::string answer = std::string("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n") +
                                           (last ? "Connection: close\r\n" : "") + "\r\n";
                if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0 || last) closeIt = true;
            }
            if (closeIt) {
                close(fd);
                clients.erase(fd);
            }
        }
    }
    for (const auto& [fd, client] : clients) close(fd);
}

// ---- certificates ------------------------------------------------------------

TestCertificates::TestCertificates(const std::filesystem::path& folder) : m_Folder(folder) {
    // The certificate is self-signed and marked as an authority, which verifiers require of an
    // issuer. -nodes leaves the key without a passphrase, so later signing does not stop to ask
    // for one.
    m_bOk = RunProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", (m_Folder / "ca.key").string(), "-out", Authority().string(), "-days",
                        "2", "-subj", "/CN=Orbisle Test Authority", "-addext", "basicConstraints=critical,CA:TRUE",
                        "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) == 0;
}

bool TestCertificates::MakeServerCertificate(const std::string& name, const std::string& hostName) {
    const std::filesystem::path request = m_Folder / (name + ".csr");
    const std::filesystem::path extensions = m_Folder / (name + ".ext");
    // The host name goes into subjectAltName, where TLS clients look for it, through an extension
    // file handed to the signing step.
    WriteFile(extensions, "subjectAltName=DNS:" + hostName + "\n");
    // The steps run in order and stop at the first failure: the signing command needs both the
    // authority and the request file.
    return m_bOk &&
           RunProgram({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", Key(name).string(), "-out", request.string(), "-subj", "/CN=" + hostName}) == 0 &&
           RunProgram({"openssl", "x509", "-req", "-in", request.string(), "-CA", Authority().string(), "-CAkey",
                       (m_Folder / "ca.key").string(), "-CAcreateserial", "-out", Certificate(name).string(), "-days",
                       "2", "-extfile", extensions.string()}) == 0;
}

// ---- TLS ---------------------------------------------------------------------

OpensslServer::OpensslServer(const std::filesystem::path& certificate, const std::filesystem::path& key) {
    // Answers written after the server has gone must not end the test program.
    signal(SIGPIPE, SIG_IGN);
    // The child reads input[0] and writes output[1]; this side keeps input[1] for Answer and
    // output[0] for Read.
    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0) return;
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return;
    }
    platform::ProcessOptions options;
    options.standardInput = input[0];
    options.standardOutput = output[1];
    options.standardError = output[1];
    // Port 0: the system picks a free one, which the server prints.
    m_nPid = StartProgram({"openssl", "s_server", "-accept", "0", "-cert", certificate.string(), "-key", key.string(),
                           "-ign_eof"},
                          options);
    // The parent's copies of the child's ends must go: while output[1] stayed open here, Read
    // would never see the end of the output and the destructor would hang in join.
    close(input[0]);
    close(output[1]);
    m_nInput = input[1];
    m_nOutput = output[0];
    if (m_nPid <= 0) {
        m_nPid = -1;
        return;
    }
    m_Reader = std::thread([this] { Read(); });
    // "ACCEPT [::]:<port>" once it listens.
    WaitUntil([this] { return Output().find("ACCEPT") != std::string::npos || m_nPid < 0; }, 20s);
    const std::string text = Output();
    const size_t accept = text.find("ACCEPT");
    if (accept == std::string::npos) return;
    const size_t lineEnd = text.find('\n', accept);
    // Searching backwards skips colons inside the address: in "ACCEPT [::]:45678\n" the last colon
    // is at 11, so the number starts at 12 and stoul stops at the line break.
    const size_t colon = text.rfind(':', lineEnd);
    if (colon != std::string::npos && colon > accept) m_nPort = static_cast<unsigned>(std::stoul(text.substr(colon + 1)));
}

OpensslServer::~OpensslServer() {
    // Only a positive pid may reach kill; 0 or -1 would signal a whole group of processes. Once
    // the child is gone its end of the output pipe closes, which ends Read and lets the join below
    // return.
    if (m_nPid > 0) {
        kill(m_nPid, SIGTERM);
        int status = 0;
        waitpid(m_nPid, &status, 0);
    }
    if (m_nInput >= 0) close(m_nInput);
    if (m_Reader.joinable()) m_Reader.join();
    if (m_nOutput >= 0) close(m_nOutput);
}

std::string OpensslServer::Output() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_strOutput;
}

// The count covers all output since the server started, so a text seen earlier counts towards
// times.
bool OpensslServer::WaitForOutput(const std::string& text, size_t times, std::chrono::milliseconds timeout) const {
    return WaitUntil([&] { return CountOf(Output(), text) >= times; }, timeout);
}

void OpensslServer::Answer(const std::string& text) {
    if (m_nInput >= 0 && write(m_nInput, text.data(), text.size()) < 0) {
        // The server has gone; the test sees it by what did not arrive.
    }
}

void OpensslServer::Read() {
    char data[4096];
    ssize_t got = 0;
    // The blocking read runs without the lock, so Output() stays usable while the server is
    // silent. End of file or an error ends the thread.
    while ((got = read(m_nOutput, data, sizeof data)) > 0) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_strOutput.append(data, static_cast<size_t>(got));
    }
}

}  // namespace testing_support
