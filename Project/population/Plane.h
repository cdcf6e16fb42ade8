// One airplane of the globe scene: it flies at a fixed height along great
// circles towards the dispatcher's waypoints, banks in its turns, fades out
// beyond the globe's horizon, blinks its lights at night and answers picks.
#pragma once

#include "Engine/FrameClock.h"
#include "Engine/TuningControl.h"
#include "Project/ui/ObjectPicker.h"
#include "Project/materials/EarthFogSettings.h"

#include <OgrePrerequisites.h>
#include <OgreVector.h>

#include <list>
#include <string>
#include <vector>

class CPlaneGroup;

// One point of a contrail.
struct TracePoint {
    Ogre::Vector3 position = Ogre::Vector3::ZERO;
    Ogre::Vector3 direction = Ogre::Vector3::ZERO;
    Ogre::Vector3 noise = Ogre::Vector3::ZERO;
    float lengthFraction = 0.0f;
    float visibility = 0.0f;
};

// The contrail behind one emitter, newest point first.
struct Trail {
    std::list<TracePoint> points;
    float textureOffset = 0.0f;
    float textureScroll = 0.0f;
};

// "base_NN" with the smallest NN from 01 up that names no scene node yet.
std::string FreeSceneNodeName(const std::string& base, Ogre::SceneManager* sceneManager);
// "Light_07" gives "Light_08" and "Light_99" gives "Light_100"; a name that
// does not end in two digits after a non-digit gets "_01".
std::string NextNumberedName(const std::string& name);

class CPlane : public CObjectPicker::CGeomObject, public CTuningControlListener {
public:
    // The plane of a body entity (the first object of the plane node), idle
    // and hidden. The material "Planes" and the node "bb2_Sun01" must exist.
    CPlane(Ogre::Entity* body, CPlaneGroup* group);
    ~CPlane() override;

    // A new idle plane of the same group on copies of this plane's nodes.
    CPlane* Clone();
    void LinkParameters(TuningControl* tuning);
    // Puts an idle plane into the sky.
    void Start();
    // One frame of flight; nothing while idle or held.
    void Fly();
    // Keeps the contrail of every emitter: a straight line of new points at
    // the first step, then a point left behind every segment length.
    void UpdateTrails(float dt);
    // Retires the plane when forced or faded out; else notes it is seen.
    void UpdateVisibility(bool forceHide);
    // The horizon fade at a point, 0..1, seen from the shared camera position.
    float GetVisibility(const Ogre::Vector3& point) const;
    Ogre::Vector3 FindHiddenStartPoint() const;
    void UpdateFlashLights();
    void SetFogParameters(float start, float end, const EarthFogSettings& fog);
    // Follows the flying plane's node, tested against its box only.
    CObjectPicker::IntersectionResult Intersect(const Ogre::Ray& ray, float x, float y) override;

    // The camera position that every plane fades by; set once a frame.
    static void SetCameraPosition(const Ogre::Vector3& position);
    static const Ogre::Vector3& GetCameraPosition();

    Ogre::SceneNode* m_pNode = nullptr;
    std::vector<Ogre::SceneNode*> m_Dummies;
    std::string m_Name;
    AnimationClock m_FlightClock;
    CPlaneGroup* m_pGroup = nullptr;
    bool m_bActive = false;
    float m_Radius = 0.0f;
    float m_AngularSpeed = 0.0f;  // radians per second
    float m_LastVisibleTime = 0.0f;
    float m_TurnTotal = 0.0f;
    float m_TurnLeft = 0.0f;
    float m_FlightTime = 0.0f;
    int m_TextureCount = 1;
    float m_LinearSpeed = 0.0f;
    std::list<Trail> m_Trails;
    float m_PhaseTime = 3.0f;
    float m_RedOnTime = 0.7f;
    float m_WhiteOffsetTime = 1.2f;
    float m_WhiteOnTime = 0.7f;
    std::vector<Ogre::Entity*> m_RedLights;
    std::vector<Ogre::Entity*> m_WhiteLights;
    std::vector<Ogre::Entity*> m_Lights;
    AnimationClock m_FlashClock;
    Ogre::SceneNode* m_pSunNode = nullptr;
    float m_BorderlineStart = 0.0f;
    float m_BorderlineWidth = 0.0f;
    bool m_bFlashLights = false;
    bool m_bHeld = false;

private:
    Ogre::Entity* Body() const;
    void FindFlashLights();
    void SetLightsVisible(const std::vector<Ogre::Entity*>& lights, bool visible);
    // Pass 0 of the technique the body is drawn with; null when there is none.
    Ogre::Pass* BodyPass() const;
};
