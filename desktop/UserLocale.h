// The user's locale as the environment names it, and the country and
// language that usage reports take from it.
#pragma once

#include <optional>
#include <string>

// The user's locale name: LC_ALL, else LC_MESSAGES, else LANG.
std::string UserLocaleName();
// The two-letter country ("US") and the language ("en") of a locale name such
// as "en_US.UTF-8"; nothing for "C", "POSIX" or a name without them.
std::optional<std::string> LocaleCountry(const std::string& locale);
std::optional<std::string> LocaleLanguage(const std::string& locale);
