/*
 * Loads small languages documents, from temporary files or from data registered under a number,
 * and checks how texts are found in them by block, key and language. One table exists at a time,
 * reachable through GetInstance: making a new one deletes the one before, so tests drop old
 * pointers without a delete and the fixture deletes the last. A table starts with a language and a
 * block already selected; SetLanguage and SetTextBlock change what Lookup, Translate and
 * TranslateDialog then give. The code page conversions at the end need no table.
 */
#include "desktop/Localization.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Resources.h"
#include "tests/support/TestSupport.h"

using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// The number of the built-in languages document, used where a test wants the real texts as the
// fallback.
const int kEngineResource = 104;

// Two blocks, a language without texts, a Var without a German String, a
// doubled String, a key with a line break and the closing empty Var.
const char* kDocument = R"(<?xml version="1.0" encoding="utf-8"?>
<Root>
  <Languages>
    <Language Tag="de" Codepage="1252" Name="Deutsch"/>
    <Language Tag="en" Codepage="1252x" Name="English"/>
    <Language Tag="xx" Name="Nobody"/>
    <Language Tag="de" Codepage="1" Name="Second German"/>
  </Languages>
  <TextBlock Tag="Dialog">
    <Var Tag="Only in dialog"><String Lang="en" Text="Dialog text"/><String Lang="de" Text="Dialogtext"/></Var>
  </TextBlock>
  <TextBlock Tag="Screensaver">
    <Var Tag="Exit"><String Lang="en" Text="Exit"/><String Lang="de" Text="Beenden"/></Var>
    <Var Tag="Mode:"><String Lang="en" Text="Mode:"/><String Lang="de" Text="Modus:"/></Var>
    <Var Tag="No German"><String Lang="en" Text="No German"/></Var>
    <Var Tag="Twice"><String Lang="de" Text="Erst"/><String Lang="de" Text="Zweit"/><String Lang="en" Text="Twice"/></Var>
    <Var Tag="No text"><String Lang="de"/></Var>
    <Var Tag="Two&#xa;lines"><String Lang="de" Text="Zwei&#xa;Zeilen"/></Var>
    <Var Tag="Grüße"><String Lang="de" Text="Größe"/></Var>
    <Var Tag=""><String Lang="en" Text=""/><String Lang="de" Text=""/></Var>
  </TextBlock>
</Root>
)";

// Each test starts without a table and leaves none behind.
class Localization : public ::testing::Test {
protected:
    // Deleting the table also resets GetInstance to null, and deleting null does nothing, so this
    // works whether or not a table is there.
    void SetUp() override { delete CLocalization::GetInstance(); }
    void TearDown() override { delete CLocalization::GetInstance(); }

    CLocalization* Make(const std::string& document) {
        WriteFile(m_Dir.Path() / "doc.xml", document);
        // The caller does not own the result for good: the next table made, or TearDown, deletes
        // it. A second call also writes its document over the first one's file.
        return new CLocalization((m_Dir.Path() / "doc.xml").string(), 0);
    }

    TempDir m_Dir;
};

TEST_F(Localization, TranslatesInTheCurrentBlockAndLanguage) {
    CLocalization* table = Make(kDocument);
    // English is selected after loading although German stands first in the document.
    EXPECT_EQ(table->GetLanguageTag(), L"en");
    ASSERT_TRUE(table->SetLanguage(L"de"));
    EXPECT_EQ(table->GetLanguageName(), L"Deutsch");  // the first Language of the tag
    ASSERT_TRUE(table->SetTextBlock(L"Screensaver"));

    struct Case {
        const wchar_t* key;
        const wchar_t* text;
        bool found;
    } cases[] = {
        {L"Exit", L"Beenden", true},
        {L"Only in dialog", L"Only in dialog", false},  // another block's key
        {L"exit", L"exit", false},                      // case matters
        {L"Mode", L"Mode", false},                      // so does a trailing colon
        {L"Mode:", L"Modus:", true},
        {L"No German", L"", true},                      // found, but no text in this language
        {L"No text", L"", true},
        {L"Twice", L"Zweit", true},                     // the last String of a language counts
        {L"Two\nlines", L"Zwei\nZeilen", true},
        {L"Grüße", L"Größe", true},
        {L"", L"", true},                               // the closing empty Var
        {L"%s%n", L"%s%n", false},                      // a key is never formatted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The old content shows that Lookup writes its output in both outcomes: the text when the
        // key is found, the key itself when it is not.
        std::wstring out = L"stale";
        EXPECT_EQ(table->Lookup(c.key, out), c.found);
        EXPECT_EQ(out, c.text);
        // Translate gives the text that Lookup writes and drops the result, so "No German" comes
        // back empty and not as its key.
        EXPECT_EQ(table->Translate(c.key), c.text);
    }

    EXPECT_TRUE(table->SetTextBlock(L"Dialog"));
    EXPECT_EQ(table->Translate(L"Only in dialog"), L"Dialogtext");
    // "Exit" belongs to the block just left, so it now comes back as the key. The language stays
    // German across the change of block, as the line before shows.
    EXPECT_EQ(table->Translate(L"Exit"), L"Exit");
}

TEST_F(Localization, UnknownTagsKeepTheCurrentSelection) {
    CLocalization* table = Make(kDocument);
    ASSERT_TRUE(table->SetLanguage(L"de"));
    // Tags are compared with their case, so "DE" is as unknown as "fr", which this document does
    // not list.
    EXPECT_FALSE(table->SetLanguage(L"DE"));
    EXPECT_FALSE(table->SetLanguage(L"fr"));
    EXPECT_EQ(table->GetLanguageTag(), L"de");
    // The first block is current after loading.
    EXPECT_EQ(table->Translate(L"Only in dialog"), L"Dialogtext");
    EXPECT_FALSE(table->SetTextBlock(L"screensaver"));
    EXPECT_EQ(table->Translate(L"Only in dialog"), L"Dialogtext");

    // A language without any String: every key that is found is empty.
    ASSERT_TRUE(table->SetLanguage(L"xx"));
    ASSERT_TRUE(table->SetTextBlock(L"Screensaver"));
    EXPECT_EQ(table->Translate(L"Exit"), L"");
    // An unknown key still comes back as itself here; just the keys that are found turn empty.
    EXPECT_EQ(table->Translate(L"Not a key"), L"Not a key");
}

TEST_F(Localization, LanguageFacts) {
    CLocalization* table = Make(kDocument);
    struct Case {
        const wchar_t* tag;
        const wchar_t* name;
        int codepage;
    } cases[] = {{L"de", L"Deutsch", 1252}, {L"en", L"English", 1252}, {L"xx", L"Nobody", 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(table->SetLanguage(c.tag));
        EXPECT_EQ(table->GetLanguageName(), c.name);
        EXPECT_EQ(table->GetCodepage(), c.codepage) << "1252x reads as its number, no number as 0";
    }
    // Without English the first language is current.
    CLocalization* second =
        Make(R"(<Root><Languages><Language Tag="fr" Name="Français" Codepage="abc"/><Language Tag="ru"/></Languages></Root>)");
    // Making the second table has deleted the first, so `table` must not be used from here on.
    EXPECT_EQ(second->GetLanguageTag(), L"fr");
    EXPECT_EQ(second->GetCodepage(), 0);
}

TEST_F(Localization, DocumentsThatGiveNoTable) {
    const char* documents[] = {
        "",
        "<Root><Languages><Language Tag='en'>",            // does not parse
        "<Other><Languages><Language Tag='en'/></Languages></Other>",  // no Root
        "<Root><Languages/><TextBlock Tag='A'/></Root>",    // no Language
        "<Root><Language Tag='en'/></Root>",               // Language outside Languages
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        // Neither the file nor a built-in copy under this number gives a table.
        WriteFile(m_Dir.Path() / "bad.xml", document);
        // The constructor cannot report failure: it leaves a table without languages or texts, on
        // which the calls below still work. Each pass deletes the table of the pass before.
        auto* table = new CLocalization((m_Dir.Path() / "bad.xml").string(), 9999);
        // Load takes the same arguments as the constructor and returns what the constructor
        // cannot, whether a table was had.
        EXPECT_FALSE(table->Load((m_Dir.Path() / "bad.xml").string(), 9999));
        std::wstring out;
        EXPECT_FALSE(table->Lookup(L"Exit", out));
        EXPECT_EQ(out, L"Exit");
        EXPECT_EQ(table->Translate(L""), L"");
        EXPECT_EQ(table->GetLanguageTag(), L"");
        EXPECT_EQ(table->GetCodepage(), 0);
        EXPECT_FALSE(table->SetLanguage(L"en"));
        EXPECT_FALSE(table->SetTextBlock(L"A"));
    }

    // Languages but no TextBlock: nothing is ever found.
    CLocalization* table = Make("<Root><Languages><Language Tag='en'/></Languages></Root>");
    EXPECT_EQ(table->GetLanguageTag(), L"en");
    std::wstring out;
    // Even the empty key is unknown here; in kDocument it is found because the closing Var holds
    // it.
    EXPECT_FALSE(table->Lookup(L"", out));
}

TEST_F(Localization, FileIsLookedForInTheDataFolder) {
    // Both folders get a file of the same name with different texts, so the translation tells
    // which of them was read.
    TempDir data, work;
    ScopedEnv dataDir("ORBISLE_DATA_DIR", data.Path().string());
    WriteFile(data.Path() / "Languages.xml",
              R"(<Root><Languages><Language Tag="en"/></Languages>
                 <TextBlock Tag="Screensaver"><Var Tag="Exit"><String Lang="en" Text="From the data folder"/></Var></TextBlock></Root>)");
    WriteFile(work.Path() / "Languages.xml",
              R"(<Root><Languages><Language Tag="en"/></Languages>
                 <TextBlock Tag="Screensaver"><Var Tag="Exit"><String Lang="en" Text="From the working folder"/></Var></TextBlock></Root>)");
    // The member initializer notes the current folder before it is changed below. Declared after
    // the two temporary folders, this is destroyed before them, so the process has left the work
    // folder by the time that one goes away.
    struct WorkingFolder {
        std::filesystem::path previous = std::filesystem::current_path();
        ~WorkingFolder() { std::filesystem::current_path(previous); }
    } restore;
    std::filesystem::current_path(work.Path());

    auto* table = new CLocalization("Languages.xml", kEngineResource);
    // No selection is needed: English and the first block are current, and the document has no
    // others.
    EXPECT_EQ(table->Translate(L"Exit"), L"From the data folder");

    // A file that does not parse gives way to the built-in copy, as does a missing one.
    WriteFile(data.Path() / "Languages.xml", "<Root><Languages>");
    // The old pointer can be overwritten, as the constructor has deleted that table by then.
    table = new CLocalization("Languages.xml", kEngineResource);
    ASSERT_TRUE(table->SetLanguage(L"de"));
    ASSERT_TRUE(table->SetTextBlock(L"Screensaver"));
    EXPECT_EQ(table->Translate(L"Exit"), L"Beenden");

    std::filesystem::remove(data.Path() / "Languages.xml");
    table = new CLocalization("Languages.xml", kEngineResource);
    ASSERT_TRUE(table->SetTextBlock(L"Screensaver"));
    // The English text equals the key, so this would also hold without any table; the Russian text
    // below shows that the built-in copy was loaded.
    EXPECT_EQ(table->Translate(L"Exit"), L"Exit");
    EXPECT_TRUE(table->SetLanguage(L"ru"));
    EXPECT_EQ(table->Translate(L"Exit"), L"Выход");

    // The module's form: no file name, only the built-in copy.
    table = new CLocalization("", kEngineResource);
    EXPECT_TRUE(table->SetTextBlock(L"Screensaver Settings Dialog"));
    EXPECT_TRUE(table->SetLanguage(L"fr"));
    EXPECT_EQ(table->Translate(L"Error!"), L"Erreur !");
}

TEST_F(Localization, BuiltInCopyWithAndWithoutItsClosingLineBreak) {
    // The registration is handed a pointer and a length; static strings keep those bytes valid
    // after the test has ended.
    static const std::string withBreak =
        "<Root><Languages><Language Tag='en'/></Languages><TextBlock Tag='B'>"
        "<Var Tag='k'><String Lang='en' Text='v'/></Var></TextBlock></Root>\n";
    static const std::string withoutBreak = withBreak.substr(0, withBreak.size() - 1);
    // The last byte may be dropped just when it is a line break. In the second pass it is the ">"
    // of the closing Root tag, without which the document would not parse.
    for (const std::string* data : {&withBreak, &withoutBreak}) {
        platform::RegisterResourceData(
            901, {reinterpret_cast<const unsigned char*>(data->data()), data->size()});
        auto* table = new CLocalization("", 901);
        EXPECT_EQ(table->Translate(L"k"), L"v");
    }
}

TEST_F(Localization, OneTableAtATime) {
    CLocalization* first = Make(kDocument);
    ASSERT_EQ(CLocalization::GetInstance(), first);
    first->SetLanguage(L"de");
    first->SetTextBlock(L"Screensaver");
    // Held as a string of its own, so it can still be compared after the table it came from is
    // gone.
    std::wstring kept = first->Translate(L"Exit");

    // The second table deletes the first (the leak checker sees it otherwise).
    CLocalization* second = Make(kDocument);
    EXPECT_EQ(CLocalization::GetInstance(), second);
    EXPECT_EQ(kept, L"Beenden");
    // The selection is not handed on: the first table stood on German, the second starts on
    // English again.
    EXPECT_EQ(second->GetLanguageTag(), L"en");

    delete second;
    EXPECT_EQ(CLocalization::GetInstance(), nullptr);
}

// A window of a dialog with its children, as a dialog view gives them.
class FakeWindow : public platform::TextWindow {
public:
    explicit FakeWindow(std::wstring text) : m_Text(std::move(text)) {}
    std::wstring GetText() const override { return m_Text; }
    void SetText(const std::wstring& text) override {
        m_Text = text;
        // Counting the calls tells a text that was left alone from one that was set to the same
        // words.
        ++m_Sets;
    }
    TextWindow* GetTopChild() override { return m_Children.empty() ? nullptr : m_Children.front(); }
    TextWindow* GetNextSibling() override { return m_Next; }

    // Links the new child behind the last one, so that GetTopChild and then GetNextSibling walk
    // the children in the order they were added. The pointers are not owned, and a window has one
    // m_Next, so it can be the child of one parent only. Returning the parent lets calls be
    // chained.
    FakeWindow& Add(FakeWindow& child) {
        if (!m_Children.empty()) m_Children.back()->m_Next = &child;
        m_Children.push_back(&child);
        return *this;
    }

    std::wstring m_Text;
    int m_Sets = 0;

private:
    std::vector<FakeWindow*> m_Children;
    FakeWindow* m_Next = nullptr;
};

TEST_F(Localization, TranslatesADialogAndItsDirectChildren) {
    CLocalization* table = Make(kDocument);
    table->SetLanguage(L"de");
    table->SetTextBlock(L"Screensaver");

    FakeWindow dialog(L"Mode:"), exit(L"Exit"), other(L"Not a key"), empty(L""), group(L"Twice"),
        nested(L"Exit");
    group.Add(nested);
    dialog.Add(exit).Add(other).Add(empty).Add(group);
    table->TranslateDialog(&dialog);
    // A null dialog is accepted and does nothing.
    table->TranslateDialog(nullptr);

    EXPECT_EQ(dialog.m_Text, L"Modus:");
    EXPECT_EQ(exit.m_Text, L"Beenden");
    EXPECT_EQ(other.m_Text, L"Not a key");
    // SetText is not called for a key that is not found, so a window with an unknown text is not
    // even written with its own words.
    EXPECT_EQ(other.m_Sets, 0);
    EXPECT_EQ(empty.m_Text, L"");
    EXPECT_EQ(group.m_Text, L"Zweit");
    EXPECT_EQ(nested.m_Text, L"Exit");  // grandchildren are not visited
}

TEST(CodepageTools, Conversions) {
    struct Case {
        const char* utf8;
        int codePage;
        // "Fran\xE7" and "ais" are separate literals because a hex escape takes in all hex digits
        // that follow, and "a" is one. The row of question marks has one for each of the seven
        // letters that the code page lacks.
        std::string bytes;
    } cases[] = {
        {"Привет", 1251, "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {"Français €", 1252, "Fran\xE7" "ais \x80"},
        {"Русский", 1252, "???????"},     // not in the code page
        {"Grüße", 65001, "Grüße"},
        {"anything", 12345, ""},            // unknown code page
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToCodepage(c.utf8, c.codePage), c.bytes) << c.utf8;

    // Lengths: at most 255 characters, at most 1022 bytes.
    EXPECT_EQ(Utf8ToCodepage(std::string(300, 'a').c_str(), 1252).size(), 255u);
    std::string cyrillic;
    for (int i = 0; i < 600; ++i) cyrillic += "ж";
    // The limit on characters applies first: 255 letters of two bytes make 510 bytes, well below
    // 1022.
    EXPECT_EQ(Utf8ToCodepage(cyrillic.c_str(), 65001).size(), 510u);

    EXPECT_EQ(AnsiToUtf8("Grüße"), "Grüße");
    EXPECT_EQ(AnsiToUtf8(nullptr), "");
    // This direction has a limit in bytes, so 1200 one-byte letters are cut to 1000.
    EXPECT_EQ(AnsiToUtf8(std::string(1200, 'a').c_str()).size(), 1000u);
    // Cut at a whole character: 333 three-byte characters fit in 1000 bytes.
    std::string wide;
    for (int i = 0; i < 400; ++i) wide += "€";
    EXPECT_EQ(AnsiToUtf8(wide.c_str()).size(), 999u);
    EXPECT_EQ(Utf8ToCodepage(nullptr, 1252), "");
}

}  // namespace
