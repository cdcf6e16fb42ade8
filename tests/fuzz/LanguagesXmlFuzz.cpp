// The languages XML: any document is refused or gives a table whose languages,
// text blocks and texts can be asked for, and whose texts convert into the
// language's code page, without harm.
#include <cstdint>
#include <span>
#include <string>

#include "desktop/Localization.h"
#include "desktop/Text.h"
#include "platform/Resources.h"

namespace {

// A resource id of this target alone: the document is read as the built-in copy.
constexpr int kResourceId = 19019;

const wchar_t* const kLanguages[] = {L"en", L"de", L"fr", L"ru", L""};
const wchar_t* const kBlocks[] = {L"Screensaver", L"Screensaver Settings Dialog", L""};
const wchar_t* const kKeys[] = {L"Exit", L"Error!", L"Loading...", L"Interactive mode", L""};

void Exercise(const CLocalization& table) {
    const int codePage = table.GetCodepage();
    const std::string name = WideToUtf8(table.GetLanguageName());
    Utf8ToCodepage(name.c_str(), codePage);
    for (const wchar_t* key : kKeys) {
        const std::string text = WideToUtf8(table.Translate(key));
        const std::string encoded = Utf8ToCodepage(text.c_str(), codePage);
        AnsiToUtf8(encoded.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > 256 * 1024) return 0;
    platform::RegisterResourceData(kResourceId, std::span<const unsigned char>(data, size));
    auto* table = new CLocalization("", kResourceId);  // owned by the process-wide pointer
    for (const wchar_t* language : kLanguages) {
        table->SetLanguage(language);
        for (const wchar_t* block : kBlocks) {
            table->SetTextBlock(block);
            Exercise(*table);
        }
    }
    delete CLocalization::GetInstance();
    // The input goes when this call returns: nothing may point at it.
    platform::RegisterResourceData(kResourceId, std::span<const unsigned char>());
    return 0;
}
