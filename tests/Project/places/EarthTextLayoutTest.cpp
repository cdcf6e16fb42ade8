// Screen-text layout on a small test font: line boxes around the anchor, line
// breaks, right alignment, the batches' visibility and outline, and the texts
// as pixels of a rendered frame.
#include "Engine/OriginalViewportSize.h"
#include "Engine/TextureFont.h"
#include "Project/places/EarthText.h"
#include "tests/Engine/FontFixtures.h"
#include "tests/Project/places/EarthTextFixtures.h"
#include "tests/support/OgreFixture.h"

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgrePass.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreViewport.h>

#include <set>
#include <string>
#include <vector>


namespace {

struct Vertex {
    float x, y, slot;
    std::uint32_t colour;
    float u, v;
};

class EarthTextLayoutTest : public testing_support::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        for (const auto& [name, content] : earth_text_fixtures::CaptionResources(true)) WriteResource(name, content);
        // The small font as a real font is drawn: each glyph's picture
        // stands inside its box, 2 texels off each side, and its outline
        // fills the whole box, wider than the glyph.
        font_fixtures::FontFile padded = font_fixtures::SmallFont();
        std::vector<font_fixtures::GlyphRecord> inner = padded.glyphs;
        for (font_fixtures::GlyphRecord& glyph : inner) {
            glyph.left += 2;
            glyph.top += 2;
            glyph.width -= 4;
            glyph.height -= 4;
        }
        padded.image = font_fixtures::MakeTga(padded.textureWidth, padded.textureHeight, inner);
        WriteResource("Padded.fnt", padded.Bytes());
        WriteResource("PaddedOutline.tga",
                      font_fixtures::MakeTga(padded.textureWidth, padded.textureHeight, padded.glyphs));
        MountResources();
        ASSERT_TRUE(m_Font.LoadFromResource("Small.fnt", "SmallOutline.tga"));
        EarthTextViewportSize().Set(static_cast<float>(Viewport()->getActualWidth()),
                                    static_cast<float>(Viewport()->getActualHeight()));
    }

    static std::vector<Vertex> ReadVertices(const CEarthText& text, std::size_t batch = 0) {
        const Ogre::SubMesh* subMesh = text.GetBatchEntities().at(batch)->getMesh()->getSubMesh(0);
        std::vector<Vertex> vertices(subMesh->vertexData->vertexCount);
        subMesh->vertexData->vertexBufferBinding->getBuffer(0)->readData(0, vertices.size() * sizeof(Vertex),
                                                                         vertices.data());
        return vertices;
    }
    static Ogre::Technique* Technique(const CEarthText& text) {
        return text.GetBatchEntities().front()->getSubEntity(0)->getMaterial()->getTechnique(0);
    }

    TextureFont m_Font;
};

// The font: line height 12; "A" advance 9 (offset 1, 2), "B" advance 8 (offset
// 0, 2), the pair "AB" kerned by -2, so "AB" is 15 wide and "A" 9.
TEST_F(EarthTextLayoutTest, LinesAreLaidOutAroundTheAnchor) {
    const struct {
        const wchar_t* text;
        int flags;
        bool right;
        std::vector<Ogre::Vector2> glyphCorners;  // top-left corner of each glyph quad
        Ogre::Vector4 rect;                       // at (100, 50) with a line height of 24 (k = 2)
    } cases[] = {
        // Centred on both axes: the line box (15 x 12) around the anchor.
        {L"AB", 3, false, {{-6.5f, -4.0f}, {-0.5f, -4.0f}}, {85.0f, 38.0f, 30.0f, 24.0f}},
        // Two lines, each centred on its own width; 12 + 12 high.
        {L"AB_A", 3, false, {{-6.5f, -10.0f}, {-0.5f, -10.0f}, {-3.5f, 2.0f}}, {85.0f, 26.0f, 30.0f, 48.0f}},
        // Right-aligned: both lines end at the anchor; the last line's top on it.
        {L"AB\\A", 0, true, {{-14.0f, -10.0f}, {-8.0f, -10.0f}, {-8.0f, 2.0f}}, {70.0f, 26.0f, 30.0f, 48.0f}},
        // Left-aligned with the block's bottom on the anchor; kerning goes across the break.
        {L"A\nB", 4, false, {{1.0f, -22.0f}, {-2.0f, -10.0f}}, {100.0f, 2.0f, 18.0f, 48.0f}},
        // The centring wins over the right alignment.
        {L"A", 2, true, {{-3.5f, 2.0f}}, {91.0f, 50.0f, 18.0f, 24.0f}},
    };
    for (const auto& c : cases) {
        CEarthText text(SceneManager(), &m_Font, "", "EarthText");
        const TextHandle handle = text.AddText(c.text, Ogre::ColourValue::White, c.flags, c.right);
        text.Flush();
        const std::vector<Vertex> vertices = ReadVertices(text);
        ASSERT_EQ(vertices.size(), 4 * c.glyphCorners.size()) << "line breaks are not drawn";
        for (std::size_t g = 0; g < c.glyphCorners.size(); ++g) {
            EXPECT_FLOAT_EQ(vertices[4 * g].x, c.glyphCorners[g].x) << "glyph " << g;
            EXPECT_FLOAT_EQ(vertices[4 * g].y, c.glyphCorners[g].y) << "glyph " << g;
        }

        const float anchor[2] = {100.0f, 50.0f};
        text.SetTextPlacement(24.0f, handle, anchor, 1.0f, 1.0f);
        text.Update();
        const Ogre::Vector4 rect = text.GetTextRect(handle);
        EXPECT_FLOAT_EQ(rect.x, c.rect.x);
        EXPECT_FLOAT_EQ(rect.y, c.rect.y);
        EXPECT_FLOAT_EQ(rect.z, c.rect.z);
        EXPECT_FLOAT_EQ(rect.w, c.rect.w);
    }
}

TEST_F(EarthTextLayoutTest, LetterSpacingWidensEveryAdvanceAndTheMeasuredLine) {
    const struct {
        float spacing;
        float a, b;            // left edges of "A" and "B", centred on the anchor
        float left, width;     // the rectangle at (100, 50), k = 2
    } cases[] = {
        {0.0f, -6.5f, -0.5f, 85.0f, 30.0f},
        // Three pixels after each glyph: the line is 21 wide, "B" 3 further from "A".
        {3.0f, -9.5f, -0.5f, 79.0f, 42.0f},
        {-1.0f, -5.5f, -0.5f, 87.0f, 26.0f},
    };
    for (const auto& c : cases) {
        CEarthText text(SceneManager(), &m_Font, "", "EarthText");
        text.m_fLetterSpacing = c.spacing;
        const TextHandle handle = text.AddText(L"AB", Ogre::ColourValue::White, 3, false);
        text.Flush();
        const std::vector<Vertex> vertices = ReadVertices(text);
        ASSERT_EQ(vertices.size(), 8u);
        EXPECT_FLOAT_EQ(vertices[0].x, c.a) << c.spacing;
        EXPECT_FLOAT_EQ(vertices[4].x, c.b) << c.spacing;
        const float anchor[2] = {100.0f, 50.0f};
        text.SetTextPlacement(24.0f, handle, anchor, 1.0f, 1.0f);
        text.Update();
        EXPECT_FLOAT_EQ(text.GetTextRect(handle).x, c.left) << c.spacing;
        EXPECT_FLOAT_EQ(text.GetTextRect(handle).z, c.width) << c.spacing;
    }
}

TEST_F(EarthTextLayoutTest, BatchesAreNamedHiddenAndShowOnlyWithAVisibleText) {
    CEarthText text(SceneManager(), &m_Font, "", "EarthText");
    const TextHandle first = text.AddText(L"AB", Ogre::ColourValue::White, 3, false);
    text.Flush();
    ASSERT_EQ(text.GetBatchEntities().size(), 1u);
    Ogre::Entity* entity = text.GetBatchEntities().front();
    EXPECT_EQ(entity->getName().rfind("EarthText", 0), 0u);
    EXPECT_EQ(entity->getSubEntity(0)->getMaterialName().rfind("EarthTextMaterial", 0), 0u);
    EXPECT_EQ(entity->getRenderQueueGroup(), 101);
    EXPECT_FALSE(entity->getVisible());

    const float anchor[2] = {10.0f, 10.0f};
    const struct {
        float scale, alpha;
        bool shown;
    } frames[] = {{24.0f, 1.0f, true}, {24.0f, 0.05f, false}, {0.0f, 1.0f, false}, {24.0f, 0.5f, true}};
    for (const auto& f : frames) {
        text.SetTextPlacement(f.scale, first, anchor, f.alpha, 1.0f);
        text.Update();
        EXPECT_EQ(entity->getVisible(), f.shown) << f.scale << " " << f.alpha;
    }
    text.Update();  // no placement at all
    EXPECT_FALSE(entity->getVisible());
}

TEST_F(EarthTextLayoutTest, ATransparentOutlineRemovesTheOutlinePassForGood) {
    CEarthText text(SceneManager(), &m_Font, "", "EarthText");
    text.AddText(L"AB", Ogre::ColourValue::White, 0, false);
    text.Flush();
    Ogre::Technique* technique = Technique(text);
    ASSERT_EQ(technique->getNumPasses(), 2);
    ASSERT_NE(technique->getPass("Shadow"), nullptr);

    text.SetShadowColor(Ogre::ColourValue(1, 1, 1, 1));
    EXPECT_EQ(technique->getNumPasses(), 2);
    text.SetShadowColor(Ogre::ColourValue(0, 0, 0, 0));
    EXPECT_EQ(technique->getNumPasses(), 1);
    EXPECT_EQ(technique->getPass("Shadow"), nullptr);
    text.SetShadowColor(Ogre::ColourValue(1, 0, 0, 1));
    text.SetShadowColor(Ogre::ColourValue(0, 0, 0, 0));
    ASSERT_EQ(technique->getNumPasses(), 1);
    EXPECT_EQ(technique->getPass(0)->getName(), "Main");
}

TEST_F(EarthTextLayoutTest, AFontWithoutOutlineDrawsNoOutlinePass) {
    TextureFont plain;
    ASSERT_TRUE(plain.LoadFromResource("Small.fnt", ""));
    CEarthText text(SceneManager(), &plain, "", "EarthText");
    text.AddText(L"AB", Ogre::ColourValue::White, 0, false);
    text.Flush();
    EXPECT_EQ(Technique(text)->getNumPasses(), 1);
}

TEST_F(EarthTextLayoutTest, CharactersBeyondWhatABatchIndexesAreLeftOut) {
    CEarthText text(SceneManager(), &m_Font, "", "EarthText");
    const std::wstring longText(CEarthText::kMaxBatchCharacters / 2 + 10, L'A');
    text.AddText(longText, Ogre::ColourValue::White, 0, false);
    text.AddText(longText, Ogre::ColourValue::White, 0, false);
    text.Flush();
    EXPECT_EQ(ReadVertices(text).size(), 4u * CEarthText::kMaxBatchCharacters);
    EXPECT_TRUE(Log().Contains("characters beyond a batch's 16384 were left out"));
}

TEST_F(EarthTextLayoutTest, PlacedTextsAppearAsPixelsAndHiddenOnesDoNot) {
    CEarthText text(SceneManager(), &m_Font, "", "EarthText");
    const TextHandle red = text.AddText(L"A", Ogre::ColourValue(1, 0, 0, 1), 3, false);
    const TextHandle green = text.AddText(L"A", Ogre::ColourValue(0, 1, 0, 1), 3, false);
    text.Flush();
    text.SetShadowColor(Ogre::ColourValue(0, 0, 0, 0));

    const float width = static_cast<float>(Viewport()->getActualWidth());
    const float height = static_cast<float>(Viewport()->getActualHeight());
    const float left[2] = {width * 0.25f, height * 0.5f};
    const float right[2] = {width * 0.75f, height * 0.5f};
    // k = 4: the glyph "A" (8 x 10 at offset 1, 2) is 32 x 40 pixels.
    text.SetTextPlacement(48.0f, red, left, 1.0f, 1.0f);
    text.SetTextPlacement(48.0f, green, right, 0.05f, 1.0f);
    text.Update();
    const Ogre::Image frame = RenderFrame();
    const Ogre::ColourValue background = PixelAt(frame, 2, 2);
    // The glyph box's middle: (-4.5 + 1 + 4) x 4 right and (-6 + 2 + 5) x 4 down of the anchor.
    EXPECT_TRUE(ColourNear(PixelAt(frame, static_cast<size_t>(left[0] + 2), static_cast<size_t>(left[1] + 4)),
                           Ogre::ColourValue(1, 0, 0), 0.1f));
    EXPECT_TRUE(ColourNear(PixelAt(frame, static_cast<size_t>(right[0] + 2), static_cast<size_t>(right[1] + 4)),
                           background, 0.1f));
}

// The batches of one Flush are laid out one after the other: each holds only
// its own glyphs and the index pattern of its own quads.
TEST_F(EarthTextLayoutTest, EveryBatchOfAFlushHoldsOnlyItsOwnGlyphs) {
    CEarthText text(SceneManager(), &m_Font, "", "EarthText");
    for (int i = 0; i < CEarthText::kBatchSize; ++i) text.AddText(L"AB", Ogre::ColourValue::White, 3, false);
    text.AddText(L"A", Ogre::ColourValue::White, 3, false);
    text.Flush();
    ASSERT_EQ(text.GetBatchEntities().size(), 2u);

    const auto indices = [&](std::size_t batch) {
        const Ogre::IndexData* data = text.GetBatchEntities().at(batch)->getMesh()->getSubMesh(0)->indexData;
        std::vector<std::uint16_t> read(data->indexCount);
        data->indexBuffer->readData(0, read.size() * sizeof(std::uint16_t), read.data());
        return read;
    };
    const std::vector<Vertex> first = ReadVertices(text, 0), second = ReadVertices(text, 1);
    ASSERT_EQ(first.size(), 4u * 2 * CEarthText::kBatchSize);
    ASSERT_EQ(second.size(), 4u);
    // A lone centred "A": its glyph box from (-4.5 + 1, -6 + 2), in slot 0.
    EXPECT_FLOAT_EQ(second[0].x, -3.5f);
    EXPECT_FLOAT_EQ(second[0].y, -4.0f);
    for (const Vertex& vertex : second) EXPECT_EQ(vertex.slot, 0.0f);
    EXPECT_EQ(first.back().slot, static_cast<float>(CEarthText::kBatchSize - 1));

    const std::vector<std::uint16_t> last = indices(1);
    EXPECT_EQ(last, (std::vector<std::uint16_t>{0, 1, 2, 2, 3, 0}));
    const std::vector<std::uint16_t> all = indices(0);
    ASSERT_EQ(all.size(), 6u * 2 * CEarthText::kBatchSize);
    const std::uint16_t v = static_cast<std::uint16_t>(4 * (2 * CEarthText::kBatchSize - 1));
    EXPECT_EQ(std::vector<std::uint16_t>(all.end() - 6, all.end()),
              (std::vector<std::uint16_t>{v, static_cast<std::uint16_t>(v + 1), static_cast<std::uint16_t>(v + 2),
                                          static_cast<std::uint16_t>(v + 2), static_cast<std::uint16_t>(v + 3), v}));
}

// The shade reaches the texts of every batch, those flushed after it was
// first given too, whether or not it changed since, and after the outline
// pass went away.
TEST_F(EarthTextLayoutTest, TheShadeReachesTheTextsOfEveryBatch) {
    CEarthText text(SceneManager(), &m_Font, "", "EarthText");
    std::vector<TextHandle> handles;
    for (int i = 0; i < 2 * CEarthText::kBatchSize; ++i)
        handles.push_back(text.AddText(L"A", Ogre::ColourValue::White, 3, false));
    text.Flush();
    const Ogre::ColourValue red(1, 0, 0, 1), green(0, 1, 0, 1);
    text.SetShadeColor(red);
    text.SetShadowColor(Ogre::ColourValue(0, 0, 0, 0));  // plain glyphs, the outline pass goes

    const float width = static_cast<float>(Viewport()->getActualWidth());
    const float height = static_cast<float>(Viewport()->getActualHeight());
    const float anchors[3][2] = {{width * 0.25f, height * 0.5f}, {width * 0.5f, height * 0.5f},
                                 {width * 0.75f, height * 0.5f}};
    const auto drawn = [&](const std::vector<TextHandle>& shown) {
        for (std::size_t i = 0; i < shown.size(); ++i) text.SetTextPlacement(48.0f, shown[i], anchors[i], 1.0f, 1.0f);
        text.Update();
        const Ogre::Image frame = RenderFrame();
        std::vector<Ogre::ColourValue> colours;
        // The glyph box's middle, as in the test of placed texts above.
        for (std::size_t i = 0; i < shown.size(); ++i)
            colours.push_back(PixelAt(frame, static_cast<size_t>(anchors[i][0] + 2),
                                      static_cast<size_t>(anchors[i][1] + 4)));
        return colours;
    };

    const TextHandle early = handles.front(), late = handles.back();
    text.SetShadeColor(green);
    for (const Ogre::ColourValue& colour : drawn({early, late}))
        EXPECT_TRUE(ColourNear(colour, green, 0.1f)) << colour;

    const TextHandle added = text.AddText(L"A", Ogre::ColourValue::White, 3, false);
    text.Flush();
    text.SetShadowColor(Ogre::ColourValue(0, 0, 0, 0));
    ASSERT_EQ(text.GetBatchEntities().size(), 3u);
    text.SetShadeColor(green);  // the same shade, now for three batches
    for (const Ogre::ColourValue& colour : drawn({early, late, added}))
        EXPECT_TRUE(ColourNear(colour, green, 0.1f)) << colour;

    text.SetShadeColor(red);
    for (const Ogre::ColourValue& colour : drawn({early, late, added}))
        EXPECT_TRUE(ColourNear(colour, red, 0.1f)) << colour;
}

// The batches of a batcher share their index pattern, and a batch of more
// characters than the pattern holds takes a larger one that the batches after
// it share: every placed text still draws its own glyph where it stands, in
// its own colour, and nothing beside it.
TEST_F(EarthTextLayoutTest, EveryBatchDrawsItsGlyphsWhicheverIndicesItShares) {
    const Ogre::ColourValue red(1, 0, 0, 1), green(0, 1, 0, 1), blue(0, 0, 1, 1);
    CEarthText text(SceneManager(), &m_Font, "", "EarthText");
    // Three batches of short texts, the last closed by an empty text.
    std::vector<TextHandle> handles;
    for (int i = 0; i < 2 * CEarthText::kBatchSize + 1; ++i) handles.push_back(text.AddText(L"A", red, 3, false));
    text.AddText(L"", red, 3, false);
    // A batch of many characters: a lone "A", then long texts never placed.
    const TextHandle lone = text.AddText(L"A", green, 3, false);
    for (int i = 1; i < CEarthText::kBatchSize; ++i) text.AddText(std::wstring(30, L'B'), green, 3, false);
    // And a short batch after it.
    const TextHandle last = text.AddText(L"A", blue, 3, false);
    text.Flush();
    text.SetShadowColor(Ogre::ColourValue(0, 0, 0, 0));

    ASSERT_EQ(text.GetBatchEntities().size(), 5u);
    const auto indices = [&](std::size_t batch) {
        return text.GetBatchEntities().at(batch)->getMesh()->getSubMesh(0)->indexData->indexBuffer;
    };
    EXPECT_EQ(indices(0), indices(2));
    EXPECT_NE(indices(2), indices(3));
    EXPECT_EQ(indices(3), indices(4));

    // k = 2: the glyph "A" (8 x 10 at offset 1, 2) is 16 x 20 pixels, its
    // box from 7 left and 8 up of the anchor.
    const struct {
        TextHandle handle;
        float x, y;
        Ogre::ColourValue colour;
    } placed[] = {
        {handles[0], 11, 16, red},  {handles[150], 32, 16, red}, {handles[200], 53, 16, red},
        {lone, 21, 48, green},      {last, 43, 48, blue},
    };
    for (const auto& p : placed) {
        const float anchor[2] = {p.x, p.y};
        text.SetTextPlacement(24.0f, p.handle, anchor, 1.0f, 1.0f);
    }
    text.Update();
    const Ogre::Image frame = RenderFrame();
    const Ogre::ColourValue background = PixelAt(frame, 62, 62);
    for (const auto& p : placed) {
        // The glyph box's middle, and a point left of the box that stays clear.
        const auto x = static_cast<size_t>(p.x), y = static_cast<size_t>(p.y);
        EXPECT_TRUE(ColourNear(PixelAt(frame, x + 1, y + 2), p.colour, 0.1f)) << p.x << ", " << p.y;
        EXPECT_TRUE(ColourNear(PixelAt(frame, x - 10, y + 2), background, 0.1f)) << p.x << ", " << p.y;
    }
}

// Every batch draws its outline first and its glyphs over it, and every
// outline of the batches before any of their glyphs, wherever the engine's
// allocator happened to put the passes of the batches' materials: here each
// batch's outline pass is made anew, so that it lies in memory after the
// glyph pass, as a long-running program's heap may place them. The font's
// outlines are wider than its glyphs, as the real font's, and the texts of
// the three batches stand so close that each one's outline reaches into its
// neighbours' glyphs: drawn after a neighbour's glyphs, an outline darkens
// them. The captions are shaded as on the night side: darker, never black.
TEST_F(EarthTextLayoutTest, GlyphsAreDrawnOverTheirOutlineWhereverThePassesLieInMemory) {
    TextureFont padded;
    ASSERT_TRUE(padded.LoadFromResource("Padded.fnt", "PaddedOutline.tga"));
    const Ogre::ColourValue red(1, 0, 0, 1);
    CEarthText text(SceneManager(), &padded, "", "EarthText");
    std::vector<TextHandle> handles;
    for (int i = 0; i < 2 * CEarthText::kBatchSize + 1; ++i) handles.push_back(text.AddText(L"A", red, 3, false));
    text.Flush();
    text.SetShadowColor(Ogre::ColourValue(0, 0, 0, 1));
    ASSERT_EQ(text.GetBatchEntities().size(), 3u);
    for (Ogre::Entity* entity : text.GetBatchEntities()) {
        Ogre::Technique* technique = entity->getSubEntity(0)->getMaterial()->getTechnique(0);
        ASSERT_EQ(technique->getNumPasses(), 2u);
        ASSERT_EQ(technique->getPass(0)->getName(), "Shadow");
        Ogre::Pass* outline = technique->createPass();
        *outline = *technique->getPass(0);
        technique->removePass(0);
        ASSERT_TRUE(technique->movePass(1, 0));
        ASSERT_EQ(technique->getPass(0)->getName(), "Shadow");
    }

    // k = 2: the box of "A" (8 x 10 at offset 1, 2) is 16 x 20 pixels, from
    // 7 left and 8 up of the anchor; its outline fills it, its glyph the
    // middle 8 x 12 (from 3 left and 4 up). One text of each batch, 8 pixels
    // apart: the outline of each covers 4 columns of its neighbours' glyphs.
    const float anchors[3][2] = {{20, 32}, {28, 32}, {36, 32}};
    const TextHandle placed[3] = {handles[0], handles[150], handles[200]};
    for (int i = 0; i < 3; ++i) text.SetTextPlacement(24.0f, placed[i], anchors[i], 1.0f, 1.0f);
    text.SetShadeColor(Ogre::ColourValue(0.6f, 0.7f, 0.9f, 1.0f));
    text.Update();
    const Ogre::Image frame = RenderFrame();
    const Ogre::ColourValue shaded(0.6f, 0.0f, 0.0f, 1.0f);
    for (const auto& anchor : anchors) {
        // The glyph's middle columns, a pixel in from its edges (where the
        // texture's filtering blends it with what lies around), and its
        // middle rows.
        for (int dx = -2; dx <= 3; ++dx)
            for (int dy = -2; dy <= 6; dy += 2) {
                const auto x = static_cast<size_t>(anchor[0] + static_cast<float>(dx));
                const auto y = static_cast<size_t>(anchor[1] + static_cast<float>(dy));
                const Ogre::ColourValue drawn = PixelAt(frame, x, y);
                EXPECT_TRUE(ColourNear(drawn, shaded, 0.1f))
                    << "the glyph at " << anchor[0] << " is drawn " << drawn << " at " << x << ", " << y;
            }
    }
    // Where no glyph is, the outline shows: the left edge of the first box.
    EXPECT_TRUE(ColourNear(PixelAt(frame, 14, 34), Ogre::ColourValue(0, 0, 0, 1), 0.1f)) << PixelAt(frame, 14, 34);
}

// The batches of a Flush draw with copies of one material made for it: a text
// of the last batch draws the very pixels a text of the first draws, each
// batch holds a material of its own with the outline, and none of the Flush's
// materials outlives the batcher.
TEST_F(EarthTextLayoutTest, TheBatchesOfAFlushDrawAlikeWithMaterialsOfTheirOwn) {
    const auto materialCount = [] {
        std::size_t count = 0;
        for (auto it = Ogre::MaterialManager::getSingleton().getResourceIterator(); it.hasMoreElements(); it.moveNext())
            ++count;
        return count;
    };
    const std::size_t before = materialCount();
    {
        CEarthText text(SceneManager(), &m_Font, "", "EarthText");
        std::vector<TextHandle> handles;
        for (int i = 0; i < 2 * CEarthText::kBatchSize + 1; ++i)
            handles.push_back(text.AddText(L"AB", Ogre::ColourValue(1, 0, 0, 1), 3, false));
        text.Flush();
        text.SetShadowColor(Ogre::ColourValue(0, 0, 1, 1));
        ASSERT_EQ(text.GetBatchEntities().size(), 3u);
        EXPECT_EQ(materialCount(), before + 3);
        std::set<const Ogre::Material*> materials;
        for (Ogre::Entity* entity : text.GetBatchEntities()) {
            const Ogre::MaterialPtr material = entity->getSubEntity(0)->getMaterial();
            materials.insert(material.get());
            const Ogre::Pass* shadow = material->getTechnique(0)->getPass("Shadow");
            ASSERT_NE(shadow, nullptr);
            EXPECT_EQ(shadow->getTextureUnitState(0)->getTextureName(), "SmallOutline.tga");
        }
        EXPECT_EQ(materials.size(), 3u);

        // k = 2: "AB" (15 x 12) is 30 x 24 pixels, centred on its anchor.
        const float first[2] = {16.0f, 32.0f}, last[2] = {48.0f, 32.0f};
        text.SetTextPlacement(24.0f, handles.front(), first, 1.0f, 1.0f);
        text.SetTextPlacement(24.0f, handles.back(), last, 1.0f, 1.0f);
        text.Update();
        const Ogre::Image frame = RenderFrame();
        const Ogre::ColourValue background = PixelAt(frame, 32, 2);
        int drawn = 0, different = 0;
        std::string firstDifference;
        for (int dy = -12; dy < 12; ++dy)
            for (int dx = -15; dx < 15; ++dx) {
                const auto x = static_cast<size_t>(16 + dx), y = static_cast<size_t>(32 + dy);
                const Ogre::ColourValue a = PixelAt(frame, x, y), b = PixelAt(frame, x + 32, y);
                if (!ColourNear(a, background, 0.1f)) ++drawn;
                if (!ColourNear(a, b, 0.02f) && different++ == 0)
                    firstDifference = std::to_string(dx) + ", " + std::to_string(dy);
            }
        EXPECT_GT(drawn, 20);
        EXPECT_EQ(different, 0) << "first at " << firstDifference;
    }
    EXPECT_EQ(materialCount(), before);
}

}  // namespace
