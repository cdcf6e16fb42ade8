// The parts of the scene as the controller walks them, and the three orders
// it walks them in: the frame's, the zoom's and the teardown's. A feature that
// is a part of its own joins the lists through its slot; what the controller
// does itself among the parts is a step here.
#include "Project/earth/Earth.h"

#include "Engine/ScenePart.h"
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
#include "Project/earth/EarthMark.h"
#include "Project/earth/Fader.h"
#include "Project/earth/GlobeDepth.h"
#include "Project/earth/GrassLoader.h"
#include "Project/grid/EarthGrid.h"
#include "Project/materials/EarthMaterialManager.h"
#include "Project/population/EarthGrass.h"
#include "Project/population/Planes.h"
#include "Project/sky/StarrySky.h"
#include "Project/sky/StarrySkyGrid.h"

#include <functional>
#include <type_traits>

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

    // The place of a feature that is a part itself and comes and goes while
    // the scene runs: the lists hold the slot, the slot the feature while
    // there is one. Teardown deletes it.
    template <typename T>
    class Slot : public ScenePart {
        static_assert(std::is_base_of_v<ScenePart, T>, "a slot holds a scene part");

    public:
        explicit Slot(std::unique_ptr<T>& part) : m_Part(part) {}
        void UpdateFrame(const SceneFrame& frame) override {
            if (m_Part) Part().UpdateFrame(frame);
        }
        void SetZoom(const SceneZoom& zoom) override {
            if (m_Part) Part().SetZoom(zoom);
        }
        void Teardown() override {
            if (m_Part) Part().Teardown();
            m_Part.reset();
        }
        void OnThemeChanged(const SceneTheme* theme) override {
            if (m_Part) Part().OnThemeChanged(theme);
        }

    protected:
        ScenePart& Part() { return *m_Part; }
        std::unique_ptr<T>& m_Part;
    };

    // A feature on the power manager's list: it leaves the list first.
    template <typename T>
    class RegisteredSlot : public Slot<T> {
    public:
        RegisteredSlot(CEarth& earth, std::unique_ptr<T>& part) : Slot<T>(part), m_Earth(earth) {}
        void Teardown() override {
            if (this->m_Part) this->Part().Teardown();
            m_Earth.DeleteRegistered(this->m_Part);
        }

    private:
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
            if (m_Object) m_Earth.m_CameraInput.UpdateMarker();
        }
        void SetZoom(const SceneZoom& zoom) override {
            if (m_Object) m_Object->m_fZoomValue = zoom.viewScale;
        }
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

    ScenePart* planes = add(std::make_unique<Parts::RegisteredSlot<CPlanes>>(*this, m_pPlanes));
    ScenePart* currents = add(std::make_unique<Parts::Slot<CCurrents>>(m_pCurrents));
    ScenePart* pathCaptions = add(std::make_unique<Parts::PathCaptions>(*this));
    ScenePart* marker = add(std::make_unique<Parts::Marker>(*this));
    ScenePart* starrySky = add(std::make_unique<Parts::Slot<CStarrySky>>(m_pStarrySky));
    ScenePart* starrySkyGrid = add(std::make_unique<Parts::Slot<CStarrySkyGrid>>(m_pStarrySkyGrid));
    ScenePart* weather = add(std::make_unique<Parts::RegisteredSlot<CWeather>>(*this, m_pWeather));
    ScenePart* sun = add(std::make_unique<Parts::Slot<CSun>>(m_pSun));
    ScenePart* screenFader = add(std::make_unique<Parts::Fader>(*this, m_pScreenFader, true));
    ScenePart* themeFader = add(std::make_unique<Parts::Fader>(*this, m_pThemeFader, false));
    // The compass is replaced through ReplaceCompass, which takes it down too.
    ScenePart* compass = add(std::make_unique<Parts::Slot<CCompass>>(m_pCompass));
    ScenePart* clouds = add(std::make_unique<Parts::Slot<CClouds>>(m_pClouds));
    ScenePart* water = add(std::make_unique<Parts::Slot<CWater>>(m_pWater));
    ScenePart* earthGrid = add(std::make_unique<Parts::RegisteredSlot<CEarthGrid>>(*this, m_pEarthGrid));
    auto grassLoader = std::make_unique<CGrassLoader>(*m_pSceneServices);
    m_pGrassLoader = grassLoader.get();
    ScenePart* grass = add(std::move(grassLoader));
    ScenePart* globeDepth = add(std::make_unique<Parts::Slot<CGlobeDepth>>(m_pGlobeDepth));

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
        starrySkyGrid,
        step([this](const SceneFrame&) { m_BillBoards.Update(); }),
        // Before the place names find what covers them.
        step([this](const SceneFrame& frame) { TurnPathCaptionsUpright(frame.camera); }),
        step([this](const SceneFrame& frame) {
            m_bCaptionsDirty = m_bCaptionsDirty || frame.cameraAnimating;
            UpdateObjectGroups(m_pMainCamera, true);
        }),
        weather,
        step([this](const SceneFrame&) { m_Atmosphere.UpdateAtmosphere(); }),
        sun,
        step([this](const SceneFrame&) { UpdateFogForFrame(); }),
        step([this](const SceneFrame&) {
            if (m_pInfoPopup) m_pInfoPopup->SetCamera(m_pMainCamera);
        }),
        step([this](const SceneFrame&) { UpdateInteractiveSwitchRequest(); }),
        screenFader,
        themeFader,
        compass,
        step([this](const SceneFrame&) { KeepPoleLettersOffControls(); }),
        clouds,
        water,
        globeDepth,
        earthGrid,
        step([this](const SceneFrame&) { m_Atmosphere.UpdateCaptionShade(); }),
        step([this](const SceneFrame&) { UpdateLevelsOfDetail(); }),
        step([this](const SceneFrame&) {
            for (const auto& theme : m_Themes) theme->UpdateShaderTime();
        }),
        grass,
    };
    // What looks different with the zoom.
    m_ZoomParts = {compass, marker, earthGrid, starrySkyGrid, clouds, currents, pathCaptions, planes, grass};
    // Each part goes while the engine still runs, in this order.
    m_TeardownParts = {
        add(std::make_unique<Parts::Owned<CEarthMap>>(m_pEarthMap)),
        teardown([this] { ReplaceCompass(nullptr); }),
        // The cameras go with their manager.
        teardown([this] {
            DeleteRegistered(m_pCameraManager);
            m_pOrbitCamera = nullptr;
            m_pStarrySkyCamera = nullptr;
        }),
        // The currents, the captions along paths and the planes take their
        // pick objects out of the picker and their materials out of the
        // material sets.
        teardown([this] { SetCurrents(false); }),
        pathCaptions,
        planes,
        weather,
        add(std::make_unique<Parts::Owned<CInfoPopup>>(m_pInfoPopup)),
        marker,
        screenFader,
        earthGrid,
        // The celestial grid's pick objects leave the picker before it goes.
        teardown([this] { DeleteStarrySkyGrid(); }),
        // The pick objects go with the picker and the Earth's own references.
        teardown([this] {
            m_EarthPickObjects.clear();
            m_Picking.ClearClickCycle();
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
