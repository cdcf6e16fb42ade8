/*
 * Fetches the whole answer with one blocking GET and then serves it from memory in slices.
 * SendRequest settles the server through Connect, drops the former answer, builds the headers and
 * stores the result in m_Answer. GetContentLength and Read use that result only while
 * m_bHasRequest is set; a failed fetch leaves the flag false, so the length is 0 and Read gives
 * null.
 */
#include "Project/atmosphere/HttpReader.h"

#include <algorithm>
#include <cstring>

CHttpReader::CHttpReader(const std::string& host, const std::string& agent) : m_strHost(host), m_strAgent(agent) {
    m_Options.maxBody = kMaxBody;
}

bool CHttpReader::Connect(const std::string& hostOverride) {
    // The first server that parses stays for the life of the reader; a later override is ignored,
    // so it has to come before SendRequest, which connects without one.
    if (m_bConnected) return true;
    std::string chosen = !hostOverride.empty() ? hostOverride : m_strHost;
    if (chosen.empty()) chosen = "localhost";
    m_bConnected = platform::ParseHostAndPort(chosen, false, m_strServer, m_nPort);
    return m_bConnected;
}

bool CHttpReader::SendRequest() {
    if (!Connect(std::string())) {
        m_nLastError = platform::ERROR_INTERNET_INVALID_URL;
        return false;
    }
    m_bHasRequest = false;
    m_Answer = platform::HttpFetchResult();
    m_nReadPosition = 0;

    platform::HttpRequest request;
    request.verb = "GET";
    request.host = m_strServer;
    request.port = m_nPort;
    request.object = "/1.0/getcurrent";
    request.userAgent = m_strAgent;
    request.headers.push_back("Accept: */*");
    // The extra headers are lines of "Name:value".
    std::size_t start = 0;
    while (start < m_strExtraHeaders.size()) {
        std::size_t end = m_strExtraHeaders.find('\n', start);
        if (end == std::string::npos) end = m_strExtraHeaders.size();
        std::string line = m_strExtraHeaders.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) request.headers.push_back(line);
        // Steps over the newline; after the last line start lies past the size and the loop ends.
        start = end + 1;
    }

    m_Answer = platform::HttpFetch(request, m_Options, &m_bAbort);
    m_nLastError = m_Answer.error;
    m_bBodyTooLarge = m_Answer.bodyTooLarge;
    if (m_Answer.error != 0) {
        m_Answer.body.clear();
        return false;
    }
    // A body that ends before its announced length is no answer.
    if (m_Answer.contentLength && *m_Answer.contentLength != m_Answer.body.size()) {
        m_nLastError = platform::ERROR_INTERNET_CONNECTION_ABORTED;
        m_Answer.body.clear();
        return false;
    }
    m_bHasRequest = true;
    return true;
}

int CHttpReader::GetContentLength() const {
    if (!m_bHasRequest) return 0;
    const std::uint64_t length = m_Answer.contentLength ? *m_Answer.contentLength : m_Answer.body.size();
    return length > kMaxBody ? 0 : static_cast<int>(length);
}

const char* CHttpReader::Read(char* buffer, int n) {
    if (n <= 0 || !m_bHasRequest || !buffer) return nullptr;
    const std::size_t available = m_Answer.body.size() - std::min(m_nReadPosition, m_Answer.body.size());
    // With a 10-byte body and n = 4, three calls copy 4, 4 and 2 bytes; the third returns null
    // although buffer holds those 2 bytes and a NUL.
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), available);
    if (count > 0) std::memcpy(buffer, m_Answer.body.data() + m_nReadPosition, count);
    m_nReadPosition += count;
    buffer[count] = '\0';
    return count == static_cast<std::size_t>(n) ? buffer : nullptr;
}
