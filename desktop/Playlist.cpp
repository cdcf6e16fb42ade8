#include "desktop/Playlist.h"

#include <fstream>
#include <iterator>
#include <utility>
#include <string_view>

#include "desktop/SystemInfo.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/Utf8.h"

namespace {

// A line of a playlist file as characters: UTF-8 where it is, else one
// character a byte.
std::wstring DecodeLine(std::string_view bytes) {
    std::wstring line;
    if (platform::TryDecodeUtf8(bytes, line)) return line;
    line.clear();
    for (const char byte : bytes) line.push_back(static_cast<unsigned char>(byte));
    return line;
}

// The folder part of a path, up to and including its last "/"; empty when it
// has none.
std::wstring FolderOf(const std::wstring& path) {
    const std::size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// A line for the log: a NUL shows as "\0".
std::string Printable(const std::wstring& line) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t nul = line.find(L'\0'); nul != std::wstring::npos; nul = line.find(L'\0', start)) {
        out += platform::EncodeUtf8(line.substr(start, nul - start)) + "\\0";
        start = nul + 1;
    }
    return out + platform::EncodeUtf8(line.substr(start));
}

}  // namespace

void Playlist::Add(std::wstring path) {
    if (!m_bShuffle) {
        m_Paths.push_back(std::move(path));
        return;
    }
    const std::size_t gap = static_cast<std::size_t>(platform::RandomBelow(m_Paths.size() + 1));
    m_Paths.insert(m_Paths.begin() + static_cast<std::ptrdiff_t>(gap), std::move(path));
}

void Playlist::AddAll(std::vector<std::wstring> paths) {
    if (!m_bShuffle) {
        m_Paths.insert(m_Paths.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
        return;
    }
    // Inserting each path into a random gap gives every order in which the
    // paths already there keep theirs the same chance; so do a random order
    // of the new paths (Fisher-Yates) and a random merge of the two lists.
    for (std::size_t i = paths.size(); i > 1; --i)
        std::swap(paths[i - 1], paths[static_cast<std::size_t>(platform::RandomBelow(i))]);
    std::vector<std::wstring> merged;
    merged.reserve(m_Paths.size() + paths.size());
    std::size_t old = 0, added = 0;
    while (old < m_Paths.size() || added < paths.size()) {
        const std::size_t oldLeft = m_Paths.size() - old, addedLeft = paths.size() - added;
        if (platform::RandomBelow(oldLeft + addedLeft) < addedLeft)
            merged.push_back(std::move(paths[added++]));
        else
            merged.push_back(std::move(m_Paths[old++]));
    }
    m_Paths = std::move(merged);
}

std::wstring Playlist::GetItem(std::uint32_t index) const {
    return index < m_Paths.size() ? m_Paths[index] : std::wstring();
}

void Playlist::RemoveAt(std::uint32_t index) {
    if (index < m_Paths.size()) m_Paths.erase(m_Paths.begin() + index);
}

bool Playlist::LoadFromText(const std::wstring& folder, const std::wstring& text) {
    std::vector<std::wstring> found;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        if (end - start > kMaxLineLength) break;
        const std::wstring line = text.substr(start, end - start);
        start = end + 1;

        if (line.empty() || line[0] == L'#') continue;
        // A NUL would hide the rest of the line from every reader after this
        // one: such a line is no path.
        if (line.find(L'\0') != std::wstring::npos) {
            platform::LogMessage("Playlist: line with a NUL character skipped: " + Printable(line));
            continue;
        }
        const std::wstring inFolder = folder + line;
        if (FileExists(inFolder.c_str()))
            found.push_back(inFolder);
        else if (FileExists(line.c_str()))
            found.push_back(line);
        else
            platform::LogMessage("Playlist: " + platform::EncodeUtf8(line) + " skipped: not found");
    }
    AddAll(std::move(found));
    return !m_Paths.empty();
}

bool Playlist::LoadFromFile(const std::wstring& path) {
    std::wstring text;
    std::ifstream file(platform::EncodeUtf8(path), std::ios::binary);
    // Lines go through a bounded buffer: at most four UTF-8 bytes a character.
    constexpr std::size_t kMaxLineBytes = kMaxLineLength * 4;
    std::string bytes;
    bytes.reserve(kMaxLineBytes + 1);
    char byte = 0;
    bool more = true;
    while (more && file) {
        bytes.clear();
        while ((more = static_cast<bool>(file.get(byte))) && byte != '\n') {
            if (bytes.size() > kMaxLineBytes) break;
            bytes.push_back(byte);
        }
        if (bytes.size() > kMaxLineBytes) break;
        if (!more && bytes.empty()) break;
        if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
        const std::wstring line = DecodeLine(bytes);
        // An over-long line ends the reading in LoadFromText, with the same limit.
        text += line;
        text += L'\n';
        if (line.size() > kMaxLineLength) break;
    }
    return LoadFromText(FolderOf(path), text);
}

bool Playlist::SaveToFile(const std::wstring& path) const {
    std::string bytes;
    for (const std::wstring& each : m_Paths) bytes += platform::EncodeUtf8(each) + "\r\n";
    const std::string error = platform::WriteFileAtomically(platform::EncodeUtf8(path), bytes, 0644);
    if (error.empty()) return true;
    platform::LogMessage("Playlist not saved: " + error);
    return false;
}

int Playlist::ToText(std::wstring& out) const {
    for (const std::wstring& each : m_Paths) {
        out += each;
        out += L'\n';
    }
    return static_cast<int>(m_Paths.size());
}
