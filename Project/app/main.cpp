// The engine program.
#include <string>

#include "Project/app/ScreensaverApp.h"
#include "platform/Clock.h"

namespace {

// The application until the Earth scene takes its place: the program's
// identity and modes, with an empty scene.
class CStandInApplication : public CScreensaverApp {
public:
    explicit CStandInApplication(const std::string& commandLine) : CScreensaverApp(commandLine) {
        m_strProductName = "Orbisle";
        m_strScreensaverTitle = m_strProductName + " 3D Screensaver";
        m_strWallpaperTitle = m_strProductName + " 3D Animated Wallpaper";
        m_strVersion = "1.0";
    }

    void InitScene() override { FindResourcePack(); }
    void ReleaseScene() override {}
    // Nothing is drawn yet: pace the loop instead of spinning.
    void OnFrame() override { platform::SleepMs(10); }
};

}  // namespace

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    CStandInApplication app(commandLine);
    if (app.Create() < 0) return 0;
    return app.Run();
}
