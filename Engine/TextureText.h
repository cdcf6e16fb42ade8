// A batch of single-line screen texts drawn with one bitmap font as one
// dynamic mesh in one entity. Owners add their texts every frame, commit them
// with Update and empty the batch with Clear.
//
// The geometry stays in pixels of the reference screen size: every vertex
// carries the text's anchor point and the corner's offset from it, and the
// material "Font" places them on the screen.
#pragma once

#include <OgreColourValue.h>
#include <OgreCommon.h>
#include <OgreHardwareIndexBuffer.h>
#include <OgreHardwareVertexBuffer.h>
#include <OgreMesh.h>
#include <OgrePrerequisites.h>

#include <cstdint>
#include <string>
#include <vector>

class TextureFont;

class TextureText {
public:
    // OGRE's default render priority within a queue.
    static constexpr std::uint16_t kDefaultRenderPriority = 100;
    // One queued text; x, y and the alignment shift in pixels.
    struct Item {
        std::wstring text;
        float x = 0.0f, y = 0.0f;
        Ogre::ColourValue colour;
        float scale = 1.0f;
        float dx = 0.0f, dy = 0.0f;
    };

    // 16-bit indices reach 65,536 vertices: 16,384 quads.
    static constexpr int kMaxCharacters = 16384;
    // Capacity grows this far beyond the count, so the mesh is not made anew every frame.
    static constexpr int kCapacityStep = 1000;

    TextureText();
    // (Re)creates the mesh, its buffers, the material and the entity for
    // capacity characters.
    virtual void CreateBuffers(int capacity);
    virtual ~TextureText();
    TextureText(const TextureText&) = delete;
    TextureText& operator=(const TextureText&) = delete;

    // A width in whole pixels, held within what an int holds (0 for no number).
    static int WidthInPixels(float width);
    // Queues a text; returns its width (truncated, within what an int holds)
    // when measure is set, else 0. A text with alpha near 0 is dropped.
    int AddText(float x, float y, const std::wstring& text, const Ogre::ColourValue& colour, float scale = 1.0f,
                bool measure = false, float dx = 0.0f, float dy = 0.0f);
    // Every byte becomes one wide character; the width is measured.
    int AddText(float x, float y, const std::string& text, const Ogre::ColourValue& colour, float scale = 1.0f,
                float dx = 0.0f, float dy = 0.0f);
    // Places the text so that the point (alignX, alignY) of its box, in
    // fractions of its width and line height, lies at (x, y).
    void AddAlignedText(float x, float y, float alignX, float alignY, const std::wstring& text,
                        const Ogre::ColourValue& colour, float scale = 1.0f);
    float GetTextWidth(float scale, const std::wstring& text) const;
    // Commits the queued texts to the mesh.
    void Update();
    void Clear();

    void SetFont(TextureFont* font) { m_pFont = font; }
    TextureFont* GetFont() const { return m_pFont; }
    void SetSceneManager(Ogre::SceneManager* sceneManager) { m_pSceneMgr = sceneManager; }
    void SetFiltering(Ogre::TextureFilterOptions filtering) { m_Filtering = filtering; }
    // The queue, and the priority within it (OGRE's default unless given).
    void SetRenderQueueGroup(std::uint8_t group, std::uint16_t priority = kDefaultRenderPriority);
    void SetVisibilityFlags(std::uint32_t flags);
    std::uint16_t GetRenderPriority() const { return m_nRenderPriority; }

    const std::vector<Item>& GetItems() const { return m_Items; }
    int GetCharacterCount() const { return m_nCharCount; }
    int GetCapacity() const { return m_nCapacity; }
    int GetDrawnQuadCount() const { return m_nDrawnQuads; }
    const std::string& GetMaterialName() const { return m_strMaterialName; }
    Ogre::Entity* GetEntity() const { return m_pEntity; }
    const Ogre::MeshPtr& GetMesh() const { return m_Mesh; }
    const Ogre::HardwareVertexBufferSharedPtr& GetVertexBuffer() const { return m_VertexBuffer; }
    const Ogre::HardwareIndexBufferSharedPtr& GetIndexBuffer() const { return m_IndexBuffer; }

private:
    void DestroyEntityAndMesh();
    void FillIndexBuffer();
    void SetUpShadowPass();
    // Writes the glyph quads; returns how many.
    int FillVertexBuffer();
    void SetMaterialConstants();

    std::string m_strMaterialName;
    std::string m_strMaterialBaseName = "Font";
    std::vector<Item> m_Items;
    Ogre::SceneManager* m_pSceneMgr = nullptr;
    Ogre::Entity* m_pEntity = nullptr;
    Ogre::MeshPtr m_Mesh;
    Ogre::HardwareVertexBufferSharedPtr m_VertexBuffer;
    Ogre::HardwareIndexBufferSharedPtr m_IndexBuffer;
    int m_nVertexCount = 0;
    int m_nIndexCount = 0;
    int m_nCapacity = 0;
    TextureFont* m_pFont = nullptr;
    int m_nCharCount = 0;
    int m_nDrawnQuads = 0;
    Ogre::TextureFilterOptions m_Filtering = Ogre::TFO_TRILINEAR;
    std::uint8_t m_nRenderQueueGroup = 99;
    std::uint16_t m_nRenderPriority = kDefaultRenderPriority;
    std::uint32_t m_nVisibilityFlags = 0xFFFFFFFF;
};
