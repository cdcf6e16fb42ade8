/*
 * Hands a message to the xdg-email program as command-line arguments. The constructor looks the
 * program up in PATH, the setters store the parts, and Send builds the arguments from whatever is
 * stored at that moment, so the setters have to run first.
 */
#include "Project/app/MapiMail.h"

#include <unistd.h>

#include <cstdlib>
#include <new>

#include "desktop/Text.h"
#include "platform/Process.h"

std::filesystem::path FindProgramInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    const std::string folders = path;
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        // Steps past the colon; after the last entry, end is folders.size(), so start exceeds it
        // and the loop ends.
        start = end + 1;
        // An empty entry would mean the working folder: not a place to run mail programs from.
        if (folder.empty() || folder[0] != '/') continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

std::string ShortenMailBody(const std::string& body, std::size_t maxBytes) {
    if (body.size() <= maxBytes) return body;
    const std::string notice = "(The log was shortened for the mail: only its end follows.)\n";
    // With the default limit of 42666 bytes and the 60-byte notice, a body of 50000 bytes keeps at
    // most its last 42606, so from is 7394. A limit no larger than the notice leaves the notice
    // alone.
    const std::size_t room = maxBytes > notice.size() ? maxBytes - notice.size() : 0;
    std::size_t from = body.size() - room;
    // Start at a line's beginning; without one, at least at a whole character.
    const std::size_t lineStart = body.find('\n', from > 0 ? from - 1 : 0);
    // The search began one byte early, so a cut already at a line start stays there. A newline
    // that is the body's last byte doesn't count, as nothing would follow it.
    if (lineStart != std::string::npos && lineStart + 1 < body.size()) {
        from = lineStart + 1;
    } else {
        while (from < body.size() && (static_cast<unsigned char>(body[from]) & 0xC0) == 0x80) ++from;
    }
    return notice + body.substr(from);
}

MapiMail::MapiMail() {
    m_Composer = FindProgramInPath("xdg-email");
    if (m_Composer.empty()) m_nError = kComposerMissing;
}

void MapiMail::AddRecipient(const std::string& address) {
    if (address.empty() || address[0] == '-') return;
    try {
        m_Recipients.push_back(address);
    } catch (const std::bad_alloc&) {
        m_nError = kOutOfMemory;
    }
}

void MapiMail::SetSubject(const std::string& subject) { m_strSubject = subject; }

void MapiMail::SetBody(const std::string& body) { m_strBody = ShortenMailBody(body); }

std::vector<std::string> MapiMail::Arguments() const {
    std::vector<std::string> arguments = {"--utf8", "--subject", m_strSubject, "--body", m_strBody};
    // Recipients go last, as plain operands after the options.
    arguments.insert(arguments.end(), m_Recipients.begin(), m_Recipients.end());
    return arguments;
}

bool MapiMail::Send() {
    if (m_nError == kComposerMissing) return false;
    const int pid = platform::StartProcess(m_Composer, Arguments());
    // Success needs both a started process and its exit code 0.
    return pid > 0 && platform::WaitProcess(pid) == 0;
}
