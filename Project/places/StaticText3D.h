// Texts that lie in the scene along curves: the captions of the grid lines,
// the currents and the scene paths. One object holds the texts of one font
// and one source material and draws them as a few batch meshes of at most
// 100 texts each. The letters are laid out once by Build (and again by
// RefreshGeometry when the owner moves them); fading is per frame through
// the alpha of each text, which the vertex program takes from an array by
// the slot number every vertex carries in position.w.
//
// Sizes of a text are counted in text units: one line height of the font is
// 122 units, and a text's letterSize is the world length of one unit.
#pragma once

#include "Engine/SplinePath.h"
#include "Engine/TextureFont.h"
#include "ObjectsDB/ObjectsDB.h"

#include <OgreAxisAlignedBox.h>
#include <OgreColourValue.h>
#include <OgrePrerequisites.h>
#include <OgreVector.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

// {batch, index within the batch}; batch -1 designates no text.
using TextHandle = EarthObject::TextHandle;

class CStaticText3D {
public:
    static constexpr int kBatchSize = 100;
    // 16-bit indices address at most 65536 vertices: four per character.
    static constexpr int kMaxBatchCharacters = 16384;
    static constexpr float kTextUnitsPerLine = 122.0f;
    static constexpr std::uint8_t kDefaultRenderQueue = 100;

    struct TextEntry {
        std::wstring text;
        Ogre::ColourValue colour = Ogre::ColourValue::White;
        CSplinePath path;
        // In text units: x along the path, y across it (towards the bottom of
        // the letters), z along the up direction.
        Ogre::Vector3 offset = Ogre::Vector3::ZERO;
        // The letters' up direction; a vector that is not of unit length
        // means the direction from the globe's centre to the path point.
        Ogre::Vector3 up = Ogre::Vector3::ZERO;
        Ogre::AxisAlignedBox box;
        // Keeps a text that spans its range centred as scale shrinks it.
        bool centred = false;
        float start = 0.0f;  // fractions of the path length
        float end = 1.0f;
        // World length of one text unit; 0 stretches the text over its range.
        float letterSize = 0.0f;
        Ogre::Vector3 centre = Ogre::Vector3::ZERO;
        // The cell of every drawn glyph as the last layout put it: its
        // advance along the path by one line height across, corners in the
        // order start-top, end-top, end-bottom, start-bottom, in the space of
        // the parent node. What the caption layout checks.
        struct GlyphCell {
            Ogre::Vector3 corners[4];
        };
        std::vector<GlyphCell> cells;
    };

    struct TextBatch {
        std::vector<Ogre::Vector4> parameters;  // x: the text's alpha of this frame
        std::vector<Ogre::AxisAlignedBox> boxes;
        std::vector<Ogre::Vector3> centres;
        std::vector<bool> visibleFlags;
        int count = 0;
        bool active = false;
    };

    // One corner of a glyph quad as the vertex buffer holds it.
    struct TextVertex {
        float x, y, z, slot;
        std::uint32_t colour;  // A<<24 | B<<16 | G<<8 | R
        float u, v;
    };
    static_assert(sizeof(TextVertex) == 28, "the batch vertex is 28 bytes");

    // A null parent means the scene's root node; an empty outline texture the
    // font's own.
    CStaticText3D(Ogre::SceneManager* sceneManager, TextureFont* font, Ogre::SceneNode* parent,
                  const std::string& outlineTexture, const std::string& materialName);
    virtual ~CStaticText3D();
    CStaticText3D(const CStaticText3D&) = delete;
    CStaticText3D& operator=(const CStaticText3D&) = delete;

    // Appends a text; it is drawn from the next Build. Texts are numbered 0..99
    // within a batch; the 101st text or an empty text opens the next batch, and
    // the handle of an empty text designates no text.
    TextHandle AddText(const CSplinePath& path, const Ogre::Vector3& offset, const Ogre::Vector3& up,
                       const std::wstring& text, const Ogre::ColourValue& colour, bool centred, float start,
                       float end, float letterSize);
    // Makes the batch meshes and their records afresh.
    void Build();
    // Drops every text and its batch meshes; the next AddText gets the first
    // handle again.
    void RemoveTexts();
    // Lays the letters out again into the existing meshes after the owner
    // changed entries or scale; the batch records keep the boxes and centres
    // of the last Build.
    void RefreshGeometry();
    // Once a frame after the SetEntryAlpha calls: uploads the alphas of the
    // batches that show a text, hides the others, and clears the alphas.
    void UpdateShaderParameters();
    // The text's alpha for this frame; a handle of no built text is ignored.
    void SetEntryAlpha(float alpha, const TextHandle& handle);
    // The stored text of a handle; the first entry for a handle of no text.
    // Not to be called without entries.
    TextEntry& FindEntry(const TextHandle& handle);
    // Colours the outline pass of every batch; a transparent colour removes
    // the outline pass until the next Build.
    void SetShadowColor(const Ogre::ColourValue& colour);
    void SetRenderQueueGroup(std::uint8_t group);
    // Advances plus kerning, in font pixels or, scaled, in text units.
    float MeasureText(const std::wstring& text, bool scaled) const;
    // The text's box from the last Build in world space; an empty box for a
    // handle of no built text.
    Ogre::AxisAlignedBox GetEntryBox(const TextHandle& handle) const;

    // The batch record of a handle's text, or null when the handle names no
    // built text.
    const TextBatch* FindBatch(const TextHandle& handle) const;
    const std::vector<TextBatch>& GetBatches() const { return m_Batches; }
    std::list<TextEntry>& GetEntries() { return m_Entries; }
    TextureFont* GetFont() const { return m_pFont; }
    Ogre::SceneNode* GetParentNode() const { return m_pParent; }
    std::uint8_t GetRenderQueueGroup() const { return m_nRenderQueueGroup; }
    const std::string& GetOutlineTexture() const { return m_strOutlineTexture; }
    // The vertices that the last layout wrote into a batch's mesh.
    const std::vector<TextVertex>& GetBatchVertices(size_t batch) const;

    // Lays out a group of texts: the quads of their glyphs in order, and each
    // entry's box and centre. Texts flagged in leftOut get no quads.
    void LayoutTexts(const std::vector<TextEntry*>& group, const std::vector<bool>& leftOut,
                     std::vector<TextVertex>& vertices);

    float scale = 1.0f;
    bool visible = true;
    Ogre::ColourValue shadeColor = Ogre::ColourValue(0.0f, 0.0f, 0.0f, 0.0f);
    // One per batch record; null for a batch without drawable characters.
    std::vector<Ogre::Entity*> m_BatchEntities;

private:
    // The entries of every batch in handle order, and whether each text is
    // left out of its batch for the character limit.
    struct Group {
        std::vector<TextEntry*> entries;
        std::vector<bool> leftOut;
        int characters = 0;
    };
    std::vector<Group> MakeGroups(bool logLeftOut);
    // The glyph of a character, or null when the font has none.
    const TextureFont::Glyph* GlyphOf(wchar_t code) const;
    Ogre::Entity* CreateBatchMesh(int characters);
    void FillBatch(Ogre::Entity* entity, size_t batch, const Group& group);
    void Clear();

    TextureFont* m_pFont = nullptr;
    std::list<TextEntry> m_Entries;
    int m_nSlotCounter = 0;
    int m_nBatchCounter = 0;
    Ogre::SceneManager* m_pSceneManager = nullptr;
    Ogre::SceneNode* m_pParent = nullptr;
    std::vector<TextBatch> m_Batches;
    std::vector<std::vector<TextVertex>> m_BatchVertices;
    std::string m_strOutlineTexture;
    std::string m_strMaterialName;
    std::uint8_t m_nRenderQueueGroup = kDefaultRenderQueue;
};
