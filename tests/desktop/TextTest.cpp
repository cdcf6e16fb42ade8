/*
 * Checks printf-style formatting into narrow and wide strings, conversion between UTF-8 and wide
 * text, and the digit test. Lengths around 2048 and far above it look for cut-off results, and a
 * run on eight threads looks for state shared between calls.
 */
#include "desktop/Text.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(FormatString, TextsAtAndPastTheBufferComeBackWhole) {
    // With room for 2048 characters, 2047 and the closing NUL just fit, while 2048 is the first
    // length that does not. The last 2048 repeats that edge after a much longer text.
    for (size_t length : {0u, 1u, 2047u, 2048u, 2049u, 2058u, 10000u, 2048u}) {
        std::string expected(length, 'a');
        // A different last letter exposes a lost or overwritten end. The guard is needed because
        // back() on an empty string is undefined.
        if (length) expected.back() = 'z';
        EXPECT_EQ(FormatString("%s", expected.c_str()), expected) << length;
    }
    EXPECT_EQ(FormatString("%s: Statement \"%s\" not found!", "f()", "Key"), "f(): Statement \"Key\" not found!");
    EXPECT_EQ(FormatString("%d %.2f %x", -7, 0.5, 255u), "-7 0.50 ff");
}

TEST(FormatString, FormattingErrorGivesEmptyText) {
    // A wide argument that cannot be encoded makes the C library report an error.
    const wchar_t bad[] = {static_cast<wchar_t>(0xD800), 0};
    // 0xD800 is a lone surrogate, which has no valid multibyte form.
    std::string text = FormatString("%ls", bad);
    EXPECT_TRUE(text.empty());
}

TEST(FormatWString, WideSMeansWideString) {
    // Standard wide printf takes %s as a narrow string. Here %s means wide and %S narrow, while
    // %ls keeps its meaning and the s after %% stays plain text.
    EXPECT_EQ(FormatWString(L"%s=%d", L"Язык", 3), L"Язык=3");
    EXPECT_EQ(FormatWString(L"[%-6s|%5s]", L"ab", L"cd"), L"[ab    |   cd]");
    EXPECT_EQ(FormatWString(L"%c%c", L'Ж', L'!'), L"Ж!");
    EXPECT_EQ(FormatWString(L"%S", "narrow"), L"narrow");
    EXPECT_EQ(FormatWString(L"%ls and %%s", L"explicit"), L"explicit and %s");
    EXPECT_EQ(FormatWString(L""), L"");
    for (size_t length : {2047u, 2048u, 2049u, 9000u}) {
        std::wstring expected(length, L'ы');
        EXPECT_EQ(FormatWString(L"%s", expected.c_str()), expected) << length;
    }
}

TEST(Conversion, EmptyEmbeddedNulAndNonLatin) {
    EXPECT_EQ(WideToUtf8(L""), "");
    EXPECT_EQ(Utf8ToWide(""), L"");
    // The explicit length 5 puts the NUL inside the string; conversion stops there and drops "cd".
    EXPECT_EQ(WideToUtf8(std::wstring(L"ab\0cd", 5)), "ab");
    EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), L"ab");
    const std::wstring wide = L"Москва, 東京, Zürich";
    EXPECT_EQ(Utf8ToWide(WideToUtf8(wide)), wide);
    EXPECT_EQ(WideToUtf8(L"Ж"), "\xD0\x96");
}

TEST(Conversion, ManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        // Each thread writes only its own element of a vector that is never resized, so no lock is
        // needed; the counts are read after the joins.
        threads.emplace_back([t, &failures] {
            // Lengths run from 50 to 309 and each thread has its own letter, so text mixed up
            // between threads would compare unequal.
            std::wstring text = std::wstring(static_cast<size_t>(50 + t * 37), static_cast<wchar_t>(L'а' + t));
            for (int i = 0; i < 2000; ++i) {
                if (Utf8ToWide(WideToUtf8(text)) != text) ++failures[t];
                if (FormatString("%d", t) != std::to_string(t)) ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

TEST(IsAllDigits, Table) {
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {"", false}, {"0", true}, {"0123456789", true}, {"12a", false}, {" 1", false},
        {"1 ", false}, {"-1", false}, {"1.5", false}, {"\xD9\xA3", false},  // Arabic-Indic three
    };
    for (const auto& c : cases) {
        // Both overloads must agree on each row. The Arabic-Indic three is two bytes here and one
        // character in the wide call, and is refused in both.
        EXPECT_EQ(IsAllDigits(std::string(c.text)), c.expected) << c.text;
        EXPECT_EQ(IsAllDigits(Utf8ToWide(c.text)), c.expected) << c.text;
    }
}
