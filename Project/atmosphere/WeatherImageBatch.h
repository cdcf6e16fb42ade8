// The weather icons of one mark group: screen-space quads in batches of up to
// 100, laid out once when the marks are rebuilt and placed once a frame
// through a per-icon parameter array, like the screen texts beside them.
#pragma once

#include "Project/places/WeatherMarks.h"

#include <OgreColourValue.h>
#include <OgrePrerequisites.h>
#include <OgreVector.h>

#include <cstdint>
#include <vector>

class WeatherImageBatch {
public:
    using Handle = WeatherLocation::ImageHandle;
    static constexpr int kBatchSize = 100;
    static constexpr std::uint8_t kDefaultRenderQueue = 97;

    WeatherImageBatch(Ogre::SceneManager* sceneManager, const Ogre::Vector2& picSize);
    ~WeatherImageBatch();
    WeatherImageBatch(const WeatherImageBatch&) = delete;
    WeatherImageBatch& operator=(const WeatherImageBatch&) = delete;

    // Queues an icon (its day or night picture); the 101st opens the next batch.
    Handle AddIcon(int icon, bool day);
    // Turns the queue into batch entities.
    void Flush();
    // Places an icon for this frame: its top left corner in pixels of the
    // recorded screen size, its scale and opacity.
    void SetIconPlacement(const Handle& handle, float x, float y, float scale, float alpha);
    // Once a frame: shows the batches with a placed icon, uploads their
    // placements and clears them for the next frame.
    void Update();
    void SetShadeColor(const Ogre::ColourValue& colour);
    void SetRenderQueueGroup(std::uint8_t group);

    // (left, top, width, height) of an icon as placed for the last Update;
    // zero for a handle of no batch.
    Ogre::Vector4 GetIconRect(const Handle& handle) const;
    const std::vector<Ogre::Entity*>& GetEntities() const { return m_Entities; }
    int GetBatchCount() const { return static_cast<int>(m_Batches.size()); }
    const Ogre::Vector2& GetPicSize() const { return m_PicSize; }

private:
    struct Queued {
        int icon;
        bool day;
    };
    struct Batch {
        std::vector<Ogre::Vector4> parameters;      // this frame: x, y, scale, alpha
        std::vector<Ogre::Vector4> lastParameters;  // as the last Update took them
        int count = 0;
        bool visible = false;
    };

    const Batch* FindBatch(const Handle& handle) const;
    Ogre::Entity* CreateEntity(const std::vector<Queued>& icons, int number);

    Ogre::SceneManager* m_pSceneManager = nullptr;
    Ogre::Vector2 m_PicSize;
    std::vector<Queued> m_Queue;
    std::vector<Ogre::Entity*> m_Entities;  // parallel to m_Batches; null without a scene manager
    std::vector<Batch> m_Batches;
    int m_nQueuedTotal = 0;
    int m_nBatchCounter = 0;
    std::uint8_t m_nRenderQueueGroup = kDefaultRenderQueue;
    Ogre::ColourValue m_ShadeColor = Ogre::ColourValue::White;
};
