/*
 * Checks the parts of a system report: naming a Windows version from a record, turning processor
 * feature bits into words, and writing the finished lines to the log. The first two get made-up
 * records and register values, so their results do not depend on the machine. The last runs on the
 * real system, so it checks how lines begin and where some of them stand, not their full text.
 */
#include "Project/app/SystemInfoLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/OgreLogCapture.h"

namespace {

TEST(WindowsVersionText, NamesEveryKindOfSystem) {
    struct Case {
        WindowsVersionRecord v;
        const wchar_t* expected;  // nullptr: unsupported
    };
    // The defaults describe a 64-bit NT system with no suite, service pack or R2 mark, so a row
    // spells out only what sets its case apart.
    auto rec = [](std::uint32_t major, std::uint32_t minor, std::uint32_t build, std::uint8_t type,
                  std::uint32_t edition, std::uint16_t arch = PROCESSOR_ARCHITECTURE_AMD64, std::uint16_t suite = 0,
                  std::wstring sp = L"", bool r2 = false, std::uint32_t platformId = VER_PLATFORM_WIN32_NT) {
        WindowsVersionRecord v;
        v.platformId = platformId;
        v.major = major;
        v.minor = minor;
        v.build = build;
        v.productType = type;
        v.productInfo = edition;
        v.architecture = arch;
        v.suiteMask = suite;
        v.servicePack = sp;
        v.serverR2 = r2;
        return v;
    };
    // Builds 21999 and 22000 stand on either side of the step from Windows 10 to 11, which share
    // version 10.0. Edition 999 and architecture 12 are unknown and simply leave their words out.
    // The 32-bit or 64-bit ending appears from version 6 on, not for 5.x. Edition 48 reads Pro on
    // Windows 11 but Professional on 8.1.
    const Case cases[] = {
        {rec(10, 0, 22631, 1, 48), L"Microsoft Windows 11 Pro (build 22631), 64-bit"},
        {rec(10, 0, 22000, 1, 101), L"Microsoft Windows 11 Home (build 22000), 64-bit"},
        {rec(10, 0, 21999, 1, 101), L"Microsoft Windows 10 Home (build 21999), 64-bit"},
        {rec(10, 0, 19045, 1, 72, PROCESSOR_ARCHITECTURE_INTEL),
         L"Microsoft Windows 10 Enterprise Evaluation  (build 19045), 32-bit"},
        {rec(10, 0, 17763, 3, 7), L"Microsoft Windows Server 2016  (build 17763), 64-bit"},
        {rec(10, 0, 19045, 1, 999, 12), L"Microsoft Windows 10  (build 19045)"},
        {rec(6, 1, 7601, 1, 1, PROCESSOR_ARCHITECTURE_AMD64, 0, L"Service Pack 1"),
         L"Microsoft Windows 7 Ultimate Edition Service Pack 1 (build 7601), 64-bit"},
        {rec(6, 0, 6002, 3, 8, PROCESSOR_ARCHITECTURE_INTEL),
         L"Microsoft Windows Server 2008 Datacenter Edition (build 6002), 32-bit"},
        {rec(6, 3, 9600, 1, 48), L"Microsoft Windows 8.1 Professional (build 9600), 64-bit"},
        {rec(6, 2, 9200, 3, 10), L"Microsoft Windows Server 2012 Enterprise Edition (build 9200), 64-bit"},
        {rec(5, 1, 2600, 1, 0, PROCESSOR_ARCHITECTURE_INTEL, VER_SUITE_PERSONAL, L"Service Pack 3"),
         L"Microsoft Windows XP Home Edition Service Pack 3 (build 2600)"},
        {rec(5, 1, 2600, 1, 0, PROCESSOR_ARCHITECTURE_INTEL), L"Microsoft Windows XP Professional (build 2600)"},
        {rec(5, 2, 3790, 1, 0, PROCESSOR_ARCHITECTURE_AMD64),
         L"Microsoft Windows XP Professional x64 Edition (build 3790)"},
        {rec(5, 2, 3790, 3, 0, PROCESSOR_ARCHITECTURE_INTEL, 0, L"", true),
         L"Microsoft Windows Server 2003 R2, Standard Edition (build 3790)"},
        {rec(5, 2, 3790, 3, 0, PROCESSOR_ARCHITECTURE_AMD64, VER_SUITE_DATACENTER),
         L"Microsoft Windows Server 2003, Datacenter x64 Edition (build 3790)"},
        {rec(5, 2, 3790, 3, 0, PROCESSOR_ARCHITECTURE_IA64, VER_SUITE_ENTERPRISE),
         L"Microsoft Windows Server 2003, Enterprise Edition for Itanium-based Systems (build 3790)"},
        {rec(5, 2, 3790, 3, 0, PROCESSOR_ARCHITECTURE_INTEL, VER_SUITE_BLADE),
         L"Microsoft Windows Server 2003, Web Edition (build 3790)"},
        {rec(5, 2, 3790, 3, 0, PROCESSOR_ARCHITECTURE_INTEL, VER_SUITE_STORAGE_SERVER),
         L"Microsoft Windows Storage Server 2003Standard Edition (build 3790)"},
        {rec(5, 0, 2195, 3, 0, PROCESSOR_ARCHITECTURE_INTEL, VER_SUITE_ENTERPRISE),
         L"Microsoft Windows 2000 Advanced Server (build 2195)"},
        {rec(5, 0, 2195, 1, 0, PROCESSOR_ARCHITECTURE_INTEL), L"Microsoft Windows 2000 Professional (build 2195)"},
        {rec(4, 0, 1381, 1, 0), nullptr},
        {rec(10, 0, 19045, 1, 48, PROCESSOR_ARCHITECTURE_AMD64, 0, L"", false, 1), nullptr},
    };
    for (const Case& c : cases) {
        // The marker shows that a refused record leaves the output alone. Both a too old version,
        // 4.0, and a platform other than NT are refused, the latter even with version 10.0.
        std::wstring text = L"untouched";
        const bool ok = GetWindowsVersionText(c.v, &text);
        if (!c.expected) {
            EXPECT_FALSE(ok) << c.v.major << "." << c.v.minor;
            EXPECT_EQ(text, L"untouched");
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(text, c.expected);
        }
    }
    // The text fits a buffer of 256 characters.
    std::wstring text;
    // A service pack name of 400 characters overruns the limit, so the text is cut to 255, which
    // leaves one place of the 256 for the terminator.
    ASSERT_TRUE(GetWindowsVersionText(rec(10, 0, 1, 1, 48, 9, 0, std::wstring(400, L's')), &text));
    EXPECT_EQ(text.size(), 255u);
}

TEST(CpuFeatures, WordsFollowVendorAndLeaves) {
    // The bits stand for FPU, MMX, SSE, SSE2 and HTT in edx, SSE3, EST and SSSE3 in ecx, and
    // 3DNow!, Ex3DNow! and MmxExt in the extended word.
    const std::uint32_t edxAll = (1u << 0) | (1u << 23) | (1u << 25) | (1u << 26) | (1u << 28);
    const std::uint32_t ecxAll = (1u << 0) | (1u << 7) | (1u << 9);
    const std::uint32_t extAll = (1u << 31) | (1u << 30) | (1u << 22);
    // Both vendors get the same bits, so the vendor alone makes the difference: Intel adds SSSE3
    // and EST, while AMD leaves those out and adds the three extended words.
    EXPECT_EQ(BuildCpuFeatureText("GenuineIntel", 0x16, ecxAll, edxAll, 0x80000008u, extAll),
              "FPU MMX SSE SSE2 SSE3 SSSE3 EST HTT ");
    EXPECT_EQ(BuildCpuFeatureText("AuthenticAMD", 0x10, ecxAll, edxAll, 0x80000008u, extAll),
              "FPU MMX SSE SSE2 SSE3 HTT 3DNow! Ex3DNow! MmxExt ");
    // The AMD words come from leaf 0x80000001. With 0x80000000 as the highest extended leaf that
    // one does not exist, so the bits passed for it must be ignored.
    EXPECT_EQ(BuildCpuFeatureText("AuthenticAMD", 0x10, 0, 1u << 26, 0x80000000u, extAll), "SSE2 ")
        << "no extended leaf above 0x80000000: no AMD words";
    EXPECT_EQ(BuildCpuFeatureText("GenuineIntel", 0, ecxAll, edxAll, 0, 0), "") << "leaf 1 not read";
}

TEST(SystemInfoLog, WritesItsLinesInOrder) {
    std::vector<std::string> lines;
    {
        testing_support::ScopedLogCapture capture(testing_support::ScopedLogCapture::LogSource::OwnManager);
        WriteSystemInfoLog();
        // The lines are copied out while the capture lives, because it ends with this block.
        lines = capture.Lines();
    }
    // ASSERT stops the test here, since the indexing below needs the lines to exist.
    ASSERT_GE(lines.size(), 4u);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the line begins with this text.
    EXPECT_EQ(lines[0].rfind("Local date/time: ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("CPU: ", 0), 0u);
    EXPECT_EQ(lines.back().rfind("User has administrative rights: ", 0), 0u);
    bool system = false;
    // The system's line has no fixed place, so it is looked for among all of them.
    for (const auto& line : lines) system = system || line.rfind("Linux ", 0) == 0;
    EXPECT_TRUE(system) << "the operating system is named";
}

}  // namespace
