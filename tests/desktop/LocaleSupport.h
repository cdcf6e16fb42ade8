// A German process locale for the length of a test, as GTK would set it.
#pragma once

#include <string>

#include "tests/support/TestSupport.h"

namespace testing_support {

class ScopedLocale {
public:
    // Sets de_DE.UTF-8; when the system lacks it, builds it with localedef
    // into a folder of the test's own.
    ScopedLocale();
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool Active() const { return m_Active; }
    // Why the locale could not be had.
    const std::string& Reason() const { return m_Reason; }

private:
    bool m_Active = false;
    std::string m_Reason;
    std::string m_Previous;
    TempDir m_Dir;
};

}  // namespace testing_support
