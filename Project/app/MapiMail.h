// The error report as an e-mail handed to the user's mail composer
// (xdg-email), where the user reads, edits and sends it. Nothing is sent
// without the user.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

class MapiMail {
public:
    enum Error { kNoError = 0, kComposerMissing = 1, kOutOfMemory = 3 };

    // Finds the composer in PATH (kComposerMissing when it is not there).
    MapiMail();
    // Adds a "To" address; an address that the composer would read as an
    // option is refused.
    void AddRecipient(const std::string& address);
    void SetSubject(const std::string& subject);
    // Keeps the end of a body too long for the composer's command line.
    void SetBody(const std::string& body);
    // Opens the composer with the message and waits for it; true when it took
    // the message. False at once when the composer is missing.
    bool Send();

    int GetError() const { return m_nError; }
    // The composer's arguments for the message built so far.
    std::vector<std::string> Arguments() const;

private:
    int m_nError = kNoError;
    std::filesystem::path m_Composer;
    std::string m_strSubject;
    std::string m_strBody;
    std::vector<std::string> m_Recipients;
};

// The composer percent-encodes the body into one argument of the mail
// program, up to three bytes for every byte, and one argument may hold 128 KiB.
inline constexpr std::size_t kMaxMailBodyBytes = 128 * 1024 / 3 - 1024;

// The body itself when it fits into maxBytes; otherwise a first line that
// says it was shortened, followed by the body's end from a line start.
std::string ShortenMailBody(const std::string& body, std::size_t maxBytes = kMaxMailBodyBytes);

// The first executable file of that name in the folders of $PATH; empty when none.
std::filesystem::path FindProgramInPath(const std::string& name);
