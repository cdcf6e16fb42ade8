/*
 * Logs a description of the machine, from the local time and the processor to the operating system
 * and the user's rights. WriteSystemInfoLog gathers the facts from the platform layer and logs
 * them line by line; BuildCpuFeatureText only turns the register values it is given into words.
 * GetWindowsVersionText likewise works on its record alone and picks the edition table by major
 * version. Neither of these two asks the system anything, so the same input gives the same text.
 */
#include "Project/app/SystemInfoLog.h"

#include <cstring>
#include <map>

#include "Engine/Log.h"
#include "desktop/SystemInfo.h"
#include "desktop/Text.h"
#include "platform/Host.h"

namespace {

// An unknown type gives an empty text, not null, so the caller can append the result unchecked.
// The two tables stay apart because one number can have two names: 48 is "Pro" here and
// "Professional" in Edition6.
const wchar_t* Edition10(std::uint32_t type) {
    static const std::map<std::uint32_t, const wchar_t*> names = {
        {4, L"Enterprise"}, {27, L"Enterprise N"}, {48, L"Pro"}, {49, L"Pro N"}, {70, L"Enterprise E"},
        {72, L"Enterprise Evaluation "}, {84, L"Enterprise N Evaluation "}, {98, L"Home N"}, {99, L"Home China"},
        {100, L"Home Single Language"}, {101, L"Home"}, {121, L"Education"}, {122, L"Education N"},
        {123, L"IoT Core"}, {125, L"Enterprise 2015 LTSB "}, {126, L"Enterprise 2015 LTSB N"},
        {129, L"Enterprise 2015 LTSB Evaluation"}, {130, L"Enterprise 2015 LTSB N Evaluation"},
        {161, L"Pro for Workstations"}, {162, L"Pro for Workstations N"}};
    auto it = names.find(type);
    return it == names.end() ? L"" : it->second;
}

const wchar_t* Edition6(std::uint32_t type) {
    static const std::map<std::uint32_t, const wchar_t*> names = {
        {1, L"Ultimate Edition"}, {2, L"Home Basic Edition"}, {3, L"Home Premium Edition"},
        {4, L"Enterprise Edition"}, {10, L"Enterprise Edition"}, {6, L"Business Edition"},
        {7, L"Standard Edition"}, {8, L"Datacenter Edition"}, {9, L"Small Business Server"},
        {11, L"Starter Edition"}, {12, L"Datacenter Edition (core installation)"},
        {13, L"Standard Edition (core installation)"}, {14, L"Enterprise Edition (core installation)"},
        {15, L"Enterprise Edition for Itanium-based Systems"}, {17, L"Web Server Edition"},
        {18, L"Cluster Server Edition"}, {25, L"Small Business Server Premium Edition"}, {48, L"Professional"}};
    auto it = names.find(type);
    return it == names.end() ? L"" : it->second;
}

}  // namespace

// On false, *text is left as it was. A workstation of version 10.0, build 22631, with productInfo
// 48, AMD64 and no service pack gives "Microsoft Windows 11 Pro (build 22631), 64-bit".
bool GetWindowsVersionText(const WindowsVersionRecord& v, std::wstring* text) {
    if (v.platformId != VER_PLATFORM_WIN32_NT || v.major <= 4) return false;
    // Any other product type, a domain controller included, is named as a server.
    const bool workstation = v.productType == VER_NT_WORKSTATION;
    std::wstring out = L"Microsoft ";
    if (v.major == 10) {
        if (v.minor == 0) {
            // Windows 11 still reports version 10.0; only the build number, from 22000 on, tells
            // it from Windows 10.
            if (workstation)
                out += v.build >= 22000 ? L"Windows 11 " : L"Windows 10 ";
            else
                out += L"Windows Server 2016 ";
        }
        out += Edition10(v.productInfo);
    } else if (v.major == 6) {
        static const wchar_t* const workstations[] = {L"Windows Vista ", L"Windows 7 ", L"Windows 8 ",
                                                      L"Windows 8.1 "};
        static const wchar_t* const servers[] = {L"Windows Server 2008 ", L"Windows Server 2008 R2 ",
                                                 L"Windows Server 2012 ", L"Windows Server 2012 R2 "};
        // The minor version is the index into the four names, 0 to 3. A higher one gets no system
        // name, only the edition.
        if (v.minor <= 3) out += workstation ? workstations[v.minor] : servers[v.minor];
        out += Edition6(v.productInfo);
    } else if (v.major == 5) {
        const bool datacenter = v.suiteMask & VER_SUITE_DATACENTER;
        const bool enterprise = v.suiteMask & VER_SUITE_ENTERPRISE;
        if (v.minor == 2) {
            // Several products share version 5.2, so the order decides: R2 comes before the
            // storage and home server bits, and a workstation is looked for only when none of them
            // is set.
            if (v.serverR2)
                out += L"Windows Server 2003 R2, ";
            else if (v.suiteMask & VER_SUITE_STORAGE_SERVER)
                out += L"Windows Storage Server 2003";
            else if (v.suiteMask & VER_SUITE_WH_SERVER)
                out += L"Windows Home Server";
            else if (workstation && v.architecture == PROCESSOR_ARCHITECTURE_AMD64)
                out += L"Windows XP Professional x64 Edition";
            else
                out += L"Windows Server 2003, ";
            if (!workstation) {
                // The architecture picks the list of editions. In each list Datacenter is tested
                // before Enterprise, so a mask with both bits is named Datacenter; in the last one
                // the compute server bit goes before both.
                if (v.architecture == PROCESSOR_ARCHITECTURE_IA64) {
                    if (datacenter)
                        out += L"Datacenter Edition for Itanium-based Systems";
                    else if (enterprise)
                        out += L"Enterprise Edition for Itanium-based Systems";
                } else if (v.architecture == PROCESSOR_ARCHITECTURE_AMD64) {
                    out += datacenter ? L"Datacenter x64 Edition"
                                      : enterprise ? L"Enterprise x64 Edition" : L"Standard x64 Edition";
                } else {
                    if (v.suiteMask & VER_SUITE_COMPUTE_SERVER)
                        out += L"Compute Cluster Edition";
                    else if (datacenter)
                        out += L"Datacenter Edition";
                    else if (enterprise)
                        out += L"Enterprise Edition";
                    else if (v.suiteMask & VER_SUITE_BLADE)
                        out += L"Web Edition";
                    else
                        out += L"Standard Edition";
                }
            }
        } else if (v.minor == 1) {
            out += L"Windows XP ";
            out += (v.suiteMask & VER_SUITE_PERSONAL) ? L"Home Edition" : L"Professional";
        } else if (v.minor == 0) {
            out += L"Windows 2000 ";
            if (workstation)
                out += L"Professional";
            else
                out += datacenter ? L"Datacenter Server" : enterprise ? L"Advanced Server" : L"Server";
        }
    }
    if (!v.servicePack.empty()) out += L" " + v.servicePack;
    out += FormatWString(L" (build %d)", static_cast<int>(v.build));
    // Added from version 6 on; for version 5 the x64 editions carry the architecture in their name
    // above.
    if (v.major >= 6) {
        if (v.architecture == PROCESSOR_ARCHITECTURE_AMD64)
            out += L", 64-bit";
        else if (v.architecture == PROCESSOR_ARCHITECTURE_INTEL)
            out += L", 32-bit";
    }
    // Cuts from the end, so with a very long service pack text the bitness and the build number
    // are the first to go.
    if (out.size() > 255) out.resize(255);
    *text = out;
    return true;
}

// ecx and edx are those of CPUID leaf 1, ext1Edx is EDX of leaf 0x80000001. Each word brings its
// own trailing space: edx = 0x00800001 has bits 0 and 23 set and, with the other registers 0,
// gives "FPU MMX ".
std::string BuildCpuFeatureText(const std::string& vendor, std::uint32_t maxBasicLeaf, std::uint32_t ecx,
                                std::uint32_t edx, std::uint32_t maxExtendedLeaf, std::uint32_t ext1Edx) {
    std::string words;
    // A highest basic leaf of 0 means that there is no leaf 1, so ecx and edx say nothing.
    if (maxBasicLeaf != 0) {
        auto bit = [](std::uint32_t value, int n) { return (value >> n) & 1u; };
        if (bit(edx, 0)) words += "FPU ";
        if (bit(edx, 23)) words += "MMX ";
        if (bit(edx, 25)) words += "SSE ";
        if (bit(edx, 26)) words += "SSE2 ";
        if (bit(ecx, 0)) words += "SSE3 ";
        if (vendor == "GenuineIntel") {
            if (bit(ecx, 9)) words += "SSSE3 ";
            if (bit(ecx, 7)) words += "EST ";
        }
        if (bit(edx, 28)) words += "HTT ";
    }
    // These bits are read for this vendor only, and only when the processor announces a leaf above
    // 0x80000000, the first of the extended range.
    if (vendor == "AuthenticAMD" && maxExtendedLeaf > 0x80000000u) {
        if ((ext1Edx >> 31) & 1u) words += "3DNow! ";
        if ((ext1Edx >> 30) & 1u) words += "Ex3DNow! ";
        if ((ext1Edx >> 22) & 1u) words += "MmxExt ";
    }
    return words;
}

void WriteSystemInfoLog() {
    // Printed only as the fallback when GetProcessorClocks fails below.
    const int clockMHz = GetCpuClockMHz();

    const platform::LocalTime now = platform::GetLocalTime();
    LogMessage(FormatString("Local date/time: %02u.%02u.%02u %02u %02u:%02u:%02u", now.day, now.month, now.year,
                            now.dayOfWeek, now.hour, now.minute, now.second));

    const platform::CpuidRegisters leaf0 = platform::Cpuid(0);
    // Twelve characters and a zero, which ends the string built from the array.
    char vendorBytes[13] = {};
    // CPUID spreads the vendor name over EBX, EDX, ECX in that order: "Genu", "ineI", "ntel".
    // Copied in the order of the register names it would be scrambled, and the comparisons in
    // BuildCpuFeatureText would fail.
    std::memcpy(vendorBytes, &leaf0.ebx, 4);
    std::memcpy(vendorBytes + 4, &leaf0.edx, 4);
    std::memcpy(vendorBytes + 8, &leaf0.ecx, 4);
    const std::string vendor = vendorBytes;
    const std::uint32_t maxExtended = platform::Cpuid(0x80000000u).eax;
    // The brand text fills leaves 0x80000002 to 0x80000004, 16 bytes each, so the last of them
    // must exist before any is read.
    if (maxExtended >= 0x80000004u) {
        char brandBytes[49] = {};
        for (std::uint32_t i = 0; i < 3; ++i) {
            const platform::CpuidRegisters r = platform::Cpuid(0x80000002u + i);
            // Here the registers do follow in the order EAX, EBX, ECX, EDX. For i = 2 the last
            // copy ends at byte 48, and the 49th stays zero as the terminator.
            std::memcpy(brandBytes + 16 * i, &r.eax, 4);
            std::memcpy(brandBytes + 16 * i + 4, &r.ebx, 4);
            std::memcpy(brandBytes + 16 * i + 8, &r.ecx, 4);
            std::memcpy(brandBytes + 16 * i + 12, &r.edx, 4);
        }
        std::string brand = brandBytes;
        while (!brand.empty() && brand.back() == ' ') brand.pop_back();
        LogMessage(FormatString("CPU: %s (%s)", brand.c_str(), vendor.c_str()));
    } else {
        LogMessage(FormatString("CPU: %s", vendor.c_str()));
    }
    platform::CpuidRegisters leaf1;
    // When leaf 0 reports 0, leaf 1 is not asked for; BuildCpuFeatureText gets the same leaf0.eax
    // and then ignores both registers.
    if (leaf0.eax != 0) leaf1 = platform::Cpuid(1);
    // Without that leaf the value is 0, which yields no words.
    const std::uint32_t ext1Edx = maxExtended > 0x80000000u ? platform::Cpuid(0x80000001u).edx : 0;
    const std::string features = BuildCpuFeatureText(vendor, leaf0.eax, leaf1.ecx, leaf1.edx, maxExtended, ext1Edx);
    if (!features.empty()) LogMessage(FormatString(" features: %s", features.c_str()));

    std::vector<platform::ProcessorClock> clocks;
    int error = 0;
    if (platform::GetProcessorClocks(&clocks, &error)) {
        for (std::size_t i = 0; i < clocks.size(); ++i)
            LogMessage(FormatString(" core %i frequency: current %u Mhz, maximum %u Mhz", static_cast<int>(i),
                                    clocks[i].currentMHz, clocks[i].maximumMHz));
    } else {
        // With no clocks per core the log still gets one figure for the whole processor, the
        // clockMHz read at the start.
        LogMessage(FormatString("CallNtPowerInformation call failed (error: %x).", static_cast<unsigned>(error)));
        LogMessage(FormatString("CPU ~ %i Mhz.", clockMHz));
    }

    // There is no Windows version here: the line names the operating system.
    const std::string system = platform::OperatingSystemDescription();
    // An empty description still produces a line, so the log shows that the system was asked for.
    LogMessage(system.empty() ? "Unsupported Windows version" : system);

    LogMessage(FormatString("User has administrative rights: %s", IsUserAdmin() ? "yes" : "no"));
}
