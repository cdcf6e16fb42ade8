/*
 * Checks how the settings dialog turns the monitors, modes and renderer reported by a fake probe
 * into its own tables, and how the free functions beside it read the same probe. A fixture test
 * fills the probe first and then calls EnumerateMonitors or a query function. The dialog is never
 * handed the probe, and a change to the probe shows in the dialog's tables only after another
 * EnumerateMonitors. Two tables of plain cases cover the D3D format helpers without the fixture.
 */
#include "Settings/DisplayAdapters.h"

#include <gtest/gtest.h>

#include "Settings/SettingsDlg.h"
#include "desktop/RegistryUtils.h"
#include "tests/Settings/FakeDisplayProbe.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::ProbedMode;
using settings_tests::FakeDisplayProbe;

// The key under HKEY_LOCAL_MACHINE where the video memory test stores CurMonitor before asking for
// the adapter.
const wchar_t kProductKey[] = L"Software\\Kestrune\\Orbisle 3D Screensaver";

// Members are built in this order and destroyed in reverse, so the dialog is created after the
// registry scope and the probe and is gone before them. Keep the dialog last.
class Adapters : public testing::Test {
protected:
    testing_support::ScopedRegistry m_Registry;
    FakeDisplayProbe m_Probe;
    CSettingsDlg m_Dialog;
};

TEST_F(Adapters, MonitorsWithoutUsableModesAreDroppedAndTheNextMoveUp) {
    auto small = FakeDisplayProbe::Monitor("Small", 0, 320, 200);
    // The three modes miss 640x480 in both sizes, by one in width and by one in height, so each
    // limit is tested on its own. With no mode left, the monitor itself is dropped.
    small.modes = {{320, 200, 60}, {639, 480, 60}, {640, 479, 60}};
    m_Probe.monitors = {FakeDisplayProbe::Monitor("First", -1024), small, FakeDisplayProbe::Monitor("Third", 1024)};
    ASSERT_TRUE(m_Dialog.EnumerateMonitors());
    ASSERT_EQ(m_Dialog.MonitorCount(), 2u);
    ASSERT_EQ(m_Dialog.AdapterCount(), 2u);
    EXPECT_EQ(m_Dialog.Monitor(0).monitorName, L"First");
    EXPECT_EQ(m_Dialog.Monitor(1).monitorName, L"Third");
    EXPECT_EQ(m_Dialog.Monitor(1).adapterName, L"Fake Renderer");
    // The rectangle is the monitor's origin plus its size: left 1024 and a width of 1024 give
    // right 2048.
    EXPECT_EQ(m_Dialog.Monitor(1).rect.left, 1024);
    EXPECT_EQ(m_Dialog.Monitor(1).rect.right, 2048);
    EXPECT_EQ(m_Dialog.Monitor(1).rect.bottom, 768);
    // Monitor records keep their place in the probe's list as their handle.
    EXPECT_EQ(m_Dialog.Monitor(1).monitorHandle, 3u);
}

TEST_F(Adapters, RefreshRatesCollapseAndModesAreSorted) {
    auto monitor = FakeDisplayProbe::Monitor("M", 0, 1920, 1080);
    // Eight modes go in and five come out: the second rates of 1920x1080 and 800x600 collapse into
    // the first, and 320x240 is too small.
    monitor.modes = {{1920, 1080, 60}, {1920, 1080, 75}, {800, 600, 60}, {1280, 1024, 60},
                     {1280, 720, 60},  {800, 600, 85},   {640, 480, 60}, {320, 240, 60}};
    m_Probe.monitors = {monitor};
    ASSERT_TRUE(m_Dialog.EnumerateMonitors());
    const DeviceRecord& device = m_Dialog.Adapter(0).devices[0];
    // Sorted by width, then by height, which is why 1280x720 comes before 1280x1024 although it
    // was listed after it.
    const std::pair<unsigned, unsigned> expected[] = {{640, 480}, {800, 600}, {1280, 720}, {1280, 1024}, {1920, 1080}};
    // Stops the test on a wrong count, so the loop compares only entries that were filled in.
    ASSERT_EQ(device.modeCount, std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(device.modes[i].width, expected[i].first) << i;
        EXPECT_EQ(device.modes[i].height, expected[i].second) << i;
        EXPECT_EQ(device.modes[i].format, D3DFMT_X8R8G8B8);
        EXPECT_EQ(device.modes[i].behavior, D3DCREATE_HARDWARE_VERTEXPROCESSING);
        EXPECT_EQ(device.modes[i].depthStencilFormat, D3DFMT_D24S8);
    }
    // The desktop mode follows the monitor's own size, not the first entry of the sorted table,
    // which is 640 wide.
    EXPECT_EQ(m_Dialog.Adapter(0).desktopMode.width, 1920u);
    EXPECT_EQ(m_Dialog.Adapter(0).desktopMode.format, D3DFMT_X8R8G8B8);
}

TEST_F(Adapters, TablesAndNamesKeepTheirBounds) {
    for (int i = 0; i < 12; ++i) m_Probe.monitors.push_back(FakeDisplayProbe::Monitor("M" + std::to_string(i), i * 1024));
    // Widths 640 to 839 are all different, so none collapse and the table's limit of 150 is what
    // cuts the list.
    for (unsigned w = 0; w < 200; ++w) m_Probe.monitors[0].modes.push_back(ProbedMode{640 + w, 480, 60});
    m_Probe.monitors[1].name = std::string(300, 'n');
    // Two different letters show that the start of the text is kept: the adapter name, cut at 127,
    // holds only the first letter.
    m_Probe.renderer.description = std::string(300, 'r') + std::string(300, 's');
    ASSERT_TRUE(m_Dialog.EnumerateMonitors());
    EXPECT_EQ(m_Dialog.MonitorCount(), 9u);
    EXPECT_EQ(m_Dialog.AdapterCount(), 9u);
    EXPECT_EQ(m_Dialog.Adapter(0).devices[0].modeCount, 150u);
    EXPECT_EQ(m_Dialog.Adapter(0).identifier.description.size(), 511u);
    EXPECT_EQ(m_Dialog.Monitor(1).monitorName, std::wstring(127, L'n'));
    EXPECT_EQ(m_Dialog.Monitor(1).adapterName, std::wstring(127, L'r'));
}

TEST_F(Adapters, NoDepthBufferOrNoMonitorMeansNoAdapter) {
    m_Probe.monitors = {FakeDisplayProbe::Monitor("M", 0)};
    // A pair is depth bits, then stencil bits. Eight bits of depth match no format the chooser
    // accepts, so enumeration fails and leaves no monitor in the table.
    m_Probe.renderer.depthStencil = {{8, 0}};
    EXPECT_FALSE(m_Dialog.EnumerateMonitors());
    EXPECT_EQ(m_Dialog.MonitorCount(), 0u);
    m_Probe.monitors.clear();
    EXPECT_FALSE(m_Dialog.EnumerateMonitors());
}

TEST_F(Adapters, AdapterGroupIsTheMonitorsOfOneScreen) {
    m_Probe.monitors = {FakeDisplayProbe::Monitor("A", 0), FakeDisplayProbe::Monitor("B", 1024)};
    ASSERT_TRUE(m_Dialog.EnumerateMonitors());
    EXPECT_EQ(m_Dialog.PrimaryDeviceCaps().numberOfAdaptersInGroup, 2u);
    // With B on another screen the first adapter is alone in its group. The second enumeration has
    // to count afresh, or the earlier 2 would remain.
    m_Probe.monitors[1].screen = 1;
    ASSERT_TRUE(m_Dialog.EnumerateMonitors());
    EXPECT_EQ(m_Dialog.PrimaryDeviceCaps().numberOfAdaptersInGroup, 1u);
}

TEST_F(Adapters, StoredMonitorPastTheListIsReset) {
    m_Probe.monitors = {FakeDisplayProbe::Monitor("A", 0), FakeDisplayProbe::Monitor("B", 1024)};
    // CurMonitor counts from zero: with two monitors 1 is the last valid value and is kept, while
    // 2 equals the count and falls back to 0.
    m_Dialog.Settings().GetValue(L"CurMonitor") = Node::Value(1);
    ASSERT_TRUE(m_Dialog.EnumerateMonitors());
    EXPECT_EQ(m_Dialog.Settings().GetValue(L"CurMonitor").GetInt(), 1);
    m_Dialog.Settings().GetValue(L"CurMonitor") = Node::Value(2);
    ASSERT_TRUE(m_Dialog.EnumerateMonitors());
    EXPECT_EQ(m_Dialog.Settings().GetValue(L"CurMonitor").GetInt(), 0);
}

// The result is an index into the sorted table, so 1024x768 is 1 although it was listed last. A
// miss also gives 0, so 0 alone does not prove a match; the wrong format and the unknown adapter
// ask for 1024x768, where a match would have given 1.
TEST_F(Adapters, FindDisplayMode) {
    auto monitor = FakeDisplayProbe::Monitor("M", 0, 1280, 1024);
    monitor.modes = {{1280, 1024, 60}, {800, 600, 60}, {1024, 768, 60}};
    m_Probe.monitors = {monitor};
    ASSERT_TRUE(m_Dialog.EnumerateMonitors());
    struct Case {
        std::uint32_t adapter, width, height;
        std::int32_t format;
        std::uint32_t index;
    } cases[] = {
        {0, 800, 600, D3DFMT_X8R8G8B8, 0},  {0, 1024, 768, D3DFMT_X8R8G8B8, 1}, {0, 1280, 1024, D3DFMT_X8R8G8B8, 2},
        {0, 1024, 768, D3DFMT_R5G6B5, 0},   {0, 1000, 768, D3DFMT_X8R8G8B8, 0}, {5, 1024, 768, D3DFMT_X8R8G8B8, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_Dialog.FindDisplayMode(c.adapter, c.width, c.height, c.format), c.index)
            << c.adapter << " " << c.width << "x" << c.height << " " << c.format;
}

TEST(DisplayFormats, BitsPerPixel) {
    // The values 20 and 25 lie just outside the known run of 21 to 24 and give 0, the answer for a
    // format without a known size.
    const std::pair<std::int32_t, std::uint32_t> cases[] = {{21, 32}, {22, 32}, {23, 16}, {24, 16},
                                                            {20, 0},  {25, 0},  {0, 0},   {75, 0}};
    for (const auto& [format, bits] : cases) EXPECT_EQ(BitsPerPixelFromD3DFormat(format), bits) << format;
}

// The chooser's own order decides, not the order of the offer: D32 wins although it is offered
// last, and D24X8 wins over the D24S8 listed before it. Both bit counts must match exactly, so 16
// bits of depth with 8 of stencil finds nothing.
TEST(DisplayFormats, DepthFormatIsTheFirstOfferedInOrder) {
    struct Case {
        std::vector<std::pair<int, int>> offered;
        bool found;
        std::int32_t format;
    } cases[] = {
        {{{16, 0}, {24, 8}, {32, 0}}, true, D3DFMT_D32},
        {{{24, 8}, {24, 0}}, true, D3DFMT_D24X8},
        {{{16, 0}, {24, 8}}, true, D3DFMT_D24S8},
        {{{24, 4}, {16, 0}}, true, D3DFMT_D24X4S4},
        {{{16, 0}}, true, D3DFMT_D16},
        {{{16, 8}, {0, 0}}, false, 0},
        {{}, false, 0},
    };
    for (const Case& c : cases) {
        platform::ProbedRenderer renderer;
        renderer.depthStencil = c.offered;
        std::int32_t format = 0;
        EXPECT_EQ(ChooseDepthFormat(renderer, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, &format), c.found);
        // The format is compared only after a success; what a failed call leaves in it is not laid
        // down here.
        if (c.found) {
            EXPECT_EQ(format, c.format);
        }
    }
}

TEST_F(Adapters, VideoMemoryFollowsTheStoredMonitor) {
    m_Probe.monitors = {FakeDisplayProbe::Monitor("A", 0), FakeDisplayProbe::Monitor("B", 1024)};
    // The monitor is the number after the colon, and extra spaces before it are accepted. Out of
    // range, negative, missing or not a number all give adapter 0.
    const std::pair<const wchar_t*, std::uint32_t> cases[] = {
        {L"2: 1", 1}, {L"2: 5", 0}, {L"2: -1", 0}, {L"2:  1", 1}, {L"2", 0}, {L"", 0}, {L"2: x", 0},
    };
    for (const auto& [stored, adapter] : cases) {
        // A failed write would leave the previous case's string in place, so the test stops here.
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, L"CurMonitor", stored, true), S_OK);
        EXPECT_EQ(VideoMemoryAdapter(2), adapter) << testing::PrintToString(std::wstring(stored));
    }
    EXPECT_EQ(GetVideoMemorySize(), 512u << 20);
    // 16 GiB does not fit in 32 bits. The size stops at the largest value; plain truncation would
    // give 0.
    m_Probe.videoMemory = 16ull << 30;
    EXPECT_EQ(GetVideoMemorySize(), 0xFFFFFFFFu);
    m_Probe.videoMemory = 0;
    EXPECT_EQ(GetVideoMemorySize(), 0u);
    // The size is still reported when the probe lists no monitor at all.
    m_Probe.monitors.clear();
    m_Probe.videoMemory = 256ull << 20;
    EXPECT_EQ(GetVideoMemorySize(), 256u << 20);
}

TEST_F(Adapters, DeviceIdAndSystemVersion) {
    m_Probe.monitors = {FakeDisplayProbe::Monitor("A", 0)};
    std::wstring id;
    // Monitor numbers start at 1 here, unlike the dialog's indices, so with one monitor 2 already
    // fails. A vendor id of 0 fails too.
    ASSERT_TRUE(GetDeviceIdForMonitor(1, id));
    EXPECT_EQ(id, L"PCI\\VEN_10DE&DEV_1C82");
    EXPECT_FALSE(GetDeviceIdForMonitor(2, id));
    m_Probe.renderer.vendorId = 0;
    EXPECT_FALSE(GetDeviceIdForMonitor(1, id));

    // Parsing takes up to three numbers from the front: "6.1.0-18-amd64" stops at the dash, and
    // "6" leaves the other two parts at 0. Text without a leading number fails and the structure
    // keeps its defaults, which the comparisons below also check.
    const std::tuple<const char*, bool, OsVersionInfo> cases[] = {
        {"6.1.0-18-amd64", true, {6, 1, 0}}, {"5.10.213", true, {5, 10, 213}}, {"6", true, {6, 0, 0}},
        {"", false, {}}, {"linux", false, {}},
    };
    for (const auto& [release, ok, expected] : cases) {
        m_Probe.release = release;
        OsVersionInfo version;
        EXPECT_EQ(GetOsVersion(&version), ok) << release;
        EXPECT_EQ(version.majorVersion, expected.majorVersion) << release;
        EXPECT_EQ(version.minorVersion, expected.minorVersion) << release;
        EXPECT_EQ(version.buildNumber, expected.buildNumber) << release;
    }
}

}  // namespace
