// The system's display probe on the private X server of this test program.
#include <gtest/gtest.h>

#include "Settings/SettingsDlg.h"
#include "platform/DisplayProbe.h"
#include "platform/Monitors.h"
#include "tests/support/PrivateXServer.h"

namespace {

using testing_support::SetFakeMonitors;

TEST(SystemDisplayProbe, ListsTheEnginesMonitorsWithModesAndRenderer) {
    SetFakeMonitors({{"*Left", "640x512+0+0", "screen"}, {"Right", "640x512+640+0"}});
    const auto devices = platform::SystemMonitors().Devices();
    ASSERT_EQ(devices.size(), 2u);

    CSettingsDlg dialog;
    ASSERT_TRUE(dialog.EnumerateMonitors());
    ASSERT_EQ(dialog.MonitorCount(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        const MonitorRecord& monitor = dialog.Monitor(i);
        EXPECT_EQ(monitor.rect.left, devices[i].left) << i;
        EXPECT_EQ(monitor.rect.right - monitor.rect.left, devices[i].width) << i;
        EXPECT_FALSE(monitor.adapterName.empty());
        EXPECT_GT(dialog.Adapter(i).devices[0].modeCount, 0u);
    }
    // The first takes the server's output and its mode list; the second has
    // no output, so its own size is its only mode.
    EXPECT_EQ(dialog.Monitor(0).monitorName, L"screen");
    EXPECT_EQ(dialog.Monitor(1).monitorName, L"Right");
    const DeviceRecord& second = dialog.Adapter(1).devices[0];
    ASSERT_EQ(second.modeCount, 1u);
    EXPECT_EQ(second.modes[0].width, 640u);
    EXPECT_EQ(second.modes[0].height, 512u);
    EXPECT_EQ(dialog.PrimaryDeviceCaps().numberOfAdaptersInGroup, 2u);

    const platform::ProbedRenderer renderer = platform::GetDisplayProbe().Renderer();
    EXPECT_FALSE(renderer.description.empty());
    EXPECT_FALSE(renderer.depthStencil.empty());
    SetFakeMonitors({});
}

}  // namespace
