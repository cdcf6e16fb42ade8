// The translation table of both programs, read from the languages XML:
//
//   <Root>
//     <Languages><Language Tag="en" Codepage="1252" Name="English"/>...</Languages>
//     <TextBlock Tag="Screensaver">
//       <Var Tag="Exit"><String Lang="en" Text="Exit"/><String Lang="de" Text="Beenden"/>...</Var>
//     </TextBlock>
//   </Root>
//
// A program selects a language and a text block and then asks for texts by
// their English wording, which is the key. Keys, tags and languages compare
// exactly. A translation is plain text: a caller that uses one as a format
// first checks that it takes exactly the key's conversions.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/WindowText.h"

class CLocalization {
public:
    // Becomes the process's table, deleting the one before, loads the document
    // and selects English (else the first language). fileName, when not empty,
    // is looked for in the program's data folder (unless it is absolute);
    // without a readable file the copy built into the program under
    // resourceId is used. Always create it with new: the table is owned by
    // the process-wide pointer and deleted by the next one or at exit.
    CLocalization(const std::string& fileName, int resourceId);
    ~CLocalization();
    CLocalization(const CLocalization&) = delete;
    CLocalization& operator=(const CLocalization&) = delete;

    // The current table; null before the first is made.
    static CLocalization* GetInstance();

    // Reads the document (the file, else the built-in copy). False when there
    // is no document, it does not parse, or it has no Root or no Language.
    bool Load(const std::string& fileName, int resourceId);

    // Make the first Language (TextBlock) with that Tag current; false and no
    // change when there is none.
    bool SetLanguage(const std::wstring& tag);
    bool SetTextBlock(const std::wstring& tag);

    // out = the current language's text of the key in the current block. A key
    // that is found but has no text in that language gives an empty text.
    // False (and out = key) when the key is not in the block.
    bool Lookup(const std::wstring& key, std::wstring& out) const;
    // The text that Lookup finds, else the key itself.
    std::wstring Translate(const std::wstring& key) const;
    // Translates the window's own text and those of its direct children;
    // texts that are no key stay as they are.
    void TranslateDialog(platform::TextWindow* window) const;

    std::wstring GetLanguageTag() const;
    std::wstring GetLanguageName() const;
    // The current language's Codepage as a number; 0 when absent or not a number.
    int GetCodepage() const;

private:
    std::vector<std::shared_ptr<pugi::xml_document>> m_Documents;
    std::vector<pugi::xml_node> m_Languages;
    std::vector<pugi::xml_node> m_TextBlocks;
    pugi::xml_node m_CurrentLanguage;
    pugi::xml_node m_CurrentTextBlock;
};

// Text of the system code page (UTF-8 here) as UTF-8: at most 1000 UTF-16
// units are read and at most 1000 bytes given, cut at whole characters.
std::string AnsiToUtf8(const char* text);
// UTF-8 text (at most 255 characters) in the given code page (at most 1022
// bytes); characters the code page lacks become "?"; empty for an unknown code page.
std::string Utf8ToCodepage(const char* text, int codePage);
