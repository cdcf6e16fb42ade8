// The grass of the Harrowin and Orbisle themes: read from the grass cache in
// the user's cache folder, or scattered over the surfaces of the grass scene
// and then cached for the next start. The start theme's grass is scattered a
// region a frame once the start is on screen. The loader holds the grass
// while a theme shows it, and steps, fades and takes it down as a part of the
// scene.
#pragma once

#include "Engine/ScenePart.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class CEarthGrass;
class CGrassLoaderTestAccess;
class SceneServices;

class CGrassLoader : public ScenePart {
public:
    // The grass's render queue: the Harrowin theme's own, the start theme's
    // that of its people.
    static constexpr std::uint8_t kGrassRenderQueue = 97;
    static constexpr std::uint8_t kOrbisleGrassRenderQueue = 53;

    explicit CGrassLoader(SceneServices& scene);
    ~CGrassLoader() override;

    // Read from the grass cache, else scattered over the grass scene and
    // cached; drawn in the render queue given.
    void LoadGrass(std::uint8_t renderQueue = kGrassRenderQueue);
    // The start theme's grass: from the cache at once; without one it is
    // scattered once the start's first frames are on screen, a region a
    // frame, so that the start does not wait for it.
    void LoadOrbisleGrass();
    // The grass goes; its cells go with the theme's nodes.
    void DropGrass();
    // Drops a scattering under way (its scene goes with the theme).
    void CancelGrassScatter();
    // The grass shows on the geographical map only.
    void UpdateGrassVisibility();
    CEarthGrass* GetGrass() const { return m_pGrass.get(); }

    // The deferred scattering goes on, then the grass sways by the scene
    // clock; it fades in with the zoom; it goes with the scene.
    void UpdateFrame(const SceneFrame& frame) override;
    void SetZoom(const SceneZoom& zoom) override;
    void Teardown() override;

private:
    friend class CGrassLoaderTestAccess;

    // A fresh grass read from the cache, made ready; false (with an empty
    // grass) when there is no usable cache.
    bool LoadGrassFromCache();
    // Loads the grass scene and keeps its sample blade for the regions'
    // scattering; nothing to scatter without the sample.
    void BeginGrassScatter();
    // Scatters the next region; after the last one the grass is cached and
    // made ready. False once nothing is left to scatter.
    bool StepGrassScatter();
    // The deferred scattering of the start theme's grass, once a frame.
    void UpdateGrassScatter();
    // Render queue, materials and visibility of grass that is complete.
    void FinishGrass();

    SceneServices& m_Scene;
    std::unique_ptr<CEarthGrass> m_pGrass;
    std::uint8_t m_GrassRenderQueue = kGrassRenderQueue;
    // The sample blade of a scattering under way; null when none runs.
    Ogre::Entity* m_pGrassSample = nullptr;
    // The next region of that scattering.
    std::size_t m_nGrassRegion = 0;
    // Frames after the start's fade-in before the start theme's grass is
    // scattered; -1 when no scattering waits.
    int m_nGrassDelayFrames = -1;
};
