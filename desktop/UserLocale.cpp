/*
 * Reads the locale name from the environment and cuts it into language and territory, passing on
 * only parts of the expected form. The country lookup also requires a valid language.
 */
#include "desktop/UserLocale.h"

#include <cstdlib>

namespace {

// The language and territory parts of "ll_CC.codeset@modifier".
void SplitLocale(const std::string& locale, std::string& language, std::string& territory) {
    // Cutting the suffix first keeps an underscore in a codeset or modifier from being taken for
    // the separator.
    const std::string name = locale.substr(0, locale.find_first_of(".@"));
    const size_t underscore = name.find('_');
    language = name.substr(0, underscore);
    territory = underscore == std::string::npos ? std::string() : name.substr(underscore + 1);
}

// Empty text passes, so callers check the length first.
bool AllIn(const std::string& text, char first, char last) {
    for (char c : text)
        if (c < first || c > last) return false;
    return true;
}

}  // namespace

std::string UserLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return {};
}

std::optional<std::string> LocaleCountry(const std::string& locale) {
    std::string language, territory;
    SplitLocale(locale, language, territory);
    // "en_US.UTF-8" gives "US"; "es_419" fails on length and "C_US" on its language.
    if (!LocaleLanguage(locale) || territory.size() != 2 || !AllIn(territory, 'A', 'Z')) return std::nullopt;
    return territory;
}

std::optional<std::string> LocaleLanguage(const std::string& locale) {
    std::string language, territory;
    SplitLocale(locale, language, territory);
    // "C" and "POSIX" name no language; ISO 639 names are two or three small letters.
    if (language.size() < 2 || language.size() > 3 || !AllIn(language, 'a', 'z')) return std::nullopt;
    return language;
}
