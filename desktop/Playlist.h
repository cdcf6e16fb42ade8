// The user's music list: file paths in play order, kept in the settings as the
// playlist text (every path followed by a line feed) and read from .m3u
// playlist files. Edited by the settings program, played by the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Playlist {
public:
    // Longest line read from a text or a playlist file; a longer line ends
    // the reading.
    static constexpr std::size_t kMaxLineLength = 2022;

    // Appends the path, or with shuffle on inserts it into a random one of
    // the count + 1 gaps.
    void Add(std::wstring path);
    // Adds the paths as Add would one by one, in time linear in the count:
    // with shuffle on the new paths come in a random order, spread at random
    // among those already there, which keep their order.
    void AddAll(std::vector<std::wstring> paths);
    std::uint32_t GetCount() const { return static_cast<std::uint32_t>(m_Paths.size()); }
    // The path at that index; empty when there is none.
    std::wstring GetItem(std::uint32_t index) const;
    // Removes the path at that index, keeping the order of the others.
    void RemoveAt(std::uint32_t index);

    // Adds the paths of a text of lines: empty lines and lines starting with
    // "#" are skipped; a line names folder + line when that exists, else the
    // line itself when that exists, else nothing. The list is not cleared.
    // True when the list holds any path afterwards.
    bool LoadFromText(const std::wstring& folder, const std::wstring& text);
    // Reads a playlist file (UTF-8; a line that is not UTF-8 is taken byte
    // for byte) and adds its paths, relative ones from the file's folder. A
    // file that cannot be read adds nothing.
    bool LoadFromFile(const std::wstring& path);
    // Writes every path and a CR LF, as UTF-8, replacing the file in one step:
    // a failed write leaves the old file whole. False, with a log line, on
    // failure.
    bool SaveToFile(const std::wstring& path) const;
    // Appends every path followed by a line feed; returns the count.
    int ToText(std::wstring& out) const;

    bool m_bShuffle = false;
    std::vector<std::wstring> m_Paths;
};
