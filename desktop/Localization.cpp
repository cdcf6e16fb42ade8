/*
 * Loads the languages document and answers text lookups from it. Load fills the lists of languages
 * and text blocks; SetLanguage and SetTextBlock pick the current one of each, and Lookup,
 * Translate and TranslateDialog read only through these two, so both must be chosen before texts
 * are asked for. The nodes are handles into the parsed documents, which the object therefore
 * keeps. One process-wide pointer names the current table. Two free functions at the end convert
 * text between code pages and UTF-8 within fixed limits.
 */
#include "desktop/Localization.h"

#include <climits>
#include <filesystem>
#include <span>

#include "desktop/Text.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "platform/Resources.h"

namespace {

// Window texts are read up to this many characters.
constexpr size_t kMaxWindowText = 1022;
constexpr size_t kAnsiMaxUnits = 1000;
constexpr size_t kAnsiMaxBytes = 1000;
constexpr size_t kCodepageMaxChars = 255;
constexpr size_t kCodepageMaxBytes = 1022;

CLocalization* g_pInstance = nullptr;

// Deletes the last table when the process ends.
struct InstanceOwner {
    ~InstanceOwner() {
        delete g_pInstance;
        g_pInstance = nullptr;
    }
} g_InstanceOwner;

// A missing attribute or a null node reads as an empty text, so callers need no check of their
// own.
std::wstring Attribute(const pugi::xml_node& node, const char* name) {
    return Utf8ToWide(node.attribute(name).value());
}

// Writes to out only on a match, which is what keeps the current language or block when a tag is
// unknown.
bool Find(const std::vector<pugi::xml_node>& nodes, const std::wstring& tag, pugi::xml_node& out) {
    for (const auto& node : nodes) {
        if (Attribute(node, "Tag") == tag) {
            out = node;
            return true;
        }
    }
    return false;
}

// Counts as UTF-16 would: a character such as U+1F600 takes a surrogate pair, so 2.
size_t Utf16Units(wchar_t c) { return static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1; }

}  // namespace

CLocalization::CLocalization(const std::string& fileName, int resourceId) {
    CLocalization* previous = g_pInstance;
    // Set before the old table is deleted: its destructor clears the pointer only while it still
    // names that table, so the new one stays registered.
    g_pInstance = this;
    delete previous;
    // After a failed load the object stays in place without languages or blocks, and lookups hand
    // back their keys.
    Load(fileName, resourceId);
    if (!SetLanguage(L"en") && !m_Languages.empty()) m_CurrentLanguage = m_Languages.front();
}

CLocalization::~CLocalization() {
    if (g_pInstance == this) g_pInstance = nullptr;
}

CLocalization* CLocalization::GetInstance() { return g_pInstance; }

bool CLocalization::Load(const std::string& fileName, int resourceId) {
    namespace fs = std::filesystem;
    // Everything is read into locals and reaches the members only after the last check, so a
    // failed load leaves the former table as it was.
    auto document = std::make_shared<pugi::xml_document>();
    bool parsed = false;
    try {
        if (!fileName.empty()) {
            fs::path file(fileName);
            if (file.is_relative()) file = platform::DataDir() / file;
            // With an error code the check answers false for an unreachable path and does not
            // throw.
            std::error_code ec;
            if (fs::is_regular_file(file, ec)) parsed = static_cast<bool>(document->load_file(file.c_str()));
        }
        if (!parsed) {
            // A file that is missing or does not parse: the built-in copy.
            std::span<const unsigned char> data = platform::FindResourceData(resourceId);
            if (data.empty()) return false;
            // The built-in document ends with a line break, which is not parsed.
            if (data.back() == '\n') data = data.first(data.size() - 1);
            document->reset();
            parsed = static_cast<bool>(document->load_buffer(data.data(), data.size()));
        }
    } catch (...) {
        return false;
    }
    if (!parsed) return false;

    pugi::xml_node root = document->child("Root");
    if (!root) return false;
    std::vector<pugi::xml_node> languages;
    for (pugi::xml_node language : root.child("Languages").children("Language")) languages.push_back(language);
    if (languages.empty()) return false;
    std::vector<pugi::xml_node> blocks;
    for (pugi::xml_node block : root.children("TextBlock")) blocks.push_back(block);

    m_Languages = std::move(languages);
    m_TextBlocks = std::move(blocks);
    // A successful load also resets both choices to the first entries, so a caller that loads
    // again must select its language and block again.
    m_CurrentLanguage = m_Languages.front();
    m_CurrentTextBlock = m_TextBlocks.empty() ? pugi::xml_node() : m_TextBlocks.front();
    // The nodes point into this document and would dangle without it. Documents of earlier loads
    // are kept too.
    m_Documents.push_back(std::move(document));
    return true;
}

bool CLocalization::SetLanguage(const std::wstring& tag) { return Find(m_Languages, tag, m_CurrentLanguage); }

bool CLocalization::SetTextBlock(const std::wstring& tag) { return Find(m_TextBlocks, tag, m_CurrentTextBlock); }

bool CLocalization::Lookup(const std::wstring& key, std::wstring& out) const {
    // Set first, so that each way out with false leaves the key in out.
    out = key;
    if (!m_CurrentTextBlock) return false;
    try {
        pugi::xml_node match;
        for (pugi::xml_node var : m_CurrentTextBlock.children("Var")) {
            if (Attribute(var, "Tag") == key) {
                match = var;
                break;
            }
        }
        if (!match) return false;
        // Of several Strings of one language the last counts.
        const std::wstring language = GetLanguageTag();
        pugi::xml_node text;
        for (pugi::xml_node string : match.children("String")) {
            if (Attribute(string, "Lang") == language) text = string;
        }
        out = text ? Attribute(text, "Text") : std::wstring();
        return true;
    } catch (...) {
        out = key;
        return false;
    }
}

std::wstring CLocalization::Translate(const std::wstring& key) const {
    std::wstring out;
    Lookup(key, out);
    return out;
}

void CLocalization::TranslateDialog(platform::TextWindow* window) const {
    if (!window) return;
    auto translate = [this](platform::TextWindow& target) {
        std::wstring text = target.GetText();
        if (text.size() > kMaxWindowText) text.resize(kMaxWindowText);
        std::wstring translated;
        // The window's present text is the key. Once translated it usually is no key any more, so
        // a second pass in another language finds nothing to replace.
        if (Lookup(text, translated)) target.SetText(translated);
    };
    translate(*window);
    for (platform::TextWindow* child = window->GetTopChild(); child; child = child->GetNextSibling())
        translate(*child);
}

std::wstring CLocalization::GetLanguageTag() const { return Attribute(m_CurrentLanguage, "Tag"); }

std::wstring CLocalization::GetLanguageName() const { return Attribute(m_CurrentLanguage, "Name"); }

int CLocalization::GetCodepage() const {
    const char* text = m_CurrentLanguage.attribute("Codepage").value();
    long long value = 0;
    // Also catches an absent attribute, whose text is empty. Reading stops at the first other
    // character: "1252x" gives 1252.
    if (*text < '0' || *text > '9') return 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Checked after each digit, so the sum cannot overflow however long the number is.
        if (value > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(value);
}

std::string AnsiToUtf8(const char* text) {
    if (!text) return {};
    std::wstring wide = platform::DecodeCodePage(text, platform::kSystemCodePage).value_or(std::wstring());
    // Counts whole characters: with 999 units taken, one that needs two is left out and not split.
    size_t units = 0, count = 0;
    while (count < wide.size() && units + Utf16Units(wide[count]) <= kAnsiMaxUnits) units += Utf16Units(wide[count++]);
    wide.resize(count);
    std::string out;
    // Encoded one by one, so the byte limit also falls between characters: at 999 bytes a two-byte
    // character ends the text.
    for (wchar_t c : wide) {
        std::string encoded = WideToUtf8(std::wstring(1, c));
        if (out.size() + encoded.size() > kAnsiMaxBytes) break;
        out += encoded;
    }
    return out;
}

std::string Utf8ToCodepage(const char* text, int codePage) {
    if (!text) return {};
    std::wstring wide = Utf8ToWide(text);
    if (wide.size() > kCodepageMaxChars) wide.resize(kCodepageMaxChars);
    std::string out;
    for (wchar_t c : wide) {
        auto encoded = platform::EncodeCodePage(std::wstring_view(&c, 1), codePage);
        // One character that gives no encoding at all empties the whole result, not just its own
        // place.
        if (!encoded) return {};
        if (out.size() + encoded->size() > kCodepageMaxBytes) break;
        out += *encoded;
    }
    return out;
}
