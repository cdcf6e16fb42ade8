// Texts along curves: handle numbering, measuring, the letter layout along a
// path, the batch meshes and their materials, the per-frame alphas, the
// outline pass, and captions drawn into real frames.
#include "Project/places/StaticText3D.h"

#include "Engine/TextureFont.h"
#include "tests/Project/places/StaticText3DFixtures.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using text3d_fixtures::StraightPath;
using Vertex = CStaticText3D::TextVertex;

// Tests texts along curves from the arithmetic of their handles up to drawn pixels. The fixture
// writes shaders, materials and a small font, mounts them, loads m_Font and makes a two-pass
// material without programs for checks that need no shader. The layout and mesh tests call
// AddText, then Build, and read entries, vertices or meshes; changed text or scale goes through
// RefreshGeometry. Alphas follow a course of their own for each frame: SetEntryAlpha, then
// UpdateShaderParameters, which uses them up. The rendering fixture at the end sets a fixed camera
// so that world positions can be turned into pixels.
constexpr float kUnitsPerPixel = 122.0f / text3d_fixtures::kLineHeight;
const Ogre::Vector3 kUp = Ogre::Vector3::UNIT_Z;
const Ogre::ColourValue kWhite = Ogre::ColourValue::White;
const Ogre::Vector3 kNoOffset = Ogre::Vector3::ZERO;

std::string ReadSource(const std::string& name) {
    std::ifstream in(std::string(ORBISLE_CONTENT_MATERIALS_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class StaticText3DTest : public testing_support::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        for (const char* name : {"StaticText3D.material", "StaticText3D.vert", "StaticText3D.frag",
                                 "StaticText3DShadow.frag"})
            WriteResource(name, ReadSource(name));
        WriteResource("Text3D.fnt", text3d_fixtures::FontBytes());
        WriteResource("Text3DOutline.tga", text3d_fixtures::OutlineBytes());
        MountResources();
        // The font can be loaded once its two files are written and mounted, so this has to follow
        // MountResources. The outline texture is given here too and later turns up in the Shadow
        // pass of each built material.
        ASSERT_TRUE(m_Font.LoadFromResource("Text3D.fnt", "Text3DOutline.tga"));
        // A material without programs for the mesh and material checks.
        Ogre::MaterialPtr plain = Ogre::MaterialManager::getSingleton().create("PlainText3D", kGroup);
        Ogre::Technique* technique = plain->getTechnique(0);
        // A new Ogre material already has one technique with one pass, so the first pass is just
        // renamed and the second one added. The passes are looked up by these names, and each
        // needs a texture unit: Build puts the font's texture into Main and the outline into
        // Shadow.
        technique->getPass(0)->setName("Shadow");
        technique->getPass(0)->createTextureUnitState();
        technique->createPass()->setName("Main");
        technique->getPass(1)->createTextureUnitState();
    }
    void TearDown() override {
        // Ogre refuses to create a material under a name already in use, so the name is freed for
        // the next SetUp.
        Ogre::MaterialManager::getSingleton().remove("PlainText3D", kGroup);
        RenderTest::TearDown();
    }

    std::unique_ptr<CStaticText3D> MakeText(const std::string& material = "PlainText3D") {
        return std::make_unique<CStaticText3D>(SceneManager(), &m_Font, nullptr, "", material);
    }
    static Ogre::Technique* TechniqueOf(Ogre::Entity* entity) {
        return entity->getSubEntity(0)->getMaterial()->getTechnique(0);
    }

    // Handed to the texts by address, so it is a member of the fixture and outlives the texts that
    // the tests hold as locals.
    TextureFont m_Font;
};

TEST_F(StaticText3DTest, HandlesCountHundredTextsABatchAndEmptyTextsOpenTheNext) {
    auto text = MakeText();
    const CSplinePath path = StraightPath({0, 0, 0}, {100, 0, 0});
    std::vector<TextHandle> handles;
    for (int i = 0; i < 101; ++i) handles.push_back(text->AddText(path, kNoOffset, kUp, L"A", kWhite, false, 0, 1, 0));
    const TextHandle a = text->AddText(path, kNoOffset, kUp, L"A", kWhite, false, 0, 1, 0);
    const TextHandle empty = text->AddText(path, kNoOffset, kUp, L"", kWhite, false, 0, 1, 0);
    const TextHandle b = text->AddText(path, kNoOffset, kUp, L"B", kWhite, false, 0, 1, 0);

    // The first 100 texts fill batch 0 with indices 0 to 99, and the 101st opens batch 1, where a
    // follows at index 1. The empty text gets batch -1 and still closes batch 1, so b starts batch
    // 2 although 98 places were free.
    const struct {
        TextHandle handle;
        int batch, index;
    } cases[] = {
        {handles[0], 0, 0}, {handles[99], 0, 99}, {handles[100], 1, 0}, {a, 1, 1}, {empty, -1, 0}, {b, 2, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.handle.batch, c.batch);
        EXPECT_EQ(c.handle.index, c.index);
    }

    text->Build();
    ASSERT_EQ(text->GetBatches().size(), 3u);
    ASSERT_EQ(text->m_BatchEntities.size(), 3u);
    EXPECT_EQ(text->GetBatches()[0].count, 100);
    EXPECT_EQ(text->GetBatches()[1].count, 2);
    EXPECT_EQ(text->GetBatches()[2].count, 1);
    EXPECT_EQ(text->FindEntry(b).text, L"B");
    EXPECT_EQ(text->FindEntry(a).text, L"A");
    // A handle of no text finds the first entry.
    text->FindEntry(handles[0]).colour = Ogre::ColourValue::Red;
    // FindEntry returns a reference even for batch 7, which does not exist, and the red just
    // written through the first handle shows which entry that is. A caller cannot tell a bad
    // handle from a good one by this call, and writing through a bad one changes the first text.
    EXPECT_EQ(text->FindEntry(TextHandle{7, 0}).colour, Ogre::ColourValue::Red);
}

TEST_F(StaticText3DTest, AnEmptyFirstTextKeepsRecordsEntitiesAndHandlesPaired) {
    auto text = MakeText();
    const CSplinePath path = StraightPath({0, 0, 0}, {100, 0, 0});
    text->AddText(path, kNoOffset, kUp, L"", kWhite, false, 0, 1, 0);
    const TextHandle a = text->AddText(path, kNoOffset, kUp, L"A", kWhite, false, 0, 1, 0);
    EXPECT_EQ(a.batch, 1);
    text->Build();
    ASSERT_EQ(text->GetBatches().size(), 2u);
    ASSERT_EQ(text->m_BatchEntities.size(), 2u);
    // The empty text leaves a record with no texts and a null entity in the same place. Records,
    // entities and the batch numbers in handles thus share one index; code that walks the entities
    // must expect null.
    EXPECT_EQ(text->GetBatches()[0].count, 0);
    EXPECT_EQ(text->m_BatchEntities[0], nullptr);
    EXPECT_NE(text->m_BatchEntities[1], nullptr);
    EXPECT_EQ(text->FindBatch(a), &text->GetBatches()[1]);
    text->SetEntryAlpha(1.0f, a);
    // Also runs over the null entity of batch 0, which must be passed over without harm while
    // batch 1 is shown.
    text->UpdateShaderParameters();
    EXPECT_TRUE(text->m_BatchEntities[1]->isVisible());
}

// In the fixture's font A advances 9 pixels and B 8, so AB measures 9 + 8 - 2 = 15 and BA 17.
TEST_F(StaticText3DTest, MeasureTextAddsAdvancesAndKerningOfCharactersThatHaveGlyphs) {
    auto text = MakeText();
    const struct {
        const wchar_t* text;
        float pixels;
    } cases[] = {
        {L"", 0.0f},
        {L"A", 9.0f},
        {L"AB", 15.0f},        // the pair A-B is kerned by -2
        {L"BA", 17.0f},        // no pair B-A
        {L"A\u263AB", 17.0f},  // a character without a glyph adds nothing and breaks the pair
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(text->MeasureText(c.text, false), c.pixels) << std::wstring(c.text).size();
        // The flag asks for world units at letter size 1 instead of font pixels: AB gives 15 * 122
        // / 12 = 152.5. The layout multiplies such widths by the letter size.
        EXPECT_FLOAT_EQ(text->MeasureText(c.text, true), c.pixels * kUnitsPerPixel);
    }
}

// The pen positions that the layout used, recovered from the left edges of
// the quads, and the distance after the last letter.
struct Pens {
    std::vector<float> at;
    float after = 0.0f;
};

// Runs the layout backwards. The left edge of a letter lies at pen + (kern + xOffset) * k, so
// taking that part away leaves the pen. It holds for texts laid along +x from x = 0 without an
// offset, whose characters all have glyphs, because the quad number rises with each character.
Pens PensOf(const std::vector<Vertex>& vertices, const std::wstring& text, float k, const TextureFont& font) {
    Pens pens;
    wchar_t previous = 0;
    size_t quad = 0;
    for (wchar_t c : text) {
        const TextureFont::Glyph& glyph = font.GetGlyph(c);
        float kern = 0.0f;
        if (previous) {
            const auto& table = font.GetGlyph(previous).kerning;
            if (table.count(c)) kern = table.at(c);
        }
        pens.at.push_back(vertices[quad * 4].x - (kern + glyph.xOffset) * k);
        // The kerning that shifts a letter also shifts what follows it, so it counts in the
        // advance. Overwritten for each letter, the value that remains is the end of the last one,
        // without any gap.
        pens.after = pens.at.back() + (kern + glyph.advance) * k;
        previous = c;
        ++quad;
    }
    return pens;
}

TEST_F(StaticText3DTest, LettersFillTheirRangeAlongThePath) {
    const float L = 1000.0f;
    const struct {
        const wchar_t* text;
        float letterSize, start, end, scale;
        bool centred;
        float firstPen, lastAfter;  // distances along the path, before any gap after the last letter
    } cases[] = {
        // Letters of a set size spread over the range by equal gaps.
        {L"AB", 0.5f, 0.0f, 1.0f, 1.0f, false, 0.0f, L},
        {L"HELLO", 0.25f, 0.1f, 0.6f, 1.0f, false, 100.0f, 600.0f},
        // Stretched letters fill the range exactly.
        {L"AB", 0.0f, 0.2f, 0.7f, 1.0f, false, 200.0f, 700.0f},
        // Half size, centred, on the whole path: from L/4 to 3L/4.
        {L"HELLO", 0.0f, 0.0f, 1.0f, 0.5f, true, L / 4, 3 * L / 4},
        // Not centred: it starts where its range starts.
        {L"HELLO", 0.0f, 0.0f, 1.0f, 0.5f, false, 0.0f, L / 2},
    };
    for (const auto& c : cases) {
        auto text = MakeText();
        // The scale is read when the letters are laid out, so it is set before Build; a later
        // change needs RefreshGeometry.
        text->scale = c.scale;
        const CSplinePath path = StraightPath({0, 0, 0}, {L, 0, 0});
        text->AddText(path, kNoOffset, kUp, c.text, kWhite, c.centred, c.start, c.end, c.letterSize);
        text->Build();
        const std::wstring string = c.text;
        const float W = text->MeasureText(string, true);
        // A letter size above 0 is used as it is, times the scale. A size of 0 stretches the text
        // instead: HELLO is 457.5 units wide at size 1, so on a range of 1000 at half scale u is
        // about 1.093 and the letters cover 500.
        const float u = c.letterSize > 0 ? c.letterSize * c.scale : (c.end - c.start) * L * c.scale / W;
        const float k = u * kUnitsPerPixel;
        const std::vector<Vertex>& vertices = text->GetBatchVertices(0);
        ASSERT_EQ(vertices.size(), string.size() * 4);
        const Pens pens = PensOf(vertices, string, k, m_Font);
        // For HELLO at size 0.25 between 100 and 600 the letters take about 114.4 units, and the
        // other 385.6 are shared by four gaps of 96.4. The first pen thus stays at the start of
        // the range and the last letter ends at 600.
        EXPECT_NEAR(pens.at.front(), c.firstPen, 0.1f) << string;
        EXPECT_NEAR(pens.after, c.lastAfter, 0.1f) << string << " " << c.letterSize;
        // Every letter stands in the plane of the up direction, down from the path.
        for (const Vertex& v : vertices) {
            EXPECT_FLOAT_EQ(v.z, 0.0f);
            // With the path along +x and up along +z, the letters hang towards -y, so their z
            // stays at 0 and no corner rises above the path.
            EXPECT_LE(v.y, 0.0f);
            EXPECT_EQ(v.slot, 0.0f);
        }
    }
}

TEST_F(StaticText3DTest, AFinalFullStopFollowsAtAFractionOfTheGapAndOneLetterGetsNone) {
    const float L = 1000.0f;
    auto text = MakeText();
    const CSplinePath path = StraightPath({0, 0, 0}, {L, 0, 0});
    const TextHandle dotted = text->AddText(path, kNoOffset, kUp, L"AB.", kWhite, false, 0, 1, 0.5f);
    const TextHandle single = text->AddText(path, kNoOffset, kUp, L"A", kWhite, false, 0, 1, 0.5f);
    text->Build();
    const float k = 0.5f * kUnitsPerPixel;
    const std::vector<Vertex>& vertices = text->GetBatchVertices(0);
    ASSERT_EQ(vertices.size(), 16u);

    // The space left over is divided by the number of letters less one. The text AB. is 18 pixels
    // wide, 91.5 units at size 0.5, so each of the two gaps is (1000 - 91.5) / 2 = 454.25.
    const float gap = (L - text->MeasureText(L"AB.", true) * 0.5f) / 2.0f;
    // A batch keeps the vertices of its texts one after the other in the order they were added:
    // twelve for the dotted text, then four for the single letter.
    const Pens pens = PensOf(std::vector<Vertex>(vertices.begin(), vertices.begin() + 12), L"AB.", k, m_Font);
    EXPECT_NEAR(pens.at[1] - pens.at[0], 9 * k + gap, 0.05f);
    // Just 0.3 of the gap, about 136.3 units, stands before the full stop. Its pen is therefore
    // near 667 rather than close to the end of the range, and a sentence with a final stop does
    // not fill its path.
    EXPECT_NEAR(pens.at[2] - pens.at[1], (-2 + 8) * k + 0.3f * gap, 0.05f);

    // One letter: no gap; its centre lies half way along its advance, half a
    // line down from the path.
    const Pens one = PensOf(std::vector<Vertex>(vertices.begin() + 12, vertices.end()), L"A", k, m_Font);
    EXPECT_NEAR(one.at[0], 0.0f, 0.05f);
    const Ogre::Vector3 centre = text->FindEntry(single).centre;
    // With k about 5.08, half the advance of 9 pixels is about 22.9 units along the path, and half
    // the line height of 12 is 30.5 units down.
    EXPECT_NEAR(centre.x, 4.5f * k, 0.05f);
    EXPECT_NEAR(centre.y, -text3d_fixtures::kLineHeight * k / 2, 0.05f);
    EXPECT_NEAR(centre.z, 0.0f, 1e-4f);
    // The slot number rides in w, the colour packed A B G R from the top byte.
    EXPECT_EQ(vertices[12].slot, 1.0f);
    EXPECT_EQ(text->FindBatch(dotted)->centres.size(), 2u);
}

TEST_F(StaticText3DTest, TheQuadCornersCarryTheGlyphAndTheColour) {
    auto text = MakeText();
    const CSplinePath path = StraightPath({0, 0, 0}, {100, 0, 0});
    const TextHandle handle = text->AddText(path, Ogre::Vector3(10, 20, 30), kUp, L"A", Ogre::ColourValue(1, 0.5f, 0, 0.25f),
                                            false, 0, 1, 0.1f);
    text->Build();
    const std::vector<Vertex>& v = text->GetBatchVertices(0);
    ASSERT_EQ(v.size(), 4u);
    // The offset is counted in units of the letter size: its x runs along the path, its y down and
    // its z along the up direction. At size 0.1 the offset (10, 20, 30) moves the letter by 1, 2
    // and 3 units, and k, about 1.017, places the glyph's own offsets.
    const float u = 0.1f, k = u * kUnitsPerPixel;
    const TextureFont::Glyph& glyph = m_Font.GetGlyph(L'A');
    // A = P + d (xoffset k + 10 u) + C (yoffset k + 20 u) + U 30 u, with d = +x, C = -y, U = +z.
    const Ogre::Vector3 A(1 * k + 10 * u, -(2 * k + 20 * u), 30 * u);
    // The corners run from top left over top right and bottom right to bottom left. The index
    // pattern of the mesh and the glyph's texture corners follow the same order, so a change to
    // one needs a change to the others.
    const Ogre::Vector3 expected[4] = {A, A + Ogre::Vector3(8 * k, 0, 0), A + Ogre::Vector3(8 * k, -10 * k, 0),
                                       A + Ogre::Vector3(0, -10 * k, 0)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(v[i].x, expected[i].x, 1e-3f) << i;
        EXPECT_NEAR(v[i].y, expected[i].y, 1e-3f) << i;
        EXPECT_NEAR(v[i].z, expected[i].z, 1e-3f) << i;
        EXPECT_EQ(v[i].u, glyph.corners[i].x);
        EXPECT_EQ(v[i].v, glyph.corners[i].y);
        // Channels are cut, not rounded: alpha 0.25 * 255 = 63.75 becomes 3F, green 127.5 becomes
        // 7F, blue is 00 and red FF.
        EXPECT_EQ(v[i].colour, 0x3F007FFFu);
    }
    const Ogre::AxisAlignedBox box = text->GetEntryBox(handle);
    EXPECT_NEAR(box.getMinimum().x, expected[0].x, 1e-3f);
    EXPECT_NEAR(box.getMaximum().x, expected[1].x, 1e-3f);
    EXPECT_NEAR(box.getMinimum().y, expected[2].y, 1e-3f);
}

TEST_F(StaticText3DTest, ColourChannelsOutsideZeroToOneArePackedClamped) {
    const struct {
        Ogre::ColourValue colour;
        std::uint32_t packed;  // A B G R from the top byte
    } cases[] = {
        {Ogre::ColourValue(1, 0.5f, 0, 0.25f), 0x3F007FFFu},
        {Ogre::ColourValue(2, -1, 0.5f, 1.5f), 0xFF7F00FFu},
        {Ogre::ColourValue(-0.5f, 3, 1, -2), 0x00FFFF00u},
    };
    // Clamping must come before the channels are packed. A red of 2 would give 510, which needs
    // nine bits and would spill into the green byte next to it.
    for (const auto& c : cases) {
        auto text = MakeText();
        text->AddText(StraightPath({0, 0, 0}, {100, 0, 0}), kNoOffset, kUp, L"A", c.colour, false, 0, 1, 0.1f);
        text->Build();
        const std::vector<Vertex>& v = text->GetBatchVertices(0);
        ASSERT_EQ(v.size(), 4u);
        for (const Vertex& corner : v) EXPECT_EQ(corner.colour, c.packed) << std::hex << c.packed;
    }
}

TEST_F(StaticText3DTest, ARefreshAfterALongerTextDrawsNoMoreThanItsMeshHolds) {
    auto text = MakeText();
    const TextHandle handle =
        text->AddText(StraightPath({0, 0, 0}, {100, 0, 0}), kNoOffset, kUp, L"AB", kWhite, false, 0, 1, 0);
    text->Build();
    ASSERT_EQ(text->m_BatchEntities.size(), 1u);
    // The pointer stays good through the refreshes below, which keep the mesh and change its
    // contents; a second Build would replace the mesh.
    const Ogre::SubMesh* sub = text->m_BatchEntities[0]->getMesh()->getSubMesh(0);
    ASSERT_EQ(sub->indexData->indexCount, 12u);

    // The owner gives the caption a longer string without building again.
    text->FindEntry(handle).text = L"ABABABA";
    text->RefreshGeometry();
    EXPECT_EQ(text->GetBatchVertices(0).size(), 7u * 4u) << "laid out whole";
    // Build sized the buffers for two letters, 8 vertices and 12 indices. A refresh lays out all
    // seven letters but does not enlarge the buffers, so the drawn range has to stop at their end
    // or the card would read beyond them.
    EXPECT_EQ(sub->indexData->indexCount, 12u) << "drawn as far as the mesh reaches";
    EXPECT_LE(sub->indexData->indexCount, sub->indexData->indexBuffer->getNumIndexes());
    EXPECT_EQ(sub->vertexData->vertexBufferBinding->getBuffer(0)->getNumVertices(), 8u);

    // A shorter one draws only its own letters.
    text->FindEntry(handle).text = L"A";
    text->RefreshGeometry();
    // One letter is two triangles, 6 indices. The count shrinks with the text, so the old second
    // letter left in the buffer is not drawn.
    EXPECT_EQ(sub->indexData->indexCount, 6u);
}

TEST_F(StaticText3DTest, ATextWithoutGlyphsHasAZeroBoxAndItsCentreAtItsStart) {
    auto text = MakeText();
    const CSplinePath path = StraightPath({0, 0, 0}, {1000, 0, 0});
    // Neither character has a glyph, so the text adds no vertices but keeps its entry; its start
    // of 0.3 on a path of 1000 puts the centre at 300.
    const TextHandle none = text->AddText(path, kNoOffset, kUp, L"\u263A\u263A", kWhite, false, 0.3f, 1, 0);
    const TextHandle some = text->AddText(path, kNoOffset, kUp, L"A", kWhite, false, 0, 1, 0);
    text->Build();
    EXPECT_EQ(text->GetBatchVertices(0).size(), 4u);
    const Ogre::AxisAlignedBox box = text->GetEntryBox(none);
    EXPECT_TRUE(box.isFinite());
    // A zero box, unlike the null box that GetEntryBox returns for a bad handle, tells a text with
    // nothing to draw from a text that does not exist.
    EXPECT_EQ(box.getMinimum(), Ogre::Vector3::ZERO);
    EXPECT_EQ(box.getMaximum(), Ogre::Vector3::ZERO);
    EXPECT_NEAR(text->FindEntry(none).centre.x, 300.0f, 0.05f);
    EXPECT_NEAR(text->FindEntry(none).centre.y, 0.0f, 1e-4f);
    EXPECT_FALSE(text->GetEntryBox(some).isNull());
    // A first letter beyond its path stands at the path's start.
    auto late = MakeText();
    late->AddText(path, kNoOffset, kUp, L"A", kWhite, false, 1.5f, 2.0f, 0.1f);
    late->Build();
    // The pen falls back to 0 and only the glyph's own x offset of one pixel remains: 0.1 * 122 /
    // 12, about 1.017 units.
    EXPECT_NEAR(late->GetBatchVertices(0)[0].x, 0.1f * kUnitsPerPixel, 1e-3f);
    // Handles of no built text have no box.
    for (const TextHandle bad : {TextHandle{-1, 0}, TextHandle{0, 2}, TextHandle{1, 0}, TextHandle{0, -1}})
        EXPECT_TRUE(text->GetEntryBox(bad).isNull());
}

TEST_F(StaticText3DTest, BuildMakesOneMeshAndMaterialCloneABatch) {
    auto text = MakeText();
    const CSplinePath path = StraightPath({0, 0, 0}, {100, 0, 0});
    text->AddText(path, kNoOffset, kUp, L"AB", kWhite, false, 0, 1, 0);
    text->AddText(path, kNoOffset, kUp, L"A\u263A", kWhite, false, 0, 1, 0);
    text->Build();
    ASSERT_EQ(text->m_BatchEntities.size(), 1u);
    Ogre::Entity* entity = text->m_BatchEntities[0];
    EXPECT_EQ(entity->getName().rfind("StaticText3D", 0), 0u);
    EXPECT_EQ(entity->getMesh()->getName(), entity->getName());
    EXPECT_EQ(entity->getParentSceneNode(), SceneManager()->getRootSceneNode());
    EXPECT_EQ(entity->getRenderQueueGroup(), 100);
    // An infinite box keeps Ogre from culling the batch by the view, so whether it is drawn
    // depends on the entity's visibility.
    EXPECT_TRUE(entity->getMesh()->getBounds().isInfinite());
    EXPECT_FLOAT_EQ(entity->getMesh()->getBoundingSphereRadius(), 100000.0f);

    const Ogre::SubMesh* sub = entity->getMesh()->getSubMesh(0);
    EXPECT_FALSE(sub->useSharedVertices);
    // Room is made for each character, with or without a glyph: four characters give 16 vertices
    // and 24 indices. The character without a glyph draws nothing, which leaves 3 * 6 = 18 indices
    // in use.
    EXPECT_EQ(sub->vertexData->vertexCount, 16u) << "four vertices for every character";
    // Four floats of position take 16 bytes, the packed colour 4 and the two texture coordinates
    // 8, which also explains the colour's offset of 16. The fourth position float carries the
    // text's slot in its batch.
    EXPECT_EQ(sub->vertexData->vertexDeclaration->getVertexSize(0), 28u);
    const Ogre::VertexElement* position = sub->vertexData->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    const Ogre::VertexElement* colour = sub->vertexData->vertexDeclaration->findElementBySemantic(Ogre::VES_DIFFUSE);
    ASSERT_TRUE(position && colour);
    EXPECT_EQ(position->getType(), Ogre::VET_FLOAT4);
    EXPECT_EQ(colour->getType(), Ogre::VET_UBYTE4_NORM);
    EXPECT_EQ(colour->getOffset(), 16u);
    // 16-bit indices can address 65536 vertices, which limits a batch to 16384 characters.
    EXPECT_EQ(sub->indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_16BIT);
    EXPECT_EQ(sub->indexData->indexBuffer->getNumIndexes(), 24u);
    EXPECT_EQ(sub->indexData->indexCount, 18u) << "three drawn glyphs";
    std::vector<std::uint16_t> indices(6);
    // Skips the first letter's six two-byte indices and reads the next six. The second letter's
    // vertices are 4 to 7, joined into the triangles 4-5-6 and 6-7-4.
    sub->indexData->indexBuffer->readData(6 * 2, 12, indices.data());
    EXPECT_EQ(indices, (std::vector<std::uint16_t>{4, 5, 6, 6, 7, 4}));

    const std::string material = sub->getMaterialName();
    EXPECT_EQ(material.rfind("StaticText3DMaterial", 0), 0u);
    Ogre::Technique* technique = TechniqueOf(entity);
    EXPECT_EQ(technique->getPass("Main")->getTextureUnitState(0)->_getTexturePtr(), m_Font.GetTexture());
    EXPECT_EQ(technique->getPass("Shadow")->getTextureUnitState(0)->getTextureName(), "Text3DOutline.tga");

    // A second Build replaces the meshes and clones; nothing of the first stays.
    const std::string mesh = entity->getMesh()->getName();
    // Takes effect at once on the built entities and is also remembered, so the entities of the
    // next Build get 90 as well.
    text->SetRenderQueueGroup(90);
    EXPECT_EQ(entity->getRenderQueueGroup(), 90);
    text->Build();
    EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists(mesh, "General"));
    EXPECT_FALSE(Ogre::MaterialManager::getSingleton().resourceExists(material, "General"));
    ASSERT_EQ(text->m_BatchEntities.size(), 1u);
    EXPECT_EQ(text->m_BatchEntities[0]->getRenderQueueGroup(), 90);
}

TEST_F(StaticText3DTest, RefreshGeometryMovesLettersButKeepsTheBuiltBoxes) {
    auto text = MakeText();
    const TextHandle handle =
        text->AddText(StraightPath({0, 0, 0}, {100, 0, 0}), kNoOffset, kUp, L"AB", kWhite, false, 0, 1, 0);
    text->Build();
    const Ogre::AxisAlignedBox built = text->GetEntryBox(handle);
    const std::vector<Vertex> before = text->GetBatchVertices(0);

    text->scale = 0.5f;
    text->RefreshGeometry();
    const std::vector<Vertex>& after = text->GetBatchVertices(0);
    ASSERT_EQ(after.size(), before.size());
    // Half the scale: every corner half as far from the path's start.
    for (size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i].x, before[i].x * 0.5f, 1e-3f) << i;
    // The entry's own box follows the latest layout, whereas GetEntryBox answers from the record
    // made by Build. After a refresh the two differ, so a caller must choose which one it means.
    EXPECT_NEAR(text->FindEntry(handle).box.getMaximum().x, built.getMaximum().x * 0.5f, 1e-3f);
    EXPECT_EQ(text->GetEntryBox(handle), built) << "the batch record keeps the box of the last Build";
}

TEST_F(StaticText3DTest, AlphasMarkBatchesForOneFrameAndBadHandlesAreIgnored) {
    // Uses the real material, since the alphas are later read back from the constants of its
    // vertex programs.
    auto text = MakeText("StaticText3D");
    const CSplinePath path = StraightPath({0, 0, 0}, {100, 0, 0});
    const TextHandle first = text->AddText(path, kNoOffset, kUp, L"AB", kWhite, false, 0, 1, 0);
    const TextHandle second = text->AddText(path, kNoOffset, kUp, L"BA", kWhite, false, 0, 1, 0);
    text->Build();
    const CStaticText3D::TextBatch& batch = text->GetBatches()[0];
    Ogre::Entity* entity = text->m_BatchEntities[0];

    const struct {
        float alpha;
        bool active, visibleBit;
    } cases[] = {{0.05f, true, false}, {0.0f, false, false}, {0.11f, true, true}, {1e-8f, false, false}};
    for (const auto& c : cases) {
        // Two limits are at work. An alpha of 0.05 marks the batch for drawing but is too faint
        // for the visible bit, 0.11 passes both, and 1e-8 counts as zero for both.
        text->SetEntryAlpha(c.alpha, second);
        EXPECT_EQ(batch.active, c.active) << c.alpha;
        EXPECT_EQ(batch.visibleFlags[1], c.visibleBit) << c.alpha;
        EXPECT_FALSE(batch.visibleFlags[0]);
        text->UpdateShaderParameters();
        EXPECT_EQ(entity->isVisible(), c.active) << c.alpha;
        EXPECT_FALSE(batch.active);
        // The update clears the alphas once they are handed on, so a text whose alpha is not set
        // again disappears in the next frame.
        EXPECT_EQ(batch.parameters[1], Ogre::Vector4::ZERO);
        EXPECT_EQ(batch.visibleFlags[1], c.visibleBit) << "the bit keeps the last alpha's verdict";
    }

    // The frame's alphas reach the vertex program of both passes, by slot.
    text->shadeColor = Ogre::ColourValue(0.5f, 0.25f, 1, 1);
    // The alphas are set in the reverse order of the slots, so the check below shows that the
    // handle and not the order of calls picks the place.
    text->SetEntryAlpha(0.75f, second);
    text->SetEntryAlpha(0.5f, first);
    text->UpdateShaderParameters();
    for (Ogre::Pass* pass : entity->getSubEntity(0)->getTechnique()->getPasses()) {
        const Ogre::GpuProgramParametersSharedPtr parameters = pass->getVertexProgramParameters();
        const Ogre::GpuConstantDefinition* alphas = parameters->_findNamedConstantDefinition("text_parameters");
        const Ogre::GpuConstantDefinition* shade = parameters->_findNamedConstantDefinition("v4ShadeColor");
        ASSERT_TRUE(alphas && shade) << pass->getName();
        EXPECT_EQ(alphas->arraySize, 100u);
        // Each text has a four-float element in the array, so slot n begins at float 4 * n: the
        // first text's alpha is at 0 and the second's at 4. The 100 elements match the 100 texts
        // of a full batch.
        const float* values = parameters->getFloatPointer(alphas->physicalIndex);
        EXPECT_EQ(values[0], 0.5f);
        EXPECT_EQ(values[4], 0.75f);
        EXPECT_EQ(parameters->getFloatPointer(shade->physicalIndex)[1], 0.25f);
    }

    // A batch that is built but hidden by its owner stays hidden.
    text->visible = false;
    // The owner's flag outweighs the alphas: even a text at full alpha does not show its batch.
    text->SetEntryAlpha(1.0f, first);
    text->UpdateShaderParameters();
    EXPECT_FALSE(entity->isVisible());

    for (const TextHandle bad : {TextHandle{-1, 0}, TextHandle{1, 0}, TextHandle{0, 2}, TextHandle{0, -1},
                                 TextHandle{40000, 40000}})
        text->SetEntryAlpha(1.0f, bad);
    // The last update left the batch inactive, so any bad handle that was let through to this
    // batch would show here. The handles cover a negative number, the first number past the end
    // and a far one, for both parts.
    EXPECT_FALSE(batch.active);
}

TEST_F(StaticText3DTest, ATransparentShadowColourRemovesTheOutlinePassUntilTheNextBuild) {
    auto text = MakeText();
    text->AddText(StraightPath({0, 0, 0}, {100, 0, 0}), kNoOffset, kUp, L"AB", kWhite, false, 0, 1, 0);
    text->Build();
    // Looks the entity up anew at each call, because Build replaces it and a kept pointer would no
    // longer hold.
    const auto passes = [&] { return TechniqueOf(text->m_BatchEntities[0])->getNumPasses(); };

    text->SetShadowColor(Ogre::ColourValue(0, 1, 0, 1));
    ASSERT_EQ(passes(), 2u);
    const Ogre::LayerBlendModeEx& blend =
        TechniqueOf(text->m_BatchEntities[0])->getPass("Shadow")->getTextureUnitState(0)->getColourBlendMode();
    // In a material without programs the outline colour goes into the texture unit's blending: the
    // unit passes on its first source, a colour set by hand, in place of the texture's own colour.
    EXPECT_EQ(blend.operation, Ogre::LBX_SOURCE1);
    EXPECT_EQ(blend.source1, Ogre::LBS_MANUAL);
    EXPECT_EQ(blend.colourArg1, Ogre::ColourValue(0, 1, 0, 1));

    text->SetShadowColor(Ogre::ColourValue(0, 0, 0, 0));
    EXPECT_EQ(passes(), 1u);
    EXPECT_EQ(TechniqueOf(text->m_BatchEntities[0])->getPass(0)->getName(), "Main");
    // An opaque colour cannot bring the outline back, because the pass is gone from the batch's
    // own clone. Build clones the source material again, which still has both passes.
    text->SetShadowColor(Ogre::ColourValue(0, 0, 0, 1));
    EXPECT_EQ(passes(), 1u);
    text->Build();
    EXPECT_EQ(passes(), 2u);
}

TEST_F(StaticText3DTest, TextsBeyondTheCharacterLimitOfABatchAreLeftOut) {
    auto text = MakeText();
    const CSplinePath path = StraightPath({0, 0, 0}, {100, 0, 0});
    // A batch holds 65536 / 4 = 16384 characters. After these 16000, a text of 385 is one too many
    // and is left out whole; it uses up no room, so the following 384 fit exactly.
    const TextHandle big = text->AddText(path, kNoOffset, kUp, std::wstring(16000, L'A'), kWhite, false, 0, 1, 0);
    const TextHandle over = text->AddText(path, kNoOffset, kUp, std::wstring(385, L'B'), kWhite, false, 0, 1, 0);
    const TextHandle fits = text->AddText(path, kNoOffset, kUp, std::wstring(384, L'B'), kWhite, false, 0, 1, 0);
    text->Build();
    EXPECT_EQ(Log().Count("characters of a batch are left out."), 1);
    ASSERT_EQ(text->m_BatchEntities.size(), 1u);
    EXPECT_EQ(text->m_BatchEntities[0]->getMesh()->getSubMesh(0)->vertexData->vertexCount, 65536u);
    // The text left out keeps its entry and its slot, so the handles after it stay right. The last
    // vertex below carries slot 2, not 1.
    EXPECT_EQ(text->GetBatches()[0].count, 3);
    EXPECT_FALSE(text->GetEntryBox(big).isNull());
    EXPECT_EQ(text->GetEntryBox(over).getMaximum(), Ogre::Vector3::ZERO);
    EXPECT_GT(text->GetEntryBox(fits).getMaximum().x, 0.0f);
    const std::vector<Vertex>& vertices = text->GetBatchVertices(0);
    ASSERT_EQ(vertices.size(), 65536u);
    EXPECT_EQ(vertices.back().slot, 2.0f);
}

TEST_F(StaticText3DTest, TheTextMaterialsCompileAndDeclareTheConstantsTheirWritersSet) {
    const std::vector<std::string> text = {"text_parameters", "v4ShadeColor", "heightParameters"};
    const std::vector<std::string> lighting = {"v4AmbientColor", "v4DayAmbientColor", "fTerminatorOffset",
                                               "fTerminatorClarity"};
    const std::vector<std::string> scattering = {
        "gtemp", "two_g", "g2_add1", "v3InvWavelengthK4PI", "v3InvWavelengthKrESun", "KmESun", "v4RadiusValues",
        "v3ScaleM", "v3ScaleR", "fStartDepthR", "fStartDepthM", "fStartFadingHeight", "fNightFogReduceFactor",
        "fNightFogReduceLimit"};
    // The first list is taken by value, so the shared name lists stay unchanged when several cases
    // build on them.
    const auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        const char* material;
        std::vector<std::string> vertex;
        std::vector<std::string> fragment;  // of "Main"
    } cases[] = {
        {"StaticText3D", text, {}},
        {"StaticText3DFog", text, {"fogParams", "fogColour"}},
        {"StaticText3DNoLighting", text, {}},
        {"StaticText3DLighting", join(text, lighting), {}},
        {"StaticText3DScattering", join(join(text, lighting), scattering), {}},
    };
    for (const auto& c : cases) {
        Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(c.material, kGroup);
        ASSERT_TRUE(material) << c.material;
        material->load();
        // Null when Ogre supports none of the material's techniques here, for instance because a
        // program did not compile.
        Ogre::Technique* technique = material->getBestTechnique();
        ASSERT_TRUE(technique) << c.material << " compiles";
        EXPECT_EQ(technique->getName(), c.material) << "the material sets tell kinds by technique name";
        ASSERT_EQ(technique->getNumPasses(), 2u);
        EXPECT_EQ(technique->getPass(0)->getName(), "Shadow");
        EXPECT_EQ(technique->getPass(1)->getName(), "Main");
        // Both passes are searched, since the alphas and the shade colour are written to the
        // vertex program of each pass. The lookup returns null for an unknown name instead of
        // throwing, so a failure names the material, pass and constant.
        for (Ogre::Pass* pass : technique->getPasses())
            for (const std::string& name : c.vertex)
                EXPECT_TRUE(pass->getVertexProgramParameters()->_findNamedConstantDefinition(name))
                    << c.material << " " << pass->getName() << " " << name;
        EXPECT_TRUE(technique->getPass(0)->getFragmentProgramParameters()->_findNamedConstantDefinition("shadowColor"));
        for (const std::string& name : c.fragment)
            EXPECT_TRUE(technique->getPass(1)->getFragmentProgramParameters()->_findNamedConstantDefinition(name))
                << c.material << " " << name;
    }
}

// ---- Frames ----

class StaticText3DRenderTest : public StaticText3DTest {
protected:
    void SetUp() override {
        StaticText3DTest::SetUp();
        // Seen from +z, 50 units away: the 64-pixel window spans -50..50.
        Camera()->setNearClipDistance(1.0f);
        Camera()->setFarClipDistance(1000.0f);
        // The pixel formulas of ToPixels and of the tests below, (x + 50) / 100 * 64, hold for
        // this distance alone; moving the camera means changing them too.
        Camera()->getParentSceneNode()->setPosition(0, 0, 50);
    }

    // The screen rectangle (pixels) of a world box in the plane z = 0.
    static void ToPixels(const Ogre::AxisAlignedBox& box, int& x0, int& y0, int& x1, int& y1) {
        const auto px = [](float x) { return static_cast<int>((x + 50.0f) / 100.0f * 64.0f); };
        // Image rows run downwards while world y runs up, so y is turned over and the top row
        // comes from the box's maximum. For example, y = 30 gives 12.8, cut to row 12.
        const auto py = [](float y) { return static_cast<int>((50.0f - y) / 100.0f * 64.0f); };
        x0 = px(box.getMinimum().x);
        x1 = px(box.getMaximum().x);
        y0 = py(box.getMaximum().y);
        y1 = py(box.getMinimum().y);
    }
    // Accepts the softened edges of red letters, while the limit on green keeps out white and the
    // other bright colours that contain green.
    static bool Reddish(const Ogre::ColourValue& c) { return c.r > 0.3f && c.g < 0.2f; }
};

TEST_F(StaticText3DRenderTest, ACaptionShowsItsLettersInsideItsBoxAndByItsOwnAlpha) {
    auto text = MakeText("StaticText3D");
    const TextHandle upper = text->AddText(StraightPath({-40, 30, 0}, {40, 30, 0}), kNoOffset, kUp, L"HELLO",
                                           Ogre::ColourValue::Red, false, 0, 1, 0);
    const TextHandle lower = text->AddText(StraightPath({-40, -10, 0}, {40, -10, 0}), kNoOffset, kUp, L"HELLO",
                                           Ogre::ColourValue::Red, false, 0, 1, 0);
    text->Build();
    // Takes the outline away so that the frame shows the letters alone. It has to follow Build,
    // which would bring the pass back.
    text->SetShadowColor(Ogre::ColourValue(0, 0, 0, 0));
    text->SetEntryAlpha(1.0f, upper);
    text->SetEntryAlpha(0.0f, lower);
    text->UpdateShaderParameters();
    Ogre::Image frame = RenderFrame();

    int x0, y0, x1, y1;
    ToPixels(text->GetEntryBox(upper), x0, y0, x1, y1);
    int inside = 0, outside = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            if (!Reddish(PixelAt(frame, x, y))) continue;
            // One pixel of slack on each side allows for the cut to whole pixels and for edges
            // smoothed by texture filtering.
            if (x >= x0 - 1 && x <= x1 + 1 && y >= y0 - 1 && y <= y1 + 1)
                ++inside;
            else
                ++outside;
        }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0) << "the second text has alpha 0 this frame";
    // The middle of the first letter is drawn in the text's colour.
    EXPECT_TRUE(ColourNear(PixelAt(frame, x0 + 4, (y0 + y1) / 2), Ogre::ColourValue::Red, 0.1f));

    // A frame without alphas draws nothing.
    text->UpdateShaderParameters();
    // The update before this frame found no alphas, since the one before it had cleared them, so
    // the batch is hidden without any call to hide it.
    frame = RenderFrame();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_FALSE(Reddish(PixelAt(frame, x, y))) << x << "," << y;
}

TEST_F(StaticText3DRenderTest, TheOutlinePassDrawsTheShadowColourAroundTheLetters) {
    auto text = MakeText("StaticText3D");
    // Big letters: "HE" across the window, about 5.5 screen pixels a texel.
    const TextHandle handle = text->AddText(StraightPath({-45, 30, 0}, {45, 30, 0}), kNoOffset, kUp, L"HE",
                                            Ogre::ColourValue::Red, false, 0, 1, 0);
    text->Build();
    text->SetShadowColor(Ogre::ColourValue::Green);
    text->SetEntryAlpha(1.0f, handle);
    // Halves the letters' red but leaves the outline's green as it is, so the two colours checked
    // below also show which pass uses the shade.
    text->shadeColor = Ogre::ColourValue(0.5f, 0.5f, 0.5f, 1.0f);
    text->UpdateShaderParameters();
    const Ogre::Image frame = RenderFrame();

    // 'H' occupies its cell from its top-left corner A over 8 x 10 texels.
    const Ogre::AxisAlignedBox box = text->GetEntryBox(handle);
    // H and E advance 9 pixels each, so one texel is 5 world units, or 3.2 of the window's 64
    // pixels.
    const float k = 90.0f / 18.0f;  // the two letters' advances fill 90 units
    const float left = box.getMinimum().x, top = box.getMaximum().y;
    const auto at = [&](float tx, float ty) {
        const float x = left + tx * k, y = top - ty * k;
        return PixelAt(frame, static_cast<size_t>((x + 50.0f) / 100.0f * 64.0f),
                       static_cast<size_t>((50.0f - y) / 100.0f * 64.0f));
    };
    // The middle of the cell: the letter, shaded to half; its margin: the outline.
    EXPECT_TRUE(ColourNear(at(4.0f, 5.0f), Ogre::ColourValue(0.5f, 0, 0), 0.1f));
    // The letter is opaque from two texels inside its cell. At 0.7 the font's texture is still
    // clear, while the outline's texture covers the cell to its edge, so the outline alone shows
    // there.
    EXPECT_TRUE(ColourNear(at(0.7f, 5.0f), Ogre::ColourValue::Green, 0.15f));
    EXPECT_TRUE(ColourNear(at(4.0f, 0.7f), Ogre::ColourValue::Green, 0.15f));
}

// Every batch draws its outline first and its letters over it, whichever
// material a kind of caption draws with (the names along rivers and
// currents, the grid's, the sky's) and wherever the passes lie in memory:
// here each batch's outline pass is made anew after its letters' pass, and
// sorted as in a lit variant the material sets swap in, as a long-running
// program's heap and the sets may leave them. The letters are shaded as on
// the night side: darker, never black (a river's name was a black blot).
TEST_F(StaticText3DRenderTest, LettersAreDrawnOverTheirOutlineWhereverThePassesLieInMemory) {
    for (const char* material : {"StaticText3DFog", "StaticText3D", "StaticText3DNoLighting"}) {
        SCOPED_TRACE(material);
        auto text = MakeText(material);
        // One "H" 27 units wide in each of three batches, across the window.
        const float lefts[3] = {-45.0f, -13.0f, 19.0f};
        std::vector<TextHandle> handles;
        // With 100 texts a batch, 201 texts make two full batches and a third with one text.
        // Dividing i by the batch size gives the batch, so the texts of one batch lie on top of
        // each other in a single place.
        for (int i = 0; i < 2 * CStaticText3D::kBatchSize + 1; ++i) {
            const float left = lefts[i / CStaticText3D::kBatchSize];
            handles.push_back(text->AddText(StraightPath({left, 0, 0}, {left + 27.0f, 0, 0}), kNoOffset, kUp, L"H",
                                            Ogre::ColourValue::Red, false, 0, 1, 0));
        }
        text->Build();
        // Comes before the passes are exchanged so that the copy takes the black over, and is
        // opaque because an alpha of 0 would remove the pass.
        text->SetShadowColor(Ogre::ColourValue(0, 0, 0, 1));
        ASSERT_EQ(text->m_BatchEntities.size(), 3u);
        for (Ogre::Entity* entity : text->m_BatchEntities) {
            Ogre::Technique* technique = TechniqueOf(entity);
            ASSERT_EQ(technique->getNumPasses(), 2u);
            ASSERT_EQ(technique->getPass(0)->getName(), "Shadow");
            // The new pass is added at the end, after the letters. With the old outline removed it
            // stands at index 1, and movePass brings it back to 0: the order in the technique is
            // as before, but the outline is now the younger object.
            Ogre::Pass* outline = technique->createPass();
            *outline = *technique->getPass(0);
            technique->removePass(0);
            ASSERT_TRUE(technique->movePass(1, 0));
            // Sorting of transparent passes goes by distance, and the two passes of one batch are
            // equally far away, so distance alone cannot put the outline first.
            for (Ogre::Pass* pass : technique->getPasses()) pass->setTransparentSortingEnabled(true);
        }
        // One text from each batch gets an alpha: handle 150 is index 50 of batch 1 and handle 200
        // the only text of batch 2. The others at the same places stay at 0 and add nothing to the
        // pixels.
        const TextHandle placed[3] = {handles[0], handles[150], handles[200]};
        for (const TextHandle& handle : placed) text->SetEntryAlpha(1.0f, handle);
        text->shadeColor = Ogre::ColourValue(0.6f, 0.7f, 0.9f, 1.0f);
        text->UpdateShaderParameters();
        const Ogre::Image frame = RenderFrame();
        // The middle of each "H" (texel 4, 5 of its cell, 3 units a texel).
        for (const TextHandle& handle : placed) {
            const Ogre::AxisAlignedBox box = text->GetEntryBox(handle);
            // H advances 9 pixels over 27 units, hence 3 units a texel, and the middle of its cell
            // lies 12 units right of and 15 below the box's top left corner.
            const float x = box.getMinimum().x + 4.0f * 3.0f, y = box.getMaximum().y - 5.0f * 3.0f;
            const Ogre::ColourValue middle = PixelAt(frame, static_cast<size_t>((x + 50.0f) / 100.0f * 64.0f),
                                                     static_cast<size_t>((50.0f - y) / 100.0f * 64.0f));
            // Red times the shade gives 0.6 in the first channel and 0 in the others. If the black
            // outline were drawn last, the red would be 0 and far outside the tolerance.
            EXPECT_TRUE(ColourNear(middle, Ogre::ColourValue(0.6f, 0.0f, 0.0f), 0.1f))
                << "the letter at " << box.getMinimum().x << " is drawn " << middle;
        }
    }
}

}  // namespace
