// The parts of the scene as the controller walks them, and the three orders
// it walks them in: the frame's, the zoom's and the teardown's. A new part is
// a class here that joins the lists it takes part in.
#include "Project/earth/Earth.h"

#include "Engine/MaterialClone.h"
#include "Project/atmosphere/Clouds.h"
#include "Project/atmosphere/Currents.h"
#include "Project/atmosphere/LightingEffect.h"
#include "Project/atmosphere/PathCaptions.h"
#include "Project/atmosphere/ScatteringEffect.h"
#include "Project/atmosphere/Sun.h"
#include "Project/atmosphere/Water.h"
#include "Project/atmosphere/Weather.h"
#include "Project/camera/Compass.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/ui/EarthGridPickObjects.h"
#include "Project/ui/InfoPopup.h"
#include "Project/camera/OrbitalControlledCamera.h"
#include "Project/earth/EarthMark.h"
#include "Project/earth/Fader.h"
#include "Project/earth/GlobeDepth.h"
#include "Project/earth/GrassLoader.h"
#include "Project/earth/ScenePart.h"
#include "Project/grid/EarthGrid.h"
#include "Project/grid/EarthGridPart.h"
#include "Project/places/StaticText3D.h"
#include "Project/materials/EarthMaterialManager.h"
#include "Project/population/EarthGrass.h"
#include "Project/population/Planes.h"
#include "Project/sky/StarrySky.h"
#include "Project/sky/StarrySkyGrid.h"

#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <functional>

namespace {

void SetStarsZoom(Ogre::Entity* stars, float zoom) {
    if (!stars || stars->getNumSubEntities() == 0) return;
    const Ogre::MaterialPtr& material = stars->getSubEntity(0)->getMaterial();
    if (!material || material->getNumTechniques() == 0 || material->getTechnique(0)->getNumPasses() == 0) return;
    Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
    if (!pass->hasVertexProgram()) return;
    const Ogre::GpuProgramParametersSharedPtr parameters = pass->getVertexProgramParameters();
    SetIfDeclared(parameters, "scale", zoom);
}

}  // namespace

struct CEarth::Parts {
    // An object the controller owns alone: deleted at teardown.
    template <typename T>
    class Owned : public ScenePart {
    public:
        explicit Owned(std::unique_ptr<T>& object) : m_Object(object) {}
        void Teardown() override { m_Object.reset(); }

    protected:
        std::unique_ptr<T>& m_Object;
    };

    // An object on the power manager's list: it leaves the list first.
    template <typename T>
    class Registered : public Owned<T> {
    public:
        Registered(CEarth& earth, std::unique_ptr<T>& object) : Owned<T>(object), m_Earth(earth) {}
        void Teardown() override { m_Earth.DeleteRegistered(this->m_Object); }

    protected:
        CEarth& m_Earth;
    };

    // One of the controller's own steps, in its place among the parts.
    class Step : public ScenePart {
    public:
        explicit Step(std::function<void(const SceneFrame&)> step) : m_Step(std::move(step)) {}
        void UpdateFrame(const SceneFrame& frame) override { m_Step(frame); }

    private:
        std::function<void(const SceneFrame&)> m_Step;
    };

    // What the controller takes down itself, in its place among the parts.
    class TeardownStep : public ScenePart {
    public:
        explicit TeardownStep(std::function<void()> teardown) : m_Teardown(std::move(teardown)) {}
        void Teardown() override { m_Teardown(); }

    private:
        std::function<void()> m_Teardown;
    };

    class Planes : public Registered<CPlanes> {
    public:
        Planes(CEarth& earth) : Registered(earth, earth.m_pPlanes) {}
        void UpdateFrame(const SceneFrame& frame) override {
            if (m_Object) m_Earth.UpdatePlanes(frame.running);
        }
        void SetZoom(const SceneZoom& zoom) override {
            if (m_Object) m_Object->UpdateFadeOut(zoom.scale);
        }
    };

    class Currents : public ScenePart {
    public:
        explicit Currents(CEarth& earth) : m_Earth(earth) {}
        void UpdateFrame(const SceneFrame& frame) override {
            if (m_Earth.m_pCurrents) m_Earth.m_pCurrents->Update(frame.speedFactor);
        }
        void SetZoom(const SceneZoom& zoom) override {
            if (m_Earth.m_pCurrents) m_Earth.m_pCurrents->scale = zoom.scale;
        }
        // Their pick objects leave the picker, their materials the sets.
        void Teardown() override { m_Earth.SetCurrents(false); }

    private:
        CEarth& m_Earth;
    };

    // The captions along the scene's paths.
    class PathCaptions : public ScenePart {
    public:
        explicit PathCaptions(CEarth& earth) : m_Earth(earth) {}
        void UpdateFrame(const SceneFrame&) override { m_Earth.UpdatePathCaptions(); }
        void SetZoom(const SceneZoom& zoom) override {
            for (SplineObjectGroup& group : m_Earth.m_SplineObjectGroups)
                if (group.m_pCaptions) group.m_pCaptions->cameraScale = zoom.scale;
        }
        void Teardown() override { m_Earth.DeleteSplineObjectGroups(); }

    private:
        CEarth& m_Earth;
    };

    class Marker : public Registered<CEarthMark> {
    public:
        explicit Marker(CEarth& earth) : Registered(earth, earth.m_pMarker) {}
        void UpdateFrame(const SceneFrame&) override {
            if (m_Object) m_Earth.UpdateMarker();
        }
        void SetZoom(const SceneZoom& zoom) override {
            if (m_Object) m_Object->m_fZoomValue = zoom.viewScale;
        }
    };

    class StarrySky : public Owned<CStarrySky> {
    public:
        explicit StarrySky(CEarth& earth) : Owned(earth.m_pStarrySky), m_Earth(earth) {}
        void UpdateFrame(const SceneFrame& frame) override {
            if (m_Object) m_Earth.UpdateStarrySky(frame.dt * frame.speedFactor);
        }
        // The star fields take the zoom where their programs do.
        void SetZoom(const SceneZoom& zoom) override {
            if (!m_Object) return;
            for (Ogre::Entity* stars : {m_Object->GetStarrySkyModeStars(), m_Object->GetEarthModeStars()})
                SetStarsZoom(stars, std::clamp(zoom.zoomFactor, 0.0f, 1.0f));
        }

    private:
        CEarth& m_Earth;
    };

    class StarrySkyGrid : public ScenePart {
    public:
        explicit StarrySkyGrid(CEarth& earth) : m_Earth(earth) {}
        void SetZoom(const SceneZoom& zoom) override {
            if (m_Earth.m_pStarrySkyGrid) m_Earth.m_pStarrySkyGrid->SetAlpha(zoom.zoomFactor);
        }
        // Its pick objects leave the picker first.
        void Teardown() override { m_Earth.DeleteStarrySkyGrid(); }

    private:
        CEarth& m_Earth;
    };

    class Weather : public Registered<CWeather> {
    public:
        explicit Weather(CEarth& earth) : Registered(earth, earth.m_pWeather) {}
        void UpdateFrame(const SceneFrame&) override {
            if (!m_Object || !m_Earth.m_bWeatherVisible) return;
            if (m_Earth.m_pSun) {
                Ogre::SceneNode* sunNode = m_Earth.m_pSun->GetNode();
                m_Object->m_SunDirection =
                    sunNode ? sunNode->getPosition().normalisedCopy() : Ogre::Vector3(0.0f, 1.0f, 0.0f);
            }
            m_Object->Update();
        }
    };

    class Sun : public Owned<CSun> {
    public:
        explicit Sun(CEarth& earth) : Owned(earth.m_pSun), m_Earth(earth) {}
        void UpdateFrame(const SceneFrame&) override {
            if (m_Object) m_Object->Update(1.0f, m_Earth.m_pCameraManager.get());
        }

    private:
        CEarth& m_Earth;
    };

    // The screen fader is on the power manager's list, the theme fader not.
    class Fader : public Owned<CFader> {
    public:
        Fader(CEarth& earth, std::unique_ptr<CFader>& fader, bool registered)
            : Owned(fader), m_Earth(earth), m_bRegistered(registered) {}
        void UpdateFrame(const SceneFrame&) override {
            if (m_Object) m_Object->Update();
        }
        void Teardown() override {
            if (m_bRegistered)
                m_Earth.DeleteRegistered(m_Object);
            else
                m_Object.reset();
        }

    private:
        CEarth& m_Earth;
        bool m_bRegistered;
    };

    class Compass : public ScenePart {
    public:
        explicit Compass(CEarth& earth) : m_Earth(earth) {}
        void UpdateFrame(const SceneFrame& frame) override {
            if (m_Earth.m_pCompass && frame.camera) m_Earth.m_pCompass->Update(frame.camera);
        }
        void SetZoom(const SceneZoom& zoom) override {
            if (m_Earth.m_pCompass) m_Earth.m_pCompass->SetCameraScale(zoom.viewScale);
        }
        void Teardown() override { m_Earth.ReplaceCompass(nullptr); }

    private:
        CEarth& m_Earth;
    };

    // The clouds trail the orbit camera's step of this frame and move by the
    // scene clock.
    class Clouds : public Owned<CClouds> {
    public:
        explicit Clouds(CEarth& earth) : Owned(earth.m_pClouds), m_Earth(earth) {}
        void UpdateFrame(const SceneFrame&) override {
            if (!m_Object) return;
            const bool orbiting = m_Earth.m_pOrbitCamera && m_Earth.m_pCameraManager &&
                                  m_Earth.m_pCameraManager->GetCurrentType() == EarthCameraType::Orbital;
            m_Object->SetCameraStepRotation(orbiting ? m_Earth.m_pOrbitCamera->GetOrbitOrientation()
                                                     : Ogre::Quaternion::IDENTITY);
            m_Object->Update(m_Earth.m_SceneClock.Advance());
        }
        void SetZoom(const SceneZoom& zoom) override {
            if (m_Object) m_Object->SetZoom(zoom.effective);
        }

    private:
        CEarth& m_Earth;
    };

    class Water : public Owned<CWater> {
    public:
        explicit Water(CEarth& earth) : Owned(earth.m_pWater), m_Earth(earth) {}
        void UpdateFrame(const SceneFrame& frame) override {
            if (m_Object)
                m_Object->UpdateShaderParameters(frame.camera, m_Earth.m_fZoomScale.load(),
                                                 m_Earth.m_SceneClock.Advance());
        }

    private:
        CEarth& m_Earth;
    };

    class EarthGrid : public Registered<CEarthGrid> {
    public:
        explicit EarthGrid(CEarth& earth) : Registered(earth, earth.m_pEarthGrid) {}
        void UpdateFrame(const SceneFrame& frame) override {
            if (!m_Object) return;
            for (CEarthGridPart* part : m_Object->GetParts()) part->Update(frame.camera);
            m_Object->GetSharedText()->UpdateShaderParameters();
        }
        void SetZoom(const SceneZoom& zoom) override {
            if (m_Object) m_Object->SetAlpha(zoom.zoomFactor);
        }
    };

    class GlobeDepth : public Owned<CGlobeDepth> {
    public:
        explicit GlobeDepth(CEarth& earth) : Owned(earth.m_pGlobeDepth) {}
        void UpdateFrame(const SceneFrame&) override {
            if (m_Object) m_Object->Update();
        }
    };

};

void CEarth::RegisterSceneParts() {
    auto add = [this](std::unique_ptr<ScenePart> part) {
        m_SceneParts.push_back(std::move(part));
        return m_SceneParts.back().get();
    };
    auto step = [&add](std::function<void(const SceneFrame&)> function) {
        return add(std::make_unique<Parts::Step>(std::move(function)));
    };
    auto teardown = [&add](std::function<void()> function) {
        return add(std::make_unique<Parts::TeardownStep>(std::move(function)));
    };

    ScenePart* planes = add(std::make_unique<Parts::Planes>(*this));
    ScenePart* currents = add(std::make_unique<Parts::Currents>(*this));
    ScenePart* pathCaptions = add(std::make_unique<Parts::PathCaptions>(*this));
    ScenePart* marker = add(std::make_unique<Parts::Marker>(*this));
    ScenePart* starrySky = add(std::make_unique<Parts::StarrySky>(*this));
    ScenePart* starrySkyGrid = add(std::make_unique<Parts::StarrySkyGrid>(*this));
    ScenePart* weather = add(std::make_unique<Parts::Weather>(*this));
    ScenePart* sun = add(std::make_unique<Parts::Sun>(*this));
    ScenePart* screenFader = add(std::make_unique<Parts::Fader>(*this, m_pScreenFader, true));
    ScenePart* themeFader = add(std::make_unique<Parts::Fader>(*this, m_pThemeFader, false));
    ScenePart* compass = add(std::make_unique<Parts::Compass>(*this));
    ScenePart* clouds = add(std::make_unique<Parts::Clouds>(*this));
    ScenePart* water = add(std::make_unique<Parts::Water>(*this));
    ScenePart* earthGrid = add(std::make_unique<Parts::EarthGrid>(*this));
    auto grassLoader = std::make_unique<CGrassLoader>(*m_pSceneServices);
    m_pGrassLoader = grassLoader.get();
    ScenePart* grass = add(std::move(grassLoader));
    ScenePart* globeDepth = add(std::make_unique<Parts::GlobeDepth>(*this));

    // The frame's steps before the current camera moves: the animated
    // content.
    m_ContentFrameParts = {
        planes,
        // The themes' rotating nodes and animation players.
        step([this](const SceneFrame& frame) {
            for (const auto& theme : m_Themes) theme->UpdateContent(frame.dt, frame.speedFactor);
        }),
        step([this](const SceneFrame& frame) { UpdateShips(frame.dt, frame.speedFactor); }),
        currents,
        pathCaptions,
        marker,
    };
    // The frame's steps once the current camera has moved.
    m_ViewFrameParts = {
        starrySky,
        step([this](const SceneFrame&) { m_BillBoards.Update(); }),
        step([this](const SceneFrame& frame) {
            m_bCaptionsDirty = m_bCaptionsDirty || frame.cameraAnimating;
            UpdateObjectGroups(m_pMainCamera, true);
        }),
        weather,
        step([this](const SceneFrame&) { UpdateAtmosphere(); }),
        sun,
        step([this](const SceneFrame&) { UpdateFogForFrame(); }),
        step([this](const SceneFrame&) {
            if (m_pInfoPopup) m_pInfoPopup->SetCamera(m_pMainCamera);
        }),
        step([this](const SceneFrame&) { UpdateInteractiveSwitchRequest(); }),
        screenFader,
        themeFader,
        compass,
        clouds,
        water,
        globeDepth,
        earthGrid,
        step([this](const SceneFrame&) { UpdateCaptionShade(); }),
        step([this](const SceneFrame&) { UpdateLevelsOfDetail(); }),
        step([this](const SceneFrame&) {
            for (const auto& theme : m_Themes) theme->UpdateShaderTime();
        }),
        grass,
    };
    // What looks different with the zoom.
    m_ZoomParts = {compass, marker, earthGrid, starrySkyGrid, clouds, starrySky, currents, pathCaptions, planes, grass};
    // Each part goes while the engine still runs, in this order.
    m_TeardownParts = {
        add(std::make_unique<Parts::Owned<CEarthMap>>(m_pEarthMap)),
        compass,
        // The cameras go with their manager.
        teardown([this] {
            DeleteRegistered(m_pCameraManager);
            m_pOrbitCamera = nullptr;
            m_pStarrySkyCamera = nullptr;
        }),
        // The currents, the captions along paths and the planes take their
        // pick objects out of the picker and their materials out of the
        // material sets.
        currents,
        pathCaptions,
        planes,
        weather,
        add(std::make_unique<Parts::Owned<CInfoPopup>>(m_pInfoPopup)),
        marker,
        screenFader,
        earthGrid,
        starrySkyGrid,
        // The pick objects go with the picker and the Earth's own references.
        teardown([this] {
            m_EarthPickObjects.clear();
            m_ClickCycle.clear();
            m_pGridPicking.reset();
            m_pPicker.reset();
        }),
        sun,
        starrySky,
        // The material sets go before the effects they registered with.
        add(std::make_unique<Parts::Owned<CEarthMaterialManager>>(m_pMaterialManager)),
        water,
        globeDepth,
        clouds,
        add(std::make_unique<Parts::Owned<CScatteringEffect>>(m_pScatteringEffect)),
        add(std::make_unique<Parts::Owned<CLightingEffect>>(m_pLightingEffect)),
        grass,
        themeFader,
    };
}
