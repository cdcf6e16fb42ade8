// The scene build: device checks, tuning, process-wide records, the space
// scenery with the Sun, the cameras and the auxiliary scene objects.
#include "Project/earth/Earth.h"

#include "Engine/ContentError.h"
#include "Engine/DeviceInfo.h"
#include "Engine/Log.h"
#include "Engine/SceneLoader.h"
#include "Engine/TextureFont.h"
#include "Engine/TextureText.h"
#include "FileUtils/FileUtils.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/atmosphere/Clouds.h"
#include "Project/atmosphere/LightingEffect.h"
#include "Project/atmosphere/ScatteringEffect.h"
#include "Project/atmosphere/Sun.h"
#include "Project/atmosphere/Weather.h"
#include "Project/ui/EarthGridPickObjects.h"
#include "Project/camera/CameraRadii.h"
#include "Project/camera/Compass.h"
#include "Project/camera/EarthAutoviewCamera.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/ui/InfoPopup.h"
#include "Project/camera/OrbitalControlledCamera.h"
#include "Project/camera/StarrySkyCamera.h"
#include "Project/earth/EarthMap.h"
#include "Project/materials/EarthMaterialManager.h"
#include "Project/earth/EarthMark.h"
#include "Project/earth/Fader.h"
#include "Project/grid/EarthGrid.h"
#include "Project/places/StaticText3D.h"
#include "Project/sky/StarrySky.h"
#include "desktop/Text.h"

#include <OgreBillboardSet.h>
#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <OgreTimer.h>

#include <cctype>
#include <cmath>
#include <deque>
#include <sstream>
#include <string_view>
#include <memory>
#include <vector>

namespace {

// Scene files of the space around the globe, in load order.
const char* const kSpaceScenes[] = {"sun.SSS", "space.SSS", "space_low.SSS", "planets.SSS"};

// The one texture rectangle of the point sprites of each object group.
struct GroupPoints {
    // Index into m_ObjectGroups, so it must stay below kObjectGroupCount.
    std::size_t group;
    // Corners as fractions of the texture, from 0 to 1.
    CEarthObjectsGroup::FloatRect uv;
    int texture;
};
// The rectangle alone does not tell groups apart: 9 and 1 use the same one, as do 2 and 4, and
// differ only by the texture number.
const GroupPoints kGroupPoints[] = {
    {0, {0.75f, 0.75f, 1.0f, 1.0f}, 1},  {10, {0.0f, 0.0f, 0.5f, 0.5f}, 1},  {9, {0.5f, 0.5f, 0.75f, 0.75f}, 1},
    {2, {0.5f, 0.75f, 0.75f, 1.0f}, 1},  {4, {0.5f, 0.75f, 0.75f, 1.0f}, 2},  {7, {0.5f, 0.0f, 1.0f, 0.5f}, 1},
    {6, {0.75f, 0.5f, 1.0f, 0.75f}, 1},  {1, {0.5f, 0.5f, 0.75f, 0.75f}, 2},
};

// Render queues of the camera-facing entities and the grid.
constexpr Ogre::uint8 kBillboardQueue = 54;
constexpr Ogre::uint8 kUprightBillboardQueue = 52;
// The grid's captions go to kGridQueue + 1, which is 52 and so the same queue as
// kUprightBillboardQueue; moving either constant changes how the two are ordered.
constexpr Ogre::uint8 kGridQueue = 51;
constexpr Ogre::uint8 kScreenTextQueue = 98;

// Base names of the globe's map surfaces, whose textures follow the map type.
const char* const kMapSurfaces[] = {"Africa",           "Australia",   "Eurasia", "North_America",
                                    "S_Am_Euro_Islands", "Ocean_Poles", "Crimea"};

// Objects that take a height-reduction variant when the scene is built.
const char* const kHeightReducedObjects =
    "EarthGrid.*|StaticText.*|Continent_.*|bb2_Atmosphere01|A(nta|)rctic.*|TimeZones.*";

// The map type named by the "MapID" start-up option; none for any other text.
EarthMapType MapTypeFromOption(const std::string& option) {
    // The comparison is exact, letter case included.
    if (option == "Geographical") return EarthMapType::Geographical;
    if (option == "Political") return EarthMapType::Political;
    if (option == "Vegetation") return EarthMapType::Vegetation;
    if (option == "Languages") return EarthMapType::Languages;
    return EarthMapType::None;
}

// A tuning line of the form "[#]name[.name...][[]] value...".
bool LooksLikeDeclaration(const std::string& line) {
    // A blank line gives npos here, the loop below then never runs, and the line is refused for
    // having no name.
    std::size_t i = line.find_first_not_of(" \t");
    if (i != std::string::npos && line[i] == '#') i = line.find_first_not_of(" \t", i + 1);
    // The cast matters: isalnum is undefined for negative values, which a plain char may hold for
    // bytes above 127.
    const auto nameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    bool component = false;
    // A dot counts only after a name character, so "a..b" stops at the second dot and "a." ends
    // with no component; both are refused.
    for (; i < line.size(); ++i) {
        if (nameChar(line[i])) {
            component = true;
        } else if (line[i] == '.' && component) {
            component = false;
        } else {
            break;
        }
    }
    if (!component) return false;
    if (line.compare(i, 2, "[]") == 0) i += 2;
    const std::size_t value = line.find_first_not_of(" \t", i);
    // At least one blank must part name and value. In "Camera.FOV 45" the name ends at index 10
    // and the value starts at 11 with a digit, so it passes; in "FOV=45" both indices are 3, so it
    // fails.
    return value != i && value != std::string::npos &&
           std::string_view("-+.0123456789<{(").find(line[value]) != std::string_view::npos;
}

// With start position 0, rfind tries that one place only, so this tests the prefix without
// searching the rest of the text.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Converts milliseconds to seconds, 1500 giving 1.5; without a timer the time is 0.
float TimerSeconds(Ogre::Timer* timer) {
    return timer ? static_cast<float>(timer->getMilliseconds()) / 1000.0f : 0.0f;
}

}  // namespace

std::string CEarth::Option(const std::string& name) const {
    const auto option = m_Options.find(name);
    // An option stored with empty text reads the same as one that was not set.
    return option == m_Options.end() ? std::string() : option->second;
}

Ogre::SceneNode* CEarth::CameraNode() const {
    // Null before CreateCameras has run, and while the camera hangs from no node; callers have to
    // check.
    return m_pMainCamera ? m_pMainCamera->getParentSceneNode() : nullptr;
}

void CEarth::BuildScene() {
    // Comes first because the later steps depend on its flags: index size and star choice before
    // content is loaded, m_bScatteringCapable before InitScattering is considered.
    CheckDeviceCapabilities();

    // The tree is filled before the GetParameter calls below, whose defaults are meant for
    // parameters the file leaves out. A damaged file ends the build here by exception.
    LoadSceneTuning();

    // The steps called from here use GetPowerManager() without a null check, so a manager must
    // exist from this point on.
    CPowerManager* powerManager = GetPowerManager();
    if (!powerManager) powerManager = &CreatePowerManager();
    powerManager->LinkParameters(m_TuningControl);
    powerManager->Register(this);

    // The database is process-wide: a scene built again keeps using it.
    if (!CObjectsDB::getSingletonPtr()) {
        // The pointer is not kept: later builds find the object through getSingletonPtr. The
        // language is therefore read only when the database is made, and a second build keeps the
        // first one's.
        try {
            new CObjectsDB("objects.db", Option("Language"));
        } catch (const Ogre::Exception& e) {
            // Missing from the archive, or no database of ours.
            throw DamagedContentError("objects.db cannot be used: " + e.getDescription(), __PRETTY_FUNCTION__);
        }
    }

    // Glyph boxes grow so that the outlines fit.
    const float paddingY = GetParameter("FontPaddingY", 12.0f);
    const float paddingX = GetParameter("FontPaddingX", 12.0f);
    // The italic font falls back to the regular padding just read, not to 12: with only
    // "FontPaddingY" set to 16, both fonts get 16.
    const float italicPaddingY = GetParameter("FontPaddingItalicY", paddingY);
    const float italicPaddingX = GetParameter("FontPaddingItalicX", paddingX);
    // Vector2 takes the horizontal padding first, the reverse of the order in which the values are
    // read.
    if (m_pRegularFont) m_pRegularFont->SetPadding(Ogre::Vector2(paddingX, paddingY));
    if (m_pItalicFont) m_pItalicFont->SetPadding(Ogre::Vector2(italicPaddingX, italicPaddingY));

    m_pEarthMap = std::make_unique<CEarthMap>();
    for (const char* surface : kMapSurfaces) m_pEarthMap->AddEntity(surface);

    // Only the exact text "True" counts, and the two options default in opposite directions: when
    // unset, textures are full size and the water is not animated.
    m_bFullSizeTextures = Option("ShrinkTextures") != "True";
    m_bAnimatedWater = Option("ShaderWaterEnabled") == "True";
    // The map starts with the map type and theme the application chose.
    m_pEarthMap->m_bHighQualityTextures = m_bFullSizeTextures;
    // An unset or unknown "MapID" starts the map with the type None.
    m_pEarthMap->SetMap(MapTypeFromOption(Option("MapID")), false);
    m_pEarthMap->m_strThemeLetter = CEarthMap::GetThemeLetter(Option("ModeID"));

    // The loader keeps what it loaded known until the build is over.
    auto loader = std::make_unique<CSceneLoader>();
    LoadSpaceScenery(*loader);

    m_pSun = std::make_unique<CSun>();
    // Takes over the size that SetSunScale stored before the build, 1.0 if it was not called,
    // ahead of Init.
    m_pSun->m_fSunScale = m_fSunScale;
    m_pSun->Init(m_pSceneMgr, &m_TuningControl);
    SetLensFlares(true);

    // Has to precede CreateSceneHelpers, which hands m_pMainCamera to the picker and the compass
    // and reads the camera's node for the billboards.
    CreateCameras();
    InitTuning();

    // Declared before the material manager links to it: a link would make it
    // with the value 0 and the default would never apply.
    GetParameter("HeightReductionFactor", 0.3f);

    // The registries of lit materials and the material sets built on them.
    m_pLightingEffect = std::make_unique<CLightingEffect>(&m_TuningControl);
    // The order of these three is fixed by their arguments: the scattering effect takes the Sun,
    // and the material manager takes both effects.
    m_pScatteringEffect = std::make_unique<CScatteringEffect>(m_pSun.get(), &m_TuningControl);
    m_pMaterialManager = std::make_unique<CEarthMaterialManager>(m_pSceneMgr, &m_TuningControl,
                                                                 m_pScatteringEffect.get(), m_pLightingEffect.get());

    // Needs the lighting effect made above, to which it adds the atmosphere material, and makes
    // the compass used further down.
    CreateSceneHelpers();
    // The effect object exists on every device; only its set-up is left out where
    // CheckDeviceCapabilities found the feature level too low.
    if (m_bScatteringCapable) m_Atmosphere.InitScattering();

    // Runs after CreateSceneHelpers, which makes the grid named in the pattern. As a regular
    // expression, "A(nta|)rctic" covers both Antarctic and Arctic.
    m_pMaterialManager->CreateHeightReduceMaterials(kHeightReducedObjects);

    // The scene starts on the automatic tour.
    m_pCameraManager->SetCamera(EarthCameraType::AutoView);
    if (m_pCompass) m_pCompass->SetAutoView(true);
    // Asked again after the camera switch, because CameraNode() follows whichever node the camera
    // hangs from at that moment.
    m_BillBoards.SetTarget(CameraNode());
    if (auto* autoView = dynamic_cast<CEarthAutoviewCamera*>(m_pCameraManager->GetCurrentCamera()))
        autoView->ChooseNewDirection();
    SetMaterialMode(1);
    if (m_pCompass) m_pCompass->Update(m_pMainCamera);
    // The currents follow the place names until the stored setting applies.
    SetCurrents(m_bPlaceNames);

    // Set last, so it stays false when a step above throws.
    m_bSceneBuilt = true;
}

void CEarth::LoadSceneTuning() {
    // "values.txt" is the option's key; the option's value names the resource that is opened.
    const std::string file = Option("values.txt");
    std::string text;
    try {
        // This text serves the check only; LoadFromFile below reads the file again by name.
        text = OpenResourceOrThrow(file, Ogre::Exception::ERR_FILE_NOT_FOUND, __PRETTY_FUNCTION__)->getAsString();
    } catch (const Ogre::Exception& e) {
        // Callers get the same exception type for an unreadable file as for a garbled one.
        throw DamagedContentError(file + " cannot be read: " + e.getDescription(), __PRETTY_FUNCTION__);
    }
    // A file that declares nothing, or holds more lines that are no
    // declaration, comment or command than declarations, is no tuning file:
    // an empty or garbled copy.
    int declared = 0, garbled = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The carriage return is among the blanks so that empty lines of a file with CR LF line
        // ends are skipped, not counted as garbled. A line starting with '#' is not skipped, since
        // LooksLikeDeclaration accepts it before a name.
        const std::size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || std::string_view("/\\;%(").find(line[start]) != std::string_view::npos)
            continue;
        // The conditional yields the counter itself, not a copy, so the increment reaches the one
        // chosen.
        ++(LooksLikeDeclaration(line) ? declared : garbled);
    }
    // A tie passes: 10 declarations with 10 garbled lines are accepted, 10 with 11 are not.
    if (declared == 0 || garbled > declared)
        throw DamagedContentError(FormatString("%s is damaged: %d parameter lines, %d unreadable lines", file.c_str(),
                                               declared, garbled),
                                  __PRETTY_FUNCTION__);
    // Reached only once the text has passed, so a damaged file leaves the tuning tree untouched.
    m_TuningControl.LoadFromFile(file);
}

void CEarth::CheckDeviceCapabilities() {
    const DeviceInfo::Record device = DeviceInfo::Get();
    // Without a render system there is no device to judge.
    if (device.featureLevel == 0) return;

    // Level 9_1 loses everything listed here, levels between it and 10_0 lose scattering only, and
    // 10_0 upwards keeps the defaults. The early return keeps a level of 0 from landing in the
    // second branch.
    if (device.featureLevel == DeviceInfo::kFeatureLevel9_1) {
        // The weakest devices: large meshes are split, the sky keeps only the
        // brighter stars, and there is no scattering.
        Set32BitIndicesEnabled(false);
        g_AllStarsInStarrySkyMode = false;
        m_bScatteringCapable = false;
    } else if (device.featureLevel < DeviceInfo::kFeatureLevel10_0) {
        m_bScatteringCapable = false;
    }
    if (device.vendorId == DeviceInfo::kVendorIntel) m_bIntelAdapter = true;
}

void CEarth::LoadSpaceScenery(CSceneLoader& loader) {
    // Both fields must be set before the first Load below.
    loader.m_ShrinkLargeTextures = !m_bFullSizeTextures;
    loader.m_ShrinkThreshold = 2048;
    for (const char* scene : kSpaceScenes) {
        // A missing scene leaves its part of the sky out; the build goes on.
        try {
            // The try block sits inside the loop, so a failure costs one scene and the next is
            // still loaded. Ogre's exceptions derive from std::exception and are caught here too.
            loader.Load(scene, m_pSceneMgr);
        } catch (const std::exception& error) {
            LogMessage(FormatString("%s: %s: %s", __PRETTY_FUNCTION__, scene, error.what()));
        }
    }
}

void CEarth::CreateCameras() {
    m_pMainCamera = m_pSceneMgr->createCamera("Camera");
    // The clip range of 1000 to 100000 is in the scene's units, in which earthSphere has a radius
    // of 18600.
    m_pMainCamera->setNearClipDistance(1000.0f);
    m_pMainCamera->setFarClipDistance(100000.0f);

    m_pCameraManager = std::make_unique<CEarthCameraManager>(m_pMainCamera);
    GetPowerManager()->Register(m_pCameraManager.get());

    auto orbit = std::make_unique<COrbitalControlledCamera>(m_pMainCamera, &m_TuningControl);
    // The plain pointer is taken before the move into the camera manager below, which leaves
    // "orbit" empty; from then on the manager owns the camera.
    m_pOrbitCamera = orbit.get();
    m_pOrbitCamera->Init("Earth", m_pSceneMgr->getRootSceneNode(), "");
    // The results are dropped on purpose of declaration: each call gives a parameter its default
    // before the links below, which would otherwise make it with 0.
    GetParameter("FixedModeLimitNorth", 160.0f);
    GetParameter("FixedModeLimitSouth", 330.0f);
    GetParameter("StillFramesThreashold", 3.0f);
    AddParameterLink("StillFramesThreashold", [this](float frames) {
        if (m_pOrbitCamera) m_pOrbitCamera->SetStillFramesThreshold(static_cast<int>(frames));
    });
    AddParameterLink("FixedModeLimitNorth", "FixedModeLimitSouth", [this](float north, float south) {
        // With the defaults, 160 becomes a north limit of 20 and 330 a south limit of 210.
        if (m_pOrbitCamera) m_pOrbitCamera->SetTiltedLatitudeLimits(180.0f - north, 540.0f - south);
    });
    m_pCameraManager->AddCamera(std::move(orbit), EarthCameraType::Orbital);
    // Current only while the scene is being built; BuildScene switches to the tour at its end.
    m_pCameraManager->SetCamera(EarthCameraType::Orbital);

    // The tour flies at the middle zoom.
    TuningControl::CLeaf& scaleMid = m_TuningControl.GetLeaf("Camera.Earth.Scale.Mid");
    scaleMid.m_Declared = true;
    scaleMid.m_Format.m_Disabled = false;
    // A leaf without values is passed on as NaN, so that UsableZoomScale decides which scale the
    // tour gets.
    const float read = scaleMid.m_Values.empty() ? std::nanf("") : scaleMid.m_Values.front().m_Value;
    const float scale = camera_radii::UsableZoomScale(*this, "Camera.Earth.Scale.Mid", read);
    auto tour = std::make_unique<CEarthAutoviewCamera>(m_pMainCamera, &m_TuningControl, "Camera.Earth.FOV", scale);
    CEarthAutoviewCamera* autoView = tour.get();
    // Both clocks get the same speed, so the flight and its changes of direction start out at one
    // pace.
    autoView->GetOrbitClock().SetSpeed(m_fAutoViewSpeed);
    autoView->GetChangeClock().SetSpeed(m_fAutoViewSpeed);
    autoView->ChooseNewDirection();
    // The camera lives as long as the tree's links: both go with this object.
    AddParameterLink("AutoViewChangeDirMinTime", "AutoViewChangeDirMaxTime", "AutoViewChangeDirMinAngle",
                     "AutoViewChangeDirMaxAngle", "AutoViewChangeDirAngleSpeed",
                     [autoView](float minTime, float maxTime, float minAngle, float maxAngle, float angleSpeed) {
                         autoView->SetDirectionChangeParameters(minTime, maxTime, minAngle, maxAngle, angleSpeed);
                     });
    GetParameter("AutoViewMoveAngleSpeed", 0.01f);
    AddParameterLink("AutoViewMoveAngleSpeed", [autoView](float speed) { autoView->SetMoveAngleSpeed(speed); });
    m_pCameraManager->AddCamera(std::move(tour), EarthCameraType::AutoView);

    auto sky = std::make_unique<CStarrySkyCamera>(m_pMainCamera, &m_TuningControl);
    // Same ownership as the orbit camera: the member only points to what the manager owns after
    // AddCamera.
    m_pStarrySkyCamera = sky.get();
    m_pStarrySkyCamera->Init();
    m_pCameraManager->AddCamera(std::move(sky), EarthCameraType::StarrySky);
}

void CEarth::CreateSceneHelpers() {
    // Covers only the entities that exist now, which include those of the space scenes; entities
    // made later are not picked up by this pass.
    RegisterSceneBillboards();

    if (m_pLightingEffect) {
        Ogre::MaterialPtr atmosphere =
            Ogre::MaterialManager::getSingleton().getByName("DayNightAtmosphere", Ogre::RGN_AUTODETECT);
        if (atmosphere) m_pLightingEffect->AddMaterial(atmosphere);
    }

    // The height test avoids a division by zero. A window of 1920 by 1080 gives about 1.78.
    if (m_pMainRenderWindow && m_pMainRenderWindow->getHeight() > 0)
        SetAspectRatio(static_cast<float>(m_pMainRenderWindow->getWidth()) /
                       static_cast<float>(m_pMainRenderWindow->getHeight()));
    m_pSceneMgr->setAmbientLight(Ogre::ColourValue::White);

    // Both scene clocks start at the engine's time.
    const float now = TimerSeconds(m_pTimer);
    m_fElapsedSeconds = now;
    m_SceneClock.Restart(now);
    m_TransitionClock.Restart(now);

    // The fade runs unless the option is exactly "True".
    m_bFadeIn = Option("DisableFadeIn") != "True";
    m_fFadeInStart = TimerSeconds(m_pTimer);

    m_pSceneMgr->addRenderQueueListener(this);
    // Made before the grid's picker link below, which receives this plain pointer.
    m_pPicker = std::make_unique<CObjectPicker>(m_pMainCamera, &m_TuningControl);
    m_pInfoPopup = std::make_unique<CInfoPopup>(m_pSceneMgr);
    m_TuningControl.GetParameter("Balloon.HideTime", 10.0f);
    // The link uses m_pInfoPopup without a check, so the popup is made first and must outlive the
    // link.
    AddParameterLink("Balloon.HideTime", [this](float seconds) { m_pInfoPopup->SetHideTime(seconds); });

    CPowerManager* powerManager = GetPowerManager();
    // Goes through ReplaceCompass so that the orbit camera and the power manager learn of it; that
    // is why the compass is not registered here.
    ReplaceCompass(std::make_unique<CCompass>(&m_TuningControl));
    m_pCompass->Update(m_pMainCamera);

    UseWeatherMarkTexture();
    m_pWeather =
        std::make_unique<CWeather>(m_pSceneMgr, m_pScreenText ? m_pScreenText->GetFont() : nullptr, &m_TuningControl);
    powerManager->Register(m_pWeather.get());
    m_pWeather->m_OnUpdated = [this] { OnWeatherUpdated(); };

    m_pMarker = std::make_unique<CEarthMark>(m_pSceneMgr, &m_TuningControl);
    powerManager->Register(m_pMarker.get());

    m_pScreenFader = std::make_unique<CFader>(m_pSceneMgr);
    powerManager->Register(m_pScreenFader.get());
    m_pScreenFader->SetCallback([this] { ToggleInteractiveMode(); });
    m_pThemeFader = std::make_unique<CFader>(m_pSceneMgr);
    m_pThemeFader->SetCallback([this] { OnThemeFaderFinished(); });

    // Nodes that carry nothing leave the scene graph.
    std::vector<Ogre::Node*> empty;
    // Empty nodes are collected first and removed afterwards, because removing a child while
    // walking the children would invalidate the iteration.
    for (Ogre::Node* child : m_pSceneMgr->getRootSceneNode()->getChildren()) {
        auto* node = static_cast<Ogre::SceneNode*>(child);
        if (node->numChildren() == 0 && node->numAttachedObjects() == 0) empty.push_back(node);
    }
    // removeChild detaches a node without destroying it. Only direct children of the root are
    // looked at, once, so a node holding just an empty child stays.
    for (Ogre::Node* node : empty) m_pSceneMgr->getRootSceneNode()->removeChild(node);

    // In the cloud shell's queue, after the shell: the screen's texts are
    // never under the clouds.
    if (m_pScreenText) m_pScreenText->SetRenderQueueGroup(kScreenTextQueue, CSimpleClouds::kRenderPriority + 1);

    m_pEarthGrid = std::make_unique<CEarthGrid>(m_pSceneMgr, m_pRegularFont.get());
    m_pGridPicking = std::make_unique<CGridPickerLink>(m_pPicker.get());
    m_pEarthGrid->Init("grid.SSS", &m_TuningControl, "EarthGrid.", m_pGridPicking.get());
    // The lines take queue 51 and the captions the next one, so the captions are drawn over the
    // lines.
    for (CEarthGridPart* part : m_pEarthGrid->GetParts()) part->SetRenderPriority(kGridQueue);
    m_pEarthGrid->GetSharedText()->SetRenderQueueGroup(kGridQueue + 1);
    // Applies a scale that was stored before the grid existed.
    m_pEarthGrid->SetScaleFactor(m_fInterfaceScale);
    m_pEarthGrid->SetCaptionsVisible(m_bPlaceNames);
    m_CaptionCovering.AddLayer(m_pEarthGrid.get(), CCaptionCovering::kGridRank);
    powerManager->Register(m_pEarthGrid.get());

    CreateStarrySky();
}

void CEarth::UseWeatherMarkTexture() {
    Ogre::MaterialPtr weather = Ogre::MaterialManager::getSingleton().getByName("Weather", Ogre::RGN_AUTODETECT);
    // Each test guards the next call: the technique and the pass are fetched only after their
    // counts are known not to be 0.
    if (!weather || weather->getNumTechniques() == 0 || weather->getTechnique(0)->getNumPasses() == 0) return;
    Ogre::Pass* pass = weather->getTechnique(0)->getPass(0);
    if (pass->getNumTextureUnitStates() == 0) return;
    CSceneLoader loader;
    std::string resolved;
    // When the texture is not found, the material keeps the one it has.
    if (loader.FindTexture("Weather256.png", resolved))
        pass->getTextureUnitState(0)->setTextureName(resolved, Ogre::TEX_TYPE_2D);
}

void CEarth::RegisterSceneBillboards() {
    for (const GroupPoints& points : kGroupPoints)
        m_ObjectGroups[points.group].CreatePoints(m_pSceneMgr, points.uv, points.texture);
    // Groups 3, 5, 8 and 11 draw no points.

    Ogre::SceneNode* cameraNode = CameraNode();
    for (const auto& [name, object] : m_pSceneMgr->getMovableObjects(Ogre::EntityFactory::FACTORY_TYPE_NAME)) {
        // Four-character names such as "bb_1" are passed over as well; "bb_12" is long enough.
        if (name.size() < 5) continue;
        int mode = 0;
        Ogre::uint8 queue = 0;
        // "bb2_" matches neither prefix and is left alone here; AttachLightBillboards handles
        // nodes of that name, with mode 0.
        if (StartsWith(name, "bb_")) {
            mode = 1;
            queue = kBillboardQueue;
        } else if (StartsWith(name, "bb3_")) {
            mode = 2;
            queue = kUprightBillboardQueue;
        } else {
            continue;
        }
        Ogre::SceneNode* node = object->getParentSceneNode();
        // The node's present orientation is stored with the entry. Without a node or a camera node
        // there is no entry, yet the entity still gets its render queue.
        if (node && cameraNode) m_BillBoards.m_Entries.push_back({node, cameraNode, node->getOrientation(), mode});
        object->setRenderQueueGroup(queue);
    }

    m_BillBoards.SetTarget(cameraNode);
    GetPowerManager()->Register(&m_BillBoards);
}

void CEarth::RemoveObjectPoints() {
    for (CEarthObjectsGroup& group : m_ObjectGroups) {
        Ogre::BillboardSet* points = group.GetPoints();
        // Groups that draw no points have nothing to remove.
        if (!points) continue;
        for (EarthObject& object : group.GetObjects()) {
            if (!object.m_pBillboard) continue;
            points->removeBillboard(object.m_pBillboard);
            // The set takes the billboard back and may hand it out again, so the pointer must not
            // be kept. Clearing it also makes a second call skip this object.
            object.m_pBillboard = nullptr;
            object.m_bHasBillboard = false;
        }
    }
}

void CEarth::AttachLightBillboards(Ogre::SceneNode* planeRoot) {
    if (!planeRoot) return;
    Ogre::SceneNode* cameraNode = CameraNode();
    // Breadth first: children are queued after their parent is handled.
    std::deque<Ogre::SceneNode*> queue{planeRoot};
    // The root itself is tested like its descendants, and the whole tree below it is visited.
    while (!queue.empty()) {
        Ogre::SceneNode* node = queue.front();
        queue.pop_front();
        if (StartsWith(node->getName(), "bb2_")) {
            // Otherwise the plane's own rotation would be added to the orientation that turns the
            // node to the camera.
            node->setInheritOrientation(false);
            // No pointer is kept here; the listener is given the registry of listeners whose nodes
            // still live. It is made even when there is no camera node and so no entry.
            new LightBillboardListener(&m_BillBoards, node, &m_LightBillboardListeners);
            if (cameraNode) m_BillBoards.m_Entries.push_back({node, cameraNode, node->getOrientation(), 0});
        }
        // The cast holds because the children of an Ogre scene node are scene nodes themselves.
        for (Ogre::Node* child : node->getChildren()) queue.push_back(static_cast<Ogre::SceneNode*>(child));
    }
}
