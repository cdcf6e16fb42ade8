// All planes of one model: the flight and contrail settings they share, read
// from the tuning tree, the pool of planes that starts, retires and clones
// them, and the one dynamic mesh that draws the contrails of all of them.
#pragma once

#include "Engine/TuningControl.h"

#include <OgreMaterial.h>
#include <OgrePrerequisites.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CEarthMaterialManager;
class CObjectPicker;
class CPlane;

class CPlaneGroup : public CTuningControlListener {
public:
    // Contrail vertices are drawn with 16-bit indices, two vertices a point.
    static constexpr std::uint32_t kMaxTracePoints = 32768;
    // Bounds of the counts the tuning gives (the sample content flies up to
    // 30 planes a group with contrails of 40 segments).
    static constexpr std::uint32_t kMaxTraceSegments = 200;
    static constexpr std::uint32_t kMaxActivePlanes = 100;

    explicit CPlaneGroup(const std::string& name);
    // Takes the planes off the picker; nodes, entities and the contrail mesh
    // stay in the scene for whoever unloads it.
    ~CPlaneGroup() override;

    // Attaches the tuning control and links the group's keys: the shared
    // "Airplane." keys and the group's own "Airplane.<name>." keys.
    void LinkParameters(TuningControl* tuning);

    // A plane made from the node's first attached object (its body entity).
    void AddPlane(Ogre::SceneNode* node);
    // The frame's step: retires planes due and out of sight, starts at most
    // one plane (reusing an idle one or cloning), flies all and redraws the
    // contrails.
    void Update();
    // The zoom fade of every material of the planes and the contrails.
    void SetBaseAlpha(float alpha);

    // Writes the contrails of all planes into the group's mesh.
    void UpdateTraces();
    // Makes (or remakes, under the same name) the contrail mesh and entity
    // for that many points.
    void CreateTraceMesh(std::uint32_t points);
    void CreateTraceMaterial(const std::string& name);

    // The flight and contrail values the group's planes share, as the
    // tuning gives them.
    struct Tuning {
        float minFlightTime = 30.0f;
        float maxFlightTime = 300.0f;
        float timeBeforeHide = 10.0f;
        std::int32_t maxActivePlanes = 30;
        float planeScale = 1.3f;
        // Distance from the globe's centre, scene units.
        float radiusLow = 0.0f;
        float radiusHigh = 0.0f;
        // Degrees per second about the globe's centre.
        float speedLow = 0.0f;
        float speedHigh = 0.0f;
        // Turn rate, degrees per second.
        float angleSpeed = 0.0f;
        // Bank of a full-circle turn, degrees.
        float rollAngle = 10.0f;
        float traceSegmentLength = 100.0f;
        std::uint32_t traceSegmentsCount = 40;
        float traceBaseWidth = 30.0f;
        float traceTilesCount = 8.0f;
        float traceTCSpeed = 0.0f;
        float traceTCParam = 0.0f;
        float traceAlpha = 0.0f;
        float traceNoiseFrequency = 0.0f;
        float traceNoiseStrength = 0.0f;
        // Horizon fade of the planes and their contrails.
        float alphaDecreaseBase = 0.2f;
        float alphaDecreaseSpeed = 3.0f;
    };

    // The scene the group's planes, clones and contrails live in, the
    // materials its clones get and what is told of every new plane.
    void Attach(Ogre::SceneManager* sceneManager, CEarthMaterialManager* materialManager,
                std::function<void(CPlane*)> onPlaneCreated);
    void SetPlaneCreatedCallback(std::function<void(CPlane*)> callback) { m_OnPlaneCreated = std::move(callback); }
    // Hands the planes, and every later clone, to the picker (null: none).
    void RegisterPickObjects(CObjectPicker* picker);
    // A disabled group hides its planes and contrails and starts none.
    void SetEnabled(bool enabled);
    // A stopping group starts no plane and retires the flying ones.
    void SetStopping(bool stopping) { m_bStopping = stopping; }
    // The render queue of the contrails, now and for a remade mesh.
    void SetTraceRenderQueue(std::uint8_t queue);

    const std::string& GetName() const { return m_Name; }
    bool IsUnique() const { return m_bUnique; }
    const Tuning& GetTuning() const { return m_Tuning; }
    // The scene's planes in the order they were added, then the clones.
    const std::vector<std::shared_ptr<CPlane>>& GetPlanes() const { return m_Planes; }
    // The contrail mesh's entity; null until a contrail was drawn.
    Ogre::Entity* GetTraceEntity() const { return m_pTraceEntity; }

private:
    friend class CPlaneGroupTestAccess;

    // Every plane flying now.
    std::size_t CountFlying() const;
    void StartOnePlane();

    std::string m_Name;
    Tuning m_Tuning;
    std::vector<std::shared_ptr<CPlane>> m_Planes;
    CObjectPicker* m_pPicker = nullptr;
    CEarthMaterialManager* m_pMaterialManager = nullptr;
    Ogre::SceneManager* m_pSceneManager = nullptr;
    std::function<void(CPlane*)> m_OnPlaneCreated;

    Ogre::Entity* m_pTraceEntity = nullptr;
    Ogre::MaterialPtr m_TraceMaterial;
    std::uint8_t m_TraceRenderQueue = 99;
    std::uint32_t m_TraceCapacity = 0;

    bool m_bEnabled = true;
    bool m_bStopping = false;
    bool m_bUnique = false;
    // Too many contrail points for 16-bit indices was reported.
    bool m_bTraceLimitLogged = false;
};
