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

    std::string m_Name;
    float m_MinFlightTime = 30.0f;
    float m_MaxFlightTime = 300.0f;
    float m_TimeBeforeHide = 10.0f;
    std::int32_t m_MaxActivePlanes = 30;
    float m_PlaneScale = 1.3f;
    // Distance from the globe's centre, scene units.
    float m_RadiusLow = 0.0f;
    float m_RadiusHigh = 0.0f;
    // Degrees per second about the globe's centre.
    float m_SpeedLow = 0.0f;
    float m_SpeedHigh = 0.0f;
    // Turn rate, degrees per second.
    float m_AngleSpeed = 0.0f;
    // Bank of a full-circle turn, degrees.
    float m_RollAngle = 10.0f;
    float m_TraceSegmentLength = 100.0f;
    std::uint32_t m_TraceSegmentsCount = 40;
    float m_TraceBaseWidth = 30.0f;
    float m_TraceTilesCount = 8.0f;
    float m_TraceTCSpeed = 0.0f;
    float m_TraceTCParam = 0.0f;
    float m_TraceAlpha = 0.0f;
    float m_TraceNoiseFrequency = 0.0f;
    float m_TraceNoiseStrength = 0.0f;
    // Horizon fade of the planes and their contrails.
    float m_AlphaDecreaseBase = 0.2f;
    float m_AlphaDecreaseSpeed = 3.0f;

    // The scene's planes in the order they were added, then the clones.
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

private:
    // Every plane flying now.
    std::size_t CountFlying() const;
    void StartOnePlane();
    // Too many contrail points for 16-bit indices was reported.
    bool m_bTraceLimitLogged = false;
};
