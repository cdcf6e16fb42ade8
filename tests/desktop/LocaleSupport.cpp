/*
 * Selects a German process locale, building it into a temporary folder when the system has none,
 * and puts the previous locale back at the end.
 */
#include "tests/desktop/LocaleSupport.h"

#include <clocale>
#include <cstdlib>

namespace testing_support {
namespace {

const char* kLocale = "de_DE.UTF-8";

bool BuildLocale(const std::string& folder) {
    return RunProgram({"localedef", "-i", "de_DE", "-f", "UTF-8", folder + "/" + kLocale}) == 0;
}

}  // namespace

ScopedLocale::ScopedLocale() {
    // A later setlocale call may overwrite the returned string, so the name is copied before the
    // locale changes.
    if (const char* current = std::setlocale(LC_ALL, nullptr)) m_Previous = current;
    if (std::setlocale(LC_ALL, kLocale)) {
        m_Active = true;
        return;
    }
    if (!BuildLocale(m_Dir.Path().string())) {
        m_Reason = std::string(kLocale) +
                   " is not installed and localedef could not build it (install the locales package)";
        return;
    }
    // glibc searches LOCPATH for locales, so the second try can find the one just built.
    ScopedEnv path("LOCPATH", m_Dir.Path().string());
    if (std::setlocale(LC_ALL, kLocale)) {
        m_Active = true;
        return;
    }
    m_Reason = std::string("localedef built ") + kLocale + " but it cannot be selected";
}

ScopedLocale::~ScopedLocale() { std::setlocale(LC_ALL, m_Previous.empty() ? "C" : m_Previous.c_str()); }

}  // namespace testing_support
