// The music list: any bytes as a playlist file and as the stored text are
// read without harm, and a list read from them, written as text or saved to a
// file and read back, comes back the same; shuffled, it holds the same paths.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/Playlist.h"
#include "platform/Utf8.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using fuzz::Check;

// A folder with the files the inputs name: "a", "b.mp3" and "c d.ogg".
const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        const auto path = std::filesystem::temp_directory_path() / ("orbisle-playlist-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        for (const char* name : {"a", "b.mp3", "c d.ogg"})
            if (std::FILE* f = std::fopen((path / name).c_str(), "w")) std::fclose(f);
        return path;
    }();
    return folder;
}

// What a list reads back as: its paths up to the first one too long to be a
// line of the text.
std::vector<std::wstring> Readable(const std::vector<std::wstring>& paths) {
    std::vector<std::wstring> out;
    for (const std::wstring& path : paths) {
        if (path.size() > Playlist::kMaxLineLength) break;
        out.push_back(path);
    }
    return out;
}

void RoundTrips(const Playlist& list) {
    std::wstring text;
    Check(list.ToText(text) == static_cast<int>(list.GetCount()), "ToText counts every path");
    Playlist again;
    again.LoadFromText(L"", text);
    Check(again.m_Paths == Readable(list.m_Paths), "the text form reads back the same list");

    const std::filesystem::path saved = Folder() / "saved.m3u";
    if (!list.SaveToFile(platform::DecodeUtf8(saved.string()))) return;
    Playlist reloaded;
    reloaded.LoadFromFile(platform::DecodeUtf8(saved.string()));
    Check(reloaded.m_Paths == Readable(list.m_Paths), "a saved list reads back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::wstring folder = platform::DecodeUtf8(Folder().string()) + L"/";

    // As a playlist file in the folder.
    const std::filesystem::path file = Folder() / "input.m3u";
    if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    Playlist fromFile;
    fromFile.LoadFromFile(platform::DecodeUtf8(file.string()));
    for (const std::wstring& path : fromFile.m_Paths)
        Check(path.find(L'\0') == std::wstring::npos && path.find(L'\n') == std::wstring::npos, "a path is one line");
    RoundTrips(fromFile);

    // As the stored text: each byte one character, and as UTF-8 where it is.
    std::wstring text;
    for (const char c : bytes) text.push_back(static_cast<unsigned char>(c));
    Playlist fromText;
    fromText.LoadFromText(folder, text);
    RoundTrips(fromText);

    // Shuffled, over a list already there: the same paths, the old ones in
    // their order.
    Playlist shuffled;
    shuffled.m_Paths = {L"old 1", L"old 2"};
    shuffled.m_bShuffle = true;
    shuffled.LoadFromText(folder, text);
    std::vector<std::wstring> old, added;
    for (const std::wstring& path : shuffled.m_Paths) (path.starts_with(L"old ") ? old : added).push_back(path);
    Check(old == std::vector<std::wstring>{L"old 1", L"old 2"}, "the paths already there keep their order");
    std::vector<std::wstring> expected = fromText.m_Paths;
    std::sort(added.begin(), added.end());
    std::sort(expected.begin(), expected.end());
    Check(added == expected, "a shuffled list holds every path read, once");
    std::wstring decoded;
    if (platform::TryDecodeUtf8(bytes, decoded)) {
        Playlist fromUtf8;
        fromUtf8.LoadFromText(folder, decoded);
        RoundTrips(fromUtf8);
    }
    return 0;
}
