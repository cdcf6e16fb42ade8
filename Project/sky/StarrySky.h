// The sky round the globe: the star sphere, the sky boxes of deep space, the
// constellations and the solar system, turned by sidereal time.
#pragma once

#include "Engine/ScenePart.h"
#include "Engine/TuningControl.h"
#include "Project/places/CaptionCovering.h"
#include "Project/sky/SolarSystem.h"
#include "Project/sky/StarCatalogue.h"
#include "Project/ui/ObjectPicker.h"

#include <OgreColourValue.h>
#include <OgrePrerequisites.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

class CConstellation;
class CEarthObjectsGroup;
class CLineRenderable;
class CObjectPicker;
class CSpherePickObject;
class CStarPickObject;
class CSun;
class TFile;
class TextureFont;

// While clear, the starry-sky star field keeps only the stars brighter than
// magnitude 7; set at start.
extern bool g_AllStarsInStarrySkyMode;
// The inverse of the star sphere's current turn, for the sky's pick tests.
extern Ogre::Quaternion g_SkyInverseRotation;
// Twinkle rates of every catalogue star by index, made on the first build of
// the starry-sky star field and kept for the process, so every rebuild gives
// each star the same rates.
extern std::vector<std::pair<float, float>> g_StarTwinklePairs;

// One catalogue star: its record, copied out of the file, its pick object and
// the objects-database ids of its scene name ("STAR_HD_<number>").
struct StarEntry {
    StarRecord m_Record;
    std::shared_ptr<CStarPickObject> m_pPickObject;
    std::unordered_set<int> m_ObjectIDs;
};

class CStarrySky : public CTuningControlListener, public ScenePart {
public:
    // Radius of the star sphere in scene units.
    static constexpr float kSphereRadius = 3.0e8f;
    // Scale of "Space_node"; the sky boxes of the content are made for it.
    static constexpr float kSpaceScale = 600000.0f;
    // Render queue groups of the sky boxes and of the stars.
    static constexpr unsigned char kSkyBoxQueue = 41;
    static constexpr unsigned char kStarsQueue = 45;
    // Render queue group of the constellations' figure and boundary lines.
    static constexpr unsigned char kLinesQueue = 43;

    CStarrySky(TuningControl* tuning, const std::string& language);
    ~CStarrySky() override;
    CStarrySky(const CStarrySky&) = delete;
    CStarrySky& operator=(const CStarrySky&) = delete;

    // Reads the star catalogue, makes the star sphere "StarrySky_node" and
    // "Space_node" with the sky boxes, declares the sky's settings and
    // builds the Earth-mode stars (in either quality). The sky boxes are the
    // scene's entities "Space01" to "Space03" and "Space_low01"; those the
    // scene lacks are left out (logged once).
    void InitStars(Ogre::SceneManager* sceneManager);
    // Once a frame: keeps the camera scale and, once the stars are set up and
    // a viewport is current, turns the sky by sidereal time, advances the
    // twinkle, fades the star fields by the mode and moves the solar system.
    void Update(bool starrySkyMode, CSun* sun, float timeStep, float cameraScale);
    // The scene's frame: the observer stands under the engine camera, then
    // the sky's step by the frame's time at the speed factor.
    void UpdateFrame(const SceneFrame& frame) override;
    // Applies the quality flag (the full boxes or the low sphere) and the
    // view mode to the sky boxes and the Earth-mode stars, building those
    // round the globe and removing them in the starry-sky view.
    void UpdateVisibility();
    // The screen scale factor of the sky's labels, lines and star fields.
    void SetScaleFactor(float factor);
    // Where an object of the objects database stands in the sky; zero for
    // an id that no sky object carries.
    Ogre::Vector3 GetObjectPosition(int objectID) const;

    // The star catalogue and the star fields (also run by the settings).
    void LoadStars();
    void CreateEarthStarsMesh();
    void CreateStarsMesh();
    void ApplyStarsShaderParameters();
    void CreateConstellationStarsMesh();
    void DeclareParameters();

    // Where a right ascension and declination (degrees) stand on the star
    // sphere, in its own frame.
    static Ogre::Vector3 SkyPoint(float rightAscension, float declination);

    // The constellations' view: the constellation catalogue, the names of
    // the loaded scene file's entities, the starry-sky stars, the figure
    // stars and the figure and boundary lines. Logs and does nothing before
    // InitStars.
    void InitConstellations(Ogre::SceneManager* sceneManager);
    // Back to the view round the globe: all of that removed, the Earth-mode
    // stars back at high quality.
    void DestroyConstellations();
    // The figure set drawn: 0 none, 1 the first, 2 the second; the figure
    // stars and lines follow once the constellations are shown.
    void SetConstellationsMode(int mode);
    // The texture names the constellation pictures draw with; the scene's
    // texture-quality switch always reloads these.
    std::set<std::string> GetImageTextureNames() const;

    // Reads "constellations.bin" into m_Constellations; a damaged file is
    // refused with a log line and leaves no constellation.
    void LoadConstellations();
    // Binds the scene file's entities to their constellations by name, sets
    // the label points and links the constellations whose pictures light
    // together.
    void AttachConstellationEntities(Ogre::SceneManager* fileScene);
    void CreateConstellationLines();
    void CreateBoundaryLines();

    // Thick lines as quads that the line material widens on screen: the
    // buffers for quadCount quads, then the quads of every star-to-star
    // segment (stopping m_fLinesIndent short of the stars) or of every closed
    // outline.
    static void InitLineQuads(Ogre::RenderOperation& operation, int quadCount);
    void FillFigureLineQuads(Ogre::RenderOperation& operation, const std::vector<std::vector<int>>& polylines) const;
    void FillBoundaryLineQuads(Ogre::RenderOperation& operation) const;

    // The clickable stars of the figure set in use (mode 1 the first set,
    // any other the second), the constellations, the Sun, the Moon and the
    // planets, registered with the picker. A body without its "bb2_Sun01"
    // or "PLANET_<name>" node is not picked (logged the first time).
    void CreatePickObjects(CObjectPicker* picker);
    void CreateStarPickObjects();
    void CreateBodyPickObjects();
    // Takes them all off the picker; the picker stays known for a rebuild.
    void RemovePickObjects();

    // Name labels of the constellations, the named stars and the bodies in
    // three caption groups, after the pick objects. The font is made on the
    // first call and kept.
    void CreateLabels();
    // A caption pick object for every name that stands for an object.
    void AddLabelPickObjects();
    // Brings the captions' covered states to rest, at most 10 passes.
    void SettleLabels(Ogre::Camera* camera);
    // Once a frame; true when a caption's covered state changed.
    bool UpdateLabels(Ogre::Camera* camera);
    // The groups and their per-constellation links; the font too when asked.
    void DestroyLabels(bool destroyFont);
    // Where the labels give way to the captions drawn over them: the
    // celestial grid's, a layer that its owner adds.
    CCaptionCovering& GetLabelCovering() { return m_LabelCovering; }
    // The labels' font, null before the first labels; the sky keeps it.
    TextureFont* GetLabelFont() const { return m_pLabelFont; }

    CSolarSystem& GetSolarSystem() { return m_SolarSystem; }
    Ogre::SceneNode* GetSkyNode() const { return m_pSkyNode; }
    Ogre::SceneNode* GetSpaceNode() const { return m_pSpaceNode; }
    const std::string& GetLanguage() const { return m_strLanguage; }
    float GetCameraScale() const { return m_fCameraScale; }
    const std::vector<StarEntry>& GetStars() const { return m_Stars; }
    const std::vector<Ogre::Entity*>& GetSkyBoxes() const { return m_SkyBoxes; }
    Ogre::Entity* GetLowSkyBox() const { return m_pLowSkyBox; }
    const Ogre::Quaternion& GetSpaceOrientation() const { return m_SpaceOrientation; }

    // The quality flag that UpdateVisibility applies.
    bool IsLowQuality() const { return m_bLowQuality; }
    void SetLowQuality(bool low) { m_bLowQuality = low; }
    // Where the observer stands, degrees.
    double GetObserverLatitude() const { return m_ObserverLatitude; }
    double GetObserverLongitude() const { return m_ObserverLongitude; }
    void SetObserver(double latitude, double longitude) {
        m_ObserverLatitude = latitude;
        m_ObserverLongitude = longitude;
    }
    // The observer on the globe straight under a point of the scene.
    void SetObserverUnder(const Ogre::Vector3& position);
    // The star fields, null while not built.
    Ogre::Entity* GetStarrySkyModeStars() const { return m_pStarrySkyModeStars; }
    Ogre::Entity* GetEarthModeStars() const { return m_pEarthModeStars; }
    // The node of a Sun body of the sky; null, as the sky makes none.
    Ogre::SceneNode* GetSunBodyNode() const { return m_pSunBodyNode; }

private:
    // The tests' one way inside.
    friend class StarrySkyTestAccess;

    std::list<std::shared_ptr<CStarPickObject>> m_StarPickObjects;
    std::list<std::shared_ptr<CSpherePickObject>> m_BodyPickObjects;
    // The labels' captions: a click on a name selects what it names.
    std::vector<std::shared_ptr<CObjectPicker::CTextObject>> m_LabelPickObjects;
    float m_fFaintestMagnitude = 31.5f;
    float m_fBrightestMagnitude = -1.47f;
    Ogre::SceneManager* m_pSceneManager = nullptr;
    std::vector<StarEntry> m_Stars;
    std::map<std::string, std::shared_ptr<CConstellation>> m_Constellations;
    Ogre::SceneNode* m_pSkyNode = nullptr;
    Ogre::SceneNode* m_pSpaceNode = nullptr;
    Ogre::Quaternion m_SpaceOrientation = Ogre::Quaternion::IDENTITY;
    Ogre::Entity* m_pStarrySkyModeStars = nullptr;
    Ogre::Entity* m_pConstellationStars = nullptr;
    Ogre::Entity* m_pEarthModeStars = nullptr;
    CLineRenderable* m_pFigureLines = nullptr;
    CLineRenderable* m_pBoundaryLines = nullptr;
    float m_fStarrySkyMinVisibleMagnitude = 0.0f;
    float m_fStarrySkyMinVisibleScale = 0.0f;
    float m_fStarrySkyMaxVisibleScale = 0.0f;
    float m_fEarthMinVisibleMagnitude = 0.0f;
    float m_fEarthMinVisibleScale = 0.0f;
    float m_fEarthMaxVisibleScale = 0.0f;
    float m_fEarthAlphaBegin = 0.0f;
    float m_fEarthAlphaEnd = 0.0f;
    float m_fLinesWidth = 1.0f;
    float m_fLinesIndent = 0.0f;
    float m_fTwinkleSpeed = 0.0f;
    float m_fTwinkleAmbient = 0.0f;
    float m_fBoundariesLinesWidth = 1.0f;
    float m_fCameraScale = 0.0f;
    float m_fScaleFactor = 1.0f;
    float m_fStarsMultiplier = 0.0f;
    Ogre::ColourValue m_LinesColor = Ogre::ColourValue::White;
    Ogre::ColourValue m_BoundariesColor = Ogre::ColourValue::White;
    int m_nConstellationsMode = 0;
    bool m_bBoundariesVisible = false;
    bool m_bStarsReady = false;
    bool m_bConstellationsReady = false;
    CEarthObjectsGroup* m_pConstellationLabels = nullptr;
    CEarthObjectsGroup* m_pStarLabels = nullptr;
    CEarthObjectsGroup* m_pBodyLabels = nullptr;
    TextureFont* m_pLabelFont = nullptr;
    // Seen from the ground, within the sphere of the captions.
    CCaptionCovering m_LabelCovering{false};
    std::string m_strLanguage;
    CObjectPicker* m_pPicker = nullptr;
    CSolarSystem m_SolarSystem;
    std::vector<Ogre::Entity*> m_SkyBoxes;
    Ogre::Entity* m_pLowSkyBox = nullptr;
    bool m_bLowQuality = true;
    std::shared_ptr<TFile> m_pStarsFile;
    // Link of "Sun.ObjectRadius" while the Sun's pick object exists.
    TuningControl::LinkId m_SunRadiusLink;
    bool m_bSunRadiusLinked = false;
    bool m_bMissingBodiesLogged = false;
    // Per-constellation label links: the sizes, and the name shifts.
    std::vector<TuningControl::LinkId> m_LabelSizeLinks;
    std::vector<TuningControl::LinkIds2> m_LabelShiftLinks;

    // Where the observer stands, degrees.
    double m_ObserverLatitude = 0.0;
    double m_ObserverLongitude = 0.0;
    // A Sun body of the sky and its radius. The sky makes none: the Sun is
    // drawn by the atmosphere, and the Moon hides the Sun's rays.
    Ogre::SceneNode* m_pSunBodyNode = nullptr;
    float m_fSunBodyRadius = 1.0f;

    void CreateSkyBoxes();
    // Detaches a star field from the star sphere, removes its mesh and
    // destroys it; the field becomes null.
    void RemoveStarEntity(Ogre::Entity*& entity);
    // The sky boxes' pass state: their own picture over everything, no depth.
    void PrepareSkyBox(Ogre::Entity* entity);
    // Material and texture of a star field, then the entity on the sphere.
    Ogre::Entity* FinishStarEntity(const std::string& entityName, const std::string& templateName,
                                   Ogre::uint8 queuePriority, const char* texture);
    void ApplyScaleFactor(Ogre::Entity* entity) const;
    // Rebuilds that want the stars ready.
    void RebuildEarthStars();
    void RebuildStarrySkyStars();
    // Detaches and deletes a line renderable; the field becomes null.
    static void RemoveLines(CLineRenderable*& lines);
    // A line renderable of the constellations on the star sphere.
    CLineRenderable* CreateLines(const std::string& name, const std::string& material, Ogre::RenderOperation& operation,
                                 float width, const Ogre::ColourValue& colour, unsigned short priority);

    // The twinkle phases, each started at a random point on first use.
    bool m_bTwinklePhasesStarted = false;
    float m_fTwinklePhase1 = 0.0f;
    float m_fTwinklePhase2 = 0.0f;
};
