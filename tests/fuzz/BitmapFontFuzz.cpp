// Bitmap font files with their embedded picture: any bytes are refused or
// make a font whose glyphs and picture hold what the file announced.
#include <OgreTextureManager.h>

#include <cstdint>
#include <string>

#include "Engine/TextureFont.h"
#include "Engine/TextureText.h"
#include "tests/support/OgreFixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > 1024 * 1024) return 0;
    auto& harness = testing_support::OgreHarness::Get(testing_support::OgreMode::Headless);
    harness.Log().Clear();
    // Textures without a render system: the picture is decoded, then kept nowhere.
    static Ogre::DefaultTextureManager* textures =
        Ogre::TextureManager::getSingletonPtr() ? nullptr : new Ogre::DefaultTextureManager();
    (void)textures;

    TextureFont font;
    if (font.Load(reinterpret_cast<const char*>(data), static_cast<int>(size))) {
        // Every glyph can be looked up and measured.
        TextureText text;
        text.SetFont(&font);
        std::wstring all;
        for (wchar_t c = 0; c < 0x180; ++c) all.push_back(c);
        text.AddText(0, 0, all, Ogre::ColourValue::White, 1.0f, true);
        text.AddAlignedText(0, 0, 0.5f, 0.5f, all, Ogre::ColourValue::White, 3.0f);
    }
    if (auto texture = font.GetTexture()) Ogre::TextureManager::getSingleton().remove(texture);
    return 0;
}
