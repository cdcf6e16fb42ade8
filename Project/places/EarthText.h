// Camera-facing screen texts in batches of up to 100: the captions of an
// object group, the temperatures of the weather marks, the sky's labels.
// The owner adds its texts once, flushes them into batches and then places
// every shown text once a frame before one Update.
#pragma once

#include "ObjectsDB/ObjectsDB.h"

#include <OgreColourValue.h>
#include <OgreGpuProgramParams.h>
#include <OgrePrerequisites.h>
#include <OgreVector.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class TextureFont;

// {batch, index within the batch}; batch -1 designates no text.
using TextHandle = EarthObject::TextHandle;

class CEarthText {
public:
    // Bits of AddText's alignment flags.
    enum AlignFlags {
        AlignCentreVertical = 1,
        AlignCentreHorizontal = 2,
        AlignBottom = 4,
    };
    static constexpr int kBatchSize = 100;
    static constexpr std::uint8_t kDefaultRenderQueue = 101;

    struct QueuedText {
        std::wstring text;
        Ogre::ColourValue colour;
        int alignFlags = 0;
        bool rightAligned = false;
    };

    struct ScreenTextBatch {
        std::vector<Ogre::Vector4> parameters;      // this frame: (x, y, scale / line height, alpha)
        std::vector<Ogre::Vector4> lastParameters;  // as the last Update took them
        std::vector<float> light;
        std::vector<Ogre::Vector2> sizes;           // font pixels: widest line, block height
        std::vector<std::pair<int, bool>> layouts;  // (alignFlags, rightAligned)
        std::vector<bool> visibleFlags;
        int count = 0;
        bool active = false;
        // Some text was placed this frame, or in the last one: only then do
        // the frame's values need keeping and zeroing.
        bool placed = false;
        bool lastPlaced = true;
    };

    // An empty outline texture means the font's own.
    CEarthText(Ogre::SceneManager* sceneManager, TextureFont* font, const std::string& outlineTexture,
               const std::string& materialName);
    ~CEarthText();
    CEarthText(const CEarthText&) = delete;
    CEarthText& operator=(const CEarthText&) = delete;

    // Queues a text. Texts are numbered 0..99 within a batch; the 101st text
    // or an empty text opens the next batch. The handle of an empty text
    // designates no text.
    TextHandle AddText(const std::wstring& text, const Ogre::ColourValue& colour, int alignFlags, bool rightAligned);
    // Turns the queue into batches and empties it.
    void Flush();
    // Places one text for this frame; a handle of no batch is ignored. The
    // text counts as visible while scale / line height and alpha are above
    // their thresholds.
    void SetTextPlacement(float scale, const TextHandle& handle, const float position[2], float alpha, float light);
    // Once a frame after the placements: keeps this frame's values for the
    // rectangles and clears them for the next frame.
    void Update();
    // (left, top, width, height) of a text as placed for the last Update;
    // zero for a handle of no batch or of no slot in its batch.
    Ogre::Vector4 GetTextRect(const TextHandle& handle) const;
    // (width, height) of a text in font pixels as measured at Flush; zero
    // for a handle of no text.
    Ogre::Vector2 GetTextSize(const TextHandle& handle) const;
    bool IsTextVisible(const TextHandle& handle) const;

    // The colour of the texts' outline; an alpha of (almost) 0 removes the
    // outline pass of every batch for good. Acts on the batches that exist.
    void SetShadowColor(const Ogre::ColourValue& colour);
    // The day/night shade of the texts, given to every batch's programs.
    void SetShadeColor(const Ogre::ColourValue& colour);
    const Ogre::ColourValue& GetShadowColor() const { return m_ShadowColor; }
    const Ogre::ColourValue& GetShadeColor() const { return m_ShadeColor; }
    // Puts every batch entity (and those flushed later) into the queue.
    void SetRenderQueueGroup(std::uint8_t group);
    std::uint8_t GetRenderQueueGroup() const { return m_nRenderQueueGroup; }

    // Width of the widest line (or of the first line only), in font pixels.
    float MeasureLineWidth(const std::wstring& text, bool firstLineOnly) const;
    // Height of the block of lines, in font pixels.
    float MeasureTextHeight(const std::wstring& text) const;
    float GetLineHeight() const { return m_fLineHeight; }
    // Most characters a batch draws: 16-bit indices reach 65536 vertices.
    static constexpr int kMaxBatchCharacters = 16384;

    const std::vector<ScreenTextBatch>& GetBatches() const { return m_Batches; }
    const std::vector<Ogre::Entity*>& GetBatchEntities() const { return m_BatchEntities; }
    size_t GetQueuedCount() const { return m_Queue.size(); }
    const std::string& GetMaterialName() const { return m_strMaterialName; }

    float m_fLineSpacing = 0.0f;   // pixels between lines
    float m_fLetterSpacing = 0.0f; // extra pixels between glyphs

private:
    const ScreenTextBatch* FindBatch(const TextHandle& handle) const;
    // A mesh, entity and material copy for a batch of that many characters.
    Ogre::Entity* CreateBatchMesh(int characters);
    // A clone of the source material with the font's texture, the outline
    // (or no outline pass) and the reference screen size: what every batch of
    // a Flush copies. Null when the source material does not exist.
    Ogre::MaterialPtr PrepareBatchMaterial();
    void RemoveFlushMaterial();
    // Lays the texts out into the entity's buffers; returns the characters
    // left out beyond kMaxBatchCharacters.
    int FillBatch(Ogre::Entity* entity, const std::vector<QueuedText>& group);
    bool HasGlyph(wchar_t c) const;
    void FindShadeTargets();

    TextureFont* m_pFont = nullptr;
    std::deque<QueuedText> m_Queue;
    int m_nSlotCounter = 0;
    int m_nBatchCounter = 0;
    Ogre::SceneManager* m_pSceneManager = nullptr;
    // One per batch, parallel to m_Batches; null for a batch without characters.
    std::vector<Ogre::Entity*> m_BatchEntities;
    std::vector<ScreenTextBatch> m_Batches;
    // The material the batches of the running Flush copy, prepared by its
    // first batch and removed when it ends.
    Ogre::MaterialPtr m_FlushMaterial;
    bool m_bFlushMaterialMade = false;
    std::string m_strOutlineTexture;
    std::string m_strMaterialName;
    // Height of one line of the font in pixels; texts are not measured yet.
    float m_fLineHeight = 1.0f;
    Ogre::ColourValue m_ShadowColor = Ogre::ColourValue::Black;
    Ogre::ColourValue m_ShadeColor = Ogre::ColourValue::White;
    // The shade constants of the batches' programs, found once after a
    // change of the batches or of their passes.
    struct ShadeTarget {
        Ogre::GpuProgramParametersSharedPtr parameters;
        std::size_t index = 0;
        std::size_t size = 0;
    };
    std::vector<ShadeTarget> m_ShadeTargets;
    // Valid targets hold the shade colour: they are found only to be written.
    bool m_bShadeTargetsValid = false;
    std::uint8_t m_nRenderQueueGroup = kDefaultRenderQueue;
};
