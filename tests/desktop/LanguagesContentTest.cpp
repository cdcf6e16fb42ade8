// The languages document that both programs carry.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "desktop/Localization.h"
#include "desktop/Text.h"
#include "platform/Resources.h"
#include "tests/support/TestSupport.h"

namespace {

// A path into the source tree, so these tests read the document there, while a table made for
// resource 104 reads the copy built into the program.
const std::string kFile = std::string(ORBISLE_SOURCE_DIR) + "/content/Languages.xml";
const std::vector<std::string> kLanguages = {"ru", "en", "de", "fr"};

// The printf conversions of a text, in order ("%.1i", "%%").
std::vector<std::string> Conversions(const std::string& text) {
    std::vector<std::string> out;
    // i is moved past each conversion taken, so "%%" counts once: the search for its end starts
    // behind the first sign and stops at the second. "%.1i%%" gives "%.1i" and "%%".
    for (size_t i = text.find('%'); i != std::string::npos; i = text.find('%', i)) {
        size_t end = text.find_first_not_of("-+ #0123456789.*hlLqjzt", i + 1);
        // A text may end inside a conversion. With "50%" nothing follows position 2, so end
        // becomes 2 and "%" is taken; were it left at npos, end + 1 would wrap to 0 and the loop
        // would start over.
        if (end == std::string::npos) end = text.size() - 1;
        out.push_back(text.substr(i, end - i + 1));
        i = end + 1;
    }
    return out;
}

class LanguagesContent : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Document.load_file(kFile.c_str())) << kFile;
    }
    pugi::xml_node Block(const char* tag) {
        // pugixml gives a null node when nothing matches, and asking a null node for a child is
        // allowed, so a missing Root or block shows up as a null result that the caller has to
        // test.
        return m_Document.child("Root").find_child_by_attribute("TextBlock", "Tag", tag);
    }
    pugi::xml_document m_Document;
};

TEST_F(LanguagesContent, BuiltInCopyIsTheFile) {
    const std::string file = testing_support::ReadFile(kFile);
    auto data = platform::FindResourceData(104);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(data.data()), data.size()), file);
    // UTF-8 with a byte-order mark, closed by a line break that the reader drops.
    EXPECT_EQ(file.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(file.back(), '\n');
}

TEST_F(LanguagesContent, FourLanguages) {
    struct Language {
        const char* tag;
        const char* codepage;
        const char* name;
    } expected[] = {{"ru", "1251", "Русский"}, {"en", "1252", "English"}, {"de", "1252", "Deutsch"},
                    {"fr", "1252", "Français"}};
    std::vector<pugi::xml_node> languages;
    for (auto language : m_Document.child("Root").child("Languages").children("Language"))
        languages.push_back(language);
    // Fatal, because the loop below reads four elements. The nodes were collected in document
    // order, so the order of the languages is fixed here too.
    ASSERT_EQ(languages.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(languages[i].attribute("Tag").value(), expected[i].tag);
        EXPECT_STREQ(languages[i].attribute("Codepage").value(), expected[i].codepage);
        EXPECT_STREQ(languages[i].attribute("Name").value(), expected[i].name);
    }
}

// Every Var: one String per language, English equal to the key, every
// translation non-empty with the key's printf conversions (a caller may format
// the English text and its translation alike); the block closes with an empty Var.
TEST_F(LanguagesContent, EveryVarIsComplete) {
    for (const char* tag : {"Screensaver Settings Dialog", "Screensaver"}) {
        SCOPED_TRACE(tag);
        pugi::xml_node block = Block(tag);
        ASSERT_TRUE(block);
        std::set<std::string> keys;
        pugi::xml_node last;
        for (auto var : block.children("Var")) {
            const std::string key = var.attribute("Tag").value();
            SCOPED_TRACE(key);
            // The empty key goes through the set as well, so a block can hold just one closing
            // Var.
            EXPECT_TRUE(keys.insert(key).second) << "key twice";
            std::map<std::string, std::string> texts;
            for (auto string : var.children("String")) {
                // emplace refuses a key it already holds, so a second String for a language fails
                // here instead of replacing the first.
                EXPECT_TRUE(texts.emplace(string.attribute("Lang").value(), string.attribute("Text").value()).second);
            }
            // Four texts, together with the check below that each of the four languages is
            // present, leave no room for a fifth language.
            ASSERT_EQ(texts.size(), kLanguages.size());
            for (const auto& language : kLanguages) {
                ASSERT_TRUE(texts.count(language)) << language;
                if (key.empty()) {
                    EXPECT_EQ(texts[language], "");
                    continue;
                }
                EXPECT_FALSE(texts[language].empty()) << language;
                // The lists are compared in order, as the arguments of a printf call are matched
                // by position.
                EXPECT_EQ(Conversions(texts[language]), Conversions(key)) << language;
            }
            if (!key.empty()) {
                EXPECT_EQ(texts["en"], key);
            }
            last = var;
        }
        ASSERT_TRUE(last);
        EXPECT_STREQ(last.attribute("Tag").value(), "");
    }
}

// The texts the programs show through the table, each in every language.
TEST_F(LanguagesContent, HoldsTheProgramsTexts) {
    const std::map<std::wstring, std::vector<std::wstring>> texts = {
        {L"Screensaver Settings Dialog",
         {L"Error!",
          L"Error writing to the system registry. Please NOTE: You need to have sufficient administrative "
          L"rights to run this program successfully."}},
        {L"Screensaver",
         {L"Loading... %.1i%%", L"Loading...", L"Start", L"Stop", L"Restart", L"Enable music", L"Settings...",
          L"Run at startup", L"Exit", L"Wallpaper has been stopped.", L"Interactive mode", L"- Mute",
          L"- Open settings", L"Error!", L"Can't find the resource file! Please reinstall screensaver.",
          L"Could not initialize wallpaper mode. Please write us at ", L"This screensaver will now exit.",
          L"Error", L"Send Error Report", L"Don't send",
          L"This 3D screensaver has encountered a problem\nand needs to close. We are sorry for the "
          L"inconvenience.",
          L"We have created an error report that you can send to us.\nWe will treat this report as "
          L"confidencial and anonymous.\nPlease tell Kestrune about this problem."}},
    };
    auto* table = new CLocalization("", 104);
    for (const auto& [block, keys] : texts) {
        // The block stays selected while the languages change below, so it is set once for all its
        // keys.
        ASSERT_TRUE(table->SetTextBlock(block));
        for (const auto& key : keys) {
            for (const auto& language : kLanguages) {
                ASSERT_TRUE(table->SetLanguage(Utf8ToWide(language)));
                std::wstring out;
                // A key that has no String in the language still counts as found, with an empty
                // text, so both are asked.
                EXPECT_TRUE(table->Lookup(key, out) && !out.empty())
                    << WideToUtf8(block) << ": " << WideToUtf8(key) << " (" << language << ")";
            }
        }
    }
    ASSERT_TRUE(table->SetLanguage(L"de"));
    ASSERT_TRUE(table->SetTextBlock(L"Screensaver"));
    // The loop above would also pass if German gave the English text for every key; one exact
    // German text rules that out.
    EXPECT_EQ(table->Translate(L"Settings..."), L"Einstellungen...");
    delete table;
}

}  // namespace
