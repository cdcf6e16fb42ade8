// Milliseconds per TextureText::Update for a frame of 2,000 and 16,000
// characters on the GL render system. Needs an X display; run by hand, not a
// test:  xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" engine_text_benchmark
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Engine/TextureFont.h"
#include "Engine/TextureText.h"
#include "tests/Engine/FontFixtures.h"
#include "tests/support/OgreFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::OgreHarness;
using testing_support::OgreMode;

// The content's "Font" material and a small font, once per run.
TextureFont& Font() {
    static TextureFont* font = [] {
        OgreHarness::Get(OgreMode::Render).Root().createSceneManager(Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME,
                                                                     "Main");
        static testing_support::TempDir folder;
        for (const char* name : {"Font.material", "Font.vert", "Font.frag", "FontShadow.frag"}) {
            std::ifstream in(std::string(ORBISLE_CONTENT_MATERIALS_DIR) + "/" + name, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            testing_support::WriteFile(folder.Path() / name, text.str());
        }
        testing_support::WriteFile(folder.Path() / "Small.fnt", font_fixtures::SmallFont().Bytes());
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        groups.addResourceLocation(folder.Path().string(), "FileSystem", "Bench");
        groups.initialiseResourceGroup("Bench");
        auto* loaded = new TextureFont();
        loaded->LoadFromResource("Small.fnt", "");
        return loaded;
    }();
    return *font;
}

void BM_TextureTextUpdate(benchmark::State& state) {
    const int characters = static_cast<int>(state.range(0));
    TextureText text;
    text.SetFont(&Font());
    // Lines of 50 characters, as a screen full of labels would be.
    for (int i = 0; i < characters / 50; ++i)
        text.AddText(10.0f, 10.0f + i, std::wstring(25, L'A') + std::wstring(25, L'B'),
                     Ogre::ColourValue(1, 1, 1, 1));
    text.Update();  // makes the buffers
    for (auto _ : state) text.Update();
    state.counters["quads"] = text.GetDrawnQuadCount();
}
BENCHMARK(BM_TextureTextUpdate)->Arg(2000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
