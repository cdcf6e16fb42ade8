// Screen texts: queueing, alignment, the glyph quads written into the mesh,
// the batch limit of 16-bit indices, the material, and red text drawn into a
// real frame.
#include "Engine/TextureText.h"

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/EngineRecords.h"
#include "Engine/OriginalViewportSize.h"
#include "Engine/TextureFont.h"
#include "tests/Engine/FontFixtures.h"
#include "tests/support/OgreFixture.h"

namespace {

// Matches the bytes of one vertex in the mesh: 32 in all, copied straight out of the buffer by
// ReadVertices, so a change to the order or size of a field there has to be made here too. The
// position is the text's anchor, the same on all corners of a quad; how far a corner lies from it
// is in offsetX and offsetY.
struct Vertex {
    float x, y, z;
    std::uint32_t colour;
    float u, v;
    float offsetX, offsetY;
};

// A file that can't be opened gives an empty string and no error, so a wrong content path shows up
// only later, when the material is used.
std::string ReadSource(const std::string& name) {
    std::ifstream in(std::string(ORBISLE_CONTENT_MATERIALS_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TextureTextTest : public testing_support::RenderTest {
protected:
    // The content's "Font" material, the small font and, when asked, its outline texture.
    void SetUp() override {
        RenderTest::SetUp();
        // Makes the list that the material test reads through GetNamedCallbacks. TearDown destroys
        // it before the render base is torn down, the reverse of the order here.
        CreateNamedCallbacks();
        for (const char* name : {"Font.material", "Font.vert", "Font.frag", "FontShadow.frag"})
            WriteResource(name, ReadSource(name));
        WriteResource("Small.fnt", font_fixtures::SmallFont().Bytes());
        WriteResource("SmallOutline.tga", font_fixtures::MakeTga(32, 32, font_fixtures::SmallFont().glyphs));
        // The files are written before the mount and the font is loaded after it, since
        // LoadFromResource looks the font up by resource name.
        MountResources();
        ASSERT_TRUE(m_Font.LoadFromResource("Small.fnt", ""));
        // The material test finds this size again in the shader constant, as 64 and 1/64.
        TextureTextViewportSize().Set(64.0f, 64.0f);
    }
    void TearDown() override {
        DestroyNamedCallbacks();
        RenderTest::TearDown();
    }

    // A text object on the small font and the test's scene manager.
    std::unique_ptr<TextureText> MakeText(TextureFont& font) {
        auto text = std::make_unique<TextureText>();
        // Hands over the font's address, so the font has to outlive the text. Tests with a font of
        // their own declare it before the text.
        text->SetFont(&font);
        text->SetSceneManager(SceneManager());
        return text;
    }

    // Call this only after an Update that made the buffers. The caller gives the count because the
    // buffers may have room for more characters than are drawn.
    static std::vector<Vertex> ReadVertices(const TextureText& text, int count) {
        std::vector<Vertex> vertices(static_cast<std::size_t>(count));
        text.GetVertexBuffer()->readData(0, vertices.size() * sizeof(Vertex), vertices.data());
        return vertices;
    }
    static std::vector<std::uint16_t> ReadIndices(const TextureText& text, int count) {
        std::vector<std::uint16_t> indices(static_cast<std::size_t>(count));
        text.GetIndexBuffer()->readData(0, indices.size() * sizeof(std::uint16_t), indices.data());
        return indices;
    }
    // Looks in all resource groups, so the clone is found whichever one holds it. The pointer
    // belongs to the material as it is now; fetch it again after a callback has cloned the
    // template anew.
    static Ogre::Technique* Technique(const TextureText& text) {
        return Ogre::MaterialManager::getSingleton()
            .getByName(text.GetMaterialName(), Ogre::RGN_AUTODETECT)
            ->getTechnique(0);
    }

    TextureFont m_Font;
};

const Ogre::ColourValue kRed(1.0f, 0.0f, 0.0f, 1.0f);

TEST_F(TextureTextTest, TransparentTextsAreNotQueuedAndMakeNoMesh) {
    auto text = MakeText(m_Font);
    EXPECT_EQ(text->AddText(0, 0, std::wstring(L"AB"), Ogre::ColourValue(1, 1, 1, 0), 1.0f, true), 0);
    // An alpha of 1e-8 is not zero, yet the text is dropped, so a plain comparison with 0 would
    // not be enough.
    EXPECT_EQ(text->AddText(0, 0, std::string("AB"), Ogre::ColourValue(1, 1, 1, 1e-8f)), 0);
    text->AddAlignedText(0, 0, 0.5f, 0.5f, L"AB", Ogre::ColourValue(1, 1, 1, 0));
    EXPECT_TRUE(text->GetItems().empty());
    EXPECT_EQ(text->GetCharacterCount(), 0);

    text->Update();
    // With nothing ever queued, Update makes no buffers and the entity stays null. After a first
    // visible text it exists and is only hidden, as the next test shows.
    EXPECT_EQ(text->GetCapacity(), 0);
    EXPECT_EQ(text->GetEntity(), nullptr);
}

TEST_F(TextureTextTest, CapacityGrowsBeyondTheCountAndNeverShrinks) {
    auto text = MakeText(m_Font);
    text->AddText(0, 0, std::wstring(1001, L'A'), kRed);
    text->Update();
    // 1001 characters get room for 2001, so a text that grows a little from frame to frame needs
    // no new mesh each time.
    EXPECT_EQ(text->GetCapacity(), 2001);
    EXPECT_EQ(text->GetDrawnQuadCount(), 1001);
    ASSERT_NE(text->GetEntity(), nullptr);
    EXPECT_TRUE(text->GetEntity()->isVisible());
    // OGRE draws queue groups in ascending order, so 99 comes after the main group, 50, and just
    // before the overlays, 100.
    EXPECT_EQ(text->GetEntity()->getRenderQueueGroup(), 99);
    // Kept for comparison only: the same address after the next Update shows that the mesh was not
    // made again.
    const Ogre::Entity* entity = text->GetEntity();

    text->Clear();
    text->AddText(0, 0, std::wstring(L"AB"), kRed);
    text->Update();
    EXPECT_EQ(text->GetCapacity(), 2001);
    EXPECT_EQ(text->GetEntity(), entity) << "no new mesh while the texts fit";

    // An empty frame hides the entity; the buffers stay.
    text->Clear();
    text->Update();
    EXPECT_FALSE(text->GetEntity()->isVisible());
    EXPECT_EQ(text->GetCapacity(), 2001);
}

// A font's advances are the file's: a width beyond what an int holds is
// answered as the largest (or smallest) int, never by an overflowing cast.
TEST_F(TextureTextTest, AWidthBeyondAnIntIsHeldAtItsLimit) {
    // Fractions are cut towards zero, so -3.5 gives -3 and not -4. NaN needs a case of its own
    // because it compares false with both limits and would slip past a plain range check.
    const struct {
        float width;
        int pixels;
    } cases[] = {{12.9f, 12},
                 {-3.5f, -3},
                 {3e9f, std::numeric_limits<int>::max()},
                 {-3e9f, std::numeric_limits<int>::min()},
                 {std::numeric_limits<float>::infinity(), std::numeric_limits<int>::max()},
                 {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases) EXPECT_EQ(TextureText::WidthInPixels(c.width), c.pixels) << c.width;

    // A font whose glyph advances by 2^31 - 1 pixels.
    font_fixtures::FontFile file = font_fixtures::SmallFont();
    for (auto& glyph : file.glyphs) glyph.advance = 0x7FFFFFFF;
    const std::string bytes = file.Bytes();
    TextureFont huge;
    ASSERT_TRUE(huge.Load(bytes.data(), static_cast<int>(bytes.size())));
    auto text = MakeText(huge);
    // Four such advances add up to about 8.6e9, far beyond 2147483647, so the returned width is
    // held at the limit.
    EXPECT_EQ(text->AddText(0, 0, std::wstring(L"AAAA"), kRed, 1.0f, true), std::numeric_limits<int>::max());
}

TEST_F(TextureTextTest, QuadsOfAKernedPairAndTheirIndices) {
    auto text = MakeText(m_Font);
    EXPECT_EQ(text->AddText(10, 20, std::string("AB"), kRed, 2.0f), 30) << "(9 - 2 + 8) x 2 pixels";
    text->Update();
    ASSERT_EQ(text->GetDrawnQuadCount(), 2);
    const Ogre::SubMesh* subMesh = text->GetMesh()->getSubMesh(0);
    // These are the counts to draw, not the buffer sizes: 2 quads with 4 vertices and 6 indices
    // each.
    EXPECT_EQ(subMesh->vertexData->vertexCount, 8u);
    EXPECT_EQ(subMesh->indexData->indexCount, 12u);

    const std::vector<Vertex> v = ReadVertices(*text, 8);
    const TextureFont::Glyph& a = m_Font.GetGlyph(L'A');
    const TextureFont::Glyph& b = m_Font.GetGlyph(L'B');
    // A: left = 1 x 2, top = 2 x 2, 8 x 10 pixels doubled. B: pen 9, kerning -2.
    const float expected[8][2] = {{2, 4}, {18, 4}, {18, 24}, {2, 24}, {14, 4}, {28, 4}, {28, 24}, {14, 24}};
    // B starts at (9 - 2) x 2 = 14 and is 7 pixels wide, doubled to 14, so it ends at 28. The
    // corners run top left, top right, bottom right, bottom left.
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[i].x, 10.0f);
        EXPECT_FLOAT_EQ(v[i].y, 20.0f);
        EXPECT_FLOAT_EQ(v[i].z, -1.0f);
        // ABGR keeps red in the lowest byte, so kRed is 0xFF0000FF.
        EXPECT_EQ(v[i].colour, kRed.getAsABGR());
        EXPECT_FLOAT_EQ(v[i].offsetX, expected[i][0]);
        EXPECT_FLOAT_EQ(v[i].offsetY, expected[i][1]);
        const TextureFont::Glyph& glyph = i < 4 ? a : b;
        // The glyph's texture corners are stored in the same order as the quad's, hence the same i
        // % 4.
        EXPECT_FLOAT_EQ(v[i].u, glyph.corners[i % 4].x);
        EXPECT_FLOAT_EQ(v[i].v, glyph.corners[i % 4].y);
    }
    const std::vector<std::uint16_t> indices = ReadIndices(*text, 12);
    // Each quad is two triangles that share the diagonal from corner 0 to corner 2; the second
    // quad repeats the pattern with 4 added.
    EXPECT_EQ(indices, (std::vector<std::uint16_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));
}

TEST_F(TextureTextTest, AlignedTextEndsAtTheGivenPointAndIsCentredOnIt) {
    auto text = MakeText(m_Font);
    const float w = 64.0f, y = 20.0f;
    const float width = text->GetTextWidth(1.0f, L"AB");
    EXPECT_FLOAT_EQ(width, 15.0f);
    // The two factors are the shares of width and line height by which the text is moved back from
    // the point: 1.0 x 15 = 15 and 0.5 x 12 = 6. The item therefore starts at 34 - 15 = 19 and 20
    // - 6 = 14.
    text->AddAlignedText(w - 30.0f, y, 1.0f, 0.5f, L"AB", kRed, 1.0f);
    ASSERT_EQ(text->GetItems().size(), 1u);
    const TextureText::Item& item = text->GetItems()[0];
    EXPECT_FLOAT_EQ(item.x + width, w - 30.0f) << "the text ends 30 pixels left of w";
    EXPECT_FLOAT_EQ(item.y + m_Font.GetLineHeight() * 0.5f, y) << "centred on y";
    EXPECT_FLOAT_EQ(item.dx, 15.0f);
    EXPECT_FLOAT_EQ(item.dy, 6.0f);

    // The quads still hang from the given point.
    text->Update();
    const std::vector<Vertex> v = ReadVertices(*text, 8);
    // Item position plus shift gives the point again, 19 + 15 = 34. The shift shows up in the
    // corner offsets instead, 1 - 15 = -14 and 2 - 6 = -4.
    EXPECT_FLOAT_EQ(v[0].x, w - 30.0f);
    EXPECT_FLOAT_EQ(v[0].y, y);
    EXPECT_FLOAT_EQ(v[0].offsetX, 1.0f - 15.0f);
    EXPECT_FLOAT_EQ(v[0].offsetY, 2.0f - 6.0f);
}

TEST_F(TextureTextTest, ABatchBeyondSixteenBitIndicesDrawsOnlyWhatTheyReach) {
    auto text = MakeText(m_Font);
    // 16-bit indices reach 65536 vertices, which is 16384 quads. The limit falls inside the second
    // text: all 15000 of A and 1384 of B are drawn, and 3616 characters are left out.
    text->AddText(0, 0, std::wstring(15000, L'A'), kRed);
    text->AddText(0, 30, std::wstring(5000, L'B'), kRed);
    text->Update();
    EXPECT_EQ(text->GetCapacity(), TextureText::kMaxCharacters);
    EXPECT_EQ(text->GetDrawnQuadCount(), TextureText::kMaxCharacters);
    const Ogre::SubMesh* subMesh = text->GetMesh()->getSubMesh(0);
    EXPECT_EQ(subMesh->vertexData->vertexCount, 65536u);
    EXPECT_EQ(subMesh->indexData->indexCount, 6u * 16384u);
    const std::vector<std::uint16_t> indices = ReadIndices(*text, 6 * 16384);
    // The last quad's first index stands at 6 x 16383 and has the value 4 x 16383 = 65532.
    EXPECT_EQ(indices[6 * 16383], 65532) << "the last quad uses the last vertices, nothing wraps to 0";
    EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), 65535);
    EXPECT_EQ(Log().Count("characters beyond the batch's 16384 were not drawn"), 1u);

    // The same frame again does not make the mesh anew.
    const Ogre::Entity* entity = text->GetEntity();
    // The 20000 queued characters still exceed the capacity of 16384. A rebuild decided by that
    // comparison alone would make a new mesh on every frame.
    text->Update();
    EXPECT_EQ(text->GetEntity(), entity);
}

TEST_F(TextureTextTest, MaterialIsAPrivateFontCloneWithItsTextureConstantsAndCallback) {
    // Without an outline texture the shadow pass goes.
    auto plain = MakeText(m_Font);
    plain->AddText(0, 0, std::wstring(L"A"), kRed);
    plain->Update();
    // rfind with position 0 tests for a prefix: the clone's name starts with the template's but
    // must not equal it, or a change for one text would alter the shared material.
    EXPECT_EQ(plain->GetMaterialName().rfind("Font", 0), 0u);
    EXPECT_NE(plain->GetMaterialName(), "Font");
    Ogre::Technique* technique = Technique(*plain);
    ASSERT_EQ(technique->getNumPasses(), 1u);
    Ogre::Pass* main = technique->getPass(0);
    EXPECT_EQ(main->getName(), "Main");
    EXPECT_EQ(main->getTextureUnitState(0)->getTextureName(), m_Font.GetTextureName());
    const auto params = main->getVertexProgramParameters();
    const Ogre::GpuConstantDefinition* size = params->_findNamedConstantDefinition("original_viewport_size");
    // The lookup gives null when the vertex program has no such constant, and the next line would
    // then read through it.
    ASSERT_NE(size, nullptr);
    const float* values = params->getFloatPointer(size->physicalIndex);
    EXPECT_FLOAT_EQ(values[0], 64.0f);
    EXPECT_FLOAT_EQ(values[3], 1.0f / 64.0f);

    const NamedCallbackList* callbacks = GetNamedCallbacks();
    ASSERT_NE(callbacks, nullptr);
    ASSERT_EQ(std::count_if(callbacks->begin(), callbacks->end(), [](const auto& c) { return c.first == "Font"; }), 1);
    // Calls the first entry without looking at its name, so this relies on the "Font" callback
    // standing at the front of the list. OGRE refuses a second resource of the same name in a
    // group, so the old clone has to go before the new one is made.
    callbacks->front().second();  // clones the template into the same name again
    EXPECT_TRUE(Ogre::MaterialManager::getSingleton().resourceExists(plain->GetMaterialName(), Ogre::RGN_DEFAULT));

    // With one the shadow pass draws it; a missing one draws no black boxes.
    TextureFont outlined, missing;
    ASSERT_TRUE(outlined.LoadFromResource("Small.fnt", "SmallOutline.tga"));
    // Loading succeeds although the outline file does not exist; the absence shows only in the
    // number of passes below.
    ASSERT_TRUE(missing.LoadFromResource("Small.fnt", "NoSuchOutline.tga"));
    auto shadowed = MakeText(outlined);
    shadowed->AddText(0, 0, std::wstring(L"A"), kRed);
    shadowed->Update();
    technique = Technique(*shadowed);
    ASSERT_EQ(technique->getNumPasses(), 2u);
    // The shadow is pass 0 and so is drawn before the main pass, which puts the glyphs on top of
    // their outline.
    EXPECT_EQ(technique->getPass(0)->getName(), "Shadow");
    EXPECT_EQ(technique->getPass(0)->getTextureUnitState(0)->getTextureName(), "SmallOutline.tga");
    auto unshadowed = MakeText(missing);
    unshadowed->AddText(0, 0, std::wstring(L"A"), kRed);
    unshadowed->Update();
    EXPECT_EQ(Technique(*unshadowed)->getNumPasses(), 1u);
}

TEST_F(TextureTextTest, RedTextIsDrawnWhereItsGlyphsAre) {
    auto text = MakeText(m_Font);
    // Without filtering each texel keeps its full colour when doubled in size. Smoothing would
    // blend the glyph edges with their surroundings, and points near an edge could miss the
    // expected red.
    text->SetFiltering(Ogre::TFO_NONE);
    // The same text as in the quad test, so pixels follow from anchor plus offset: A starts at 10
    // + 2 = 12 and 20 + 4 = 24, B at 10 + 14 = 24.
    text->AddText(10, 20, std::string("AB"), kRed, 2.0f);
    text->Update();
    const Ogre::Image frame = RenderFrame();

    // A covers x 12..27, y 24..43; B covers x 24..37.
    for (auto [x, y] : {std::pair{14, 26}, {20, 34}, {26, 42}, {35, 30}}) {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        EXPECT_TRUE(ColourNear(PixelAt(frame, x, y), kRed));
    }
    // Four of these points lie just outside the glyphs: left of A, right of B, below both, and at
    // y 20, the anchor's own line, which is above the glyph tops at 24.
    for (auto [x, y] : {std::pair{5, 5}, {10, 30}, {45, 30}, {20, 50}, {20, 20}}) {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        EXPECT_TRUE(ColourNear(PixelAt(frame, x, y), Ogre::ColourValue::Black));
    }

    text->Clear();
    text->Update();
    // This pixel was red in the frame before, so black here shows that the empty Update hid the
    // old quads.
    EXPECT_TRUE(ColourNear(PixelAt(RenderFrame(), 20, 34), Ogre::ColourValue::Black)) << "cleared texts vanish";
}

}  // namespace
