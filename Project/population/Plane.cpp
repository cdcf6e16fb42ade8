/*
 * Flies one airplane around a globe centred on the origin and derives its fade, contrails and
 * lights from each new position. Construction gives the body its own material, hides the node and
 * collects the emitter and light nodes. Start puts the idle plane out of sight with a random
 * livery, height, heading and speed; Fly then turns and advances it, updating trails and lights
 * last because they read the moved node. UpdateVisibility ends the flight and leaves the plane
 * ready for another Start. The planes share one camera position, which has to be set before they
 * fly in a frame.
 */
#include "Project/population/Plane.h"

#include "Engine/GlobeGeometry.h"
#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/PerlinNoise.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/materials/LinearFog.h"
#include "Project/population/Dispatcher.h"
#include "Project/population/PlaneGroup.h"
#include "desktop/Text.h"
#include "platform/Random.h"

#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreMaterialManager.h>
#include <OgreMath.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <limits>
#include <regex>
#include <utility>

namespace {

constexpr std::uint32_t kMaxLiveries = 64;
const char* const kSunNode = "bb2_Sun01";

// Stands for "not zero" in the tests on plane scale, remaining turn and roll.
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
// A night value at or below this counts as day: UpdateFlashLights then hides the lights instead of
// fading them further.
constexpr float kNightThreshold = 0.0039f;
// Rows of liveries in a body texture.
constexpr float kLiveryRows = 12.0f;

// Shared by all planes. While it is still zero, the view direction in GetVisibility equals the
// surface normal, so the dot product there is 1 at every point.
Ogre::Vector3 g_CameraPosition = Ogre::Vector3::ZERO;

float Unit() { return static_cast<float>(PlaneRandom()) / static_cast<float>(platform::kRandomMax); }
// Maps 0 to low and 1 to high: Between(2, 6) with a Unit of 0.25 gives 3.
float Between(float low, float high) { return Unit() * (high - low) + low; }

// A zero vector comes back unchanged, which avoids a division by zero and the NaN that would
// spread into node transforms.
Ogre::Vector3 NormalisedOrSelf(const Ogre::Vector3& v) {
    const float length = v.length();
    return length > 0.0f ? v / length : v;
}

// Looks at the object in slot 0 only, so an entity attached after some other kind of object is not
// found.
Ogre::Entity* FirstEntity(Ogre::SceneNode* node) {
    if (!node || node->numAttachedObjects() == 0) return nullptr;
    return dynamic_cast<Ogre::Entity*>(node->getAttachedObject(0));
}

// The node name without its number: "Plane_Jet_07" gives "Plane_Jet".
std::string PlaneName(const std::string& nodeName) {
    if (nodeName.size() >= 3 && nodeName[nodeName.size() - 3] == '_') return nodeName.substr(0, nodeName.size() - 3);
    return nodeName;
}

// Returns its argument so that the check can stand inside a constructor's initialiser expression.
Ogre::Entity* RequireBody(Ogre::Entity* body) {
    if (!body || !body->getParentSceneNode())
        OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "A plane needs a body entity on a scene node", "CPlane");
    return body;
}

// The lookup uses the name without its number, so every clone of a model answers with the same
// ids. The set is empty when there is no database.
std::unordered_set<int> SceneObjectIds(Ogre::Entity* body) {
    CObjectsDB* db = CObjectsDB::getSingletonPtr();
    if (!db) return {};
    return db->GetSceneObjectIDs(PlaneName(RequireBody(body)->getParentSceneNode()->getName()));
}

Ogre::Pass* FirstPass(Ogre::Technique* technique) {
    return technique && technique->getNumPasses() > 0 ? technique->getPass(0) : nullptr;
}

}  // namespace

// Counts from 1 on each call, so the number of a destroyed node is used again.
std::string FreeSceneNodeName(const std::string& base, Ogre::SceneManager* sceneManager) {
    for (unsigned long number = 1;; ++number) {
        const std::string name = base + FormatString("_%02lu", number);
        if (!sceneManager->hasSceneNode(name)) return name;
    }
}

std::string NextNumberedName(const std::string& name) {
    const size_t size = name.size();
    // The cast matters: isdigit is undefined for a negative char, which a non-ASCII name can
    // contain.
    auto digit = [&](size_t i) { return std::isdigit(static_cast<unsigned char>(name[i])) != 0; };
    // Exactly two digits must end the name. "Light_07" passes, while "Light_100" fails on its
    // third digit from the end and becomes "Light_100_01".
    if (size > 3 && digit(size - 1) && digit(size - 2) && !digit(size - 3)) {
        const int number = (name[size - 2] - '0') * 10 + (name[size - 1] - '0');
        return name.substr(0, size - 2) + FormatString("%02i", number + 1);
    }
    return name + "_01";
}

void CPlane::SetCameraPosition(const Ogre::Vector3& position) { g_CameraPosition = position; }
const Ogre::Vector3& CPlane::GetCameraPosition() { return g_CameraPosition; }

CPlane::CPlane(Ogre::Entity* body, CPlaneGroup* group)
    : CGeomObject(RequireBody(body), body->getParentSceneNode(), SceneObjectIds(body)),
      m_pNode(body->getParentSceneNode()),
      m_pGroup(group) {
    // Hides the whole subtree, lights included; the plane stays out of view until Start.
    m_pNode->setVisible(false, true);

    // A material of its own: the technique of "Planes" with the model's
    // textures and colours.
    const std::string materialName = body->getName() + "_material";
    // Read before setMaterialName below replaces it, since the model's textures and colours are
    // copied from this material.
    const std::string modelMaterial = body->getNumSubEntities() > 0 ? body->getSubEntity(0)->getMaterialName() : "";
    // The body needs a material of its own because Start scrolls its texture and Fly changes its
    // alpha; with a shared one each plane would overwrite the livery and fade of the others.
    CloneMaterial("Planes", materialName, "Planes");
    CloneMaterialProperties(modelMaterial, materialName);
    body->setMaterialName(materialName, "Planes");

    for (Ogre::Node* child : m_pNode->getChildren()) {
        auto* node = dynamic_cast<Ogre::SceneNode*>(child);
        // Only direct children whose names begin with "Dummy_" become contrail emitters. Clone
        // keeps that prefix, so copies find theirs in the same way.
        if (!node || node->getName().rfind("Dummy_", 0) != 0) continue;
        node->setInitialState();
        m_Dummies.push_back(node);
    }

    m_Name = PlaneName(m_pNode->getName());
    FindFlashLights();
}

CPlane::~CPlane() {
    // Routes are kept by plane pointer, so this one has to go before the object does.
    if (CDispatcher* dispatcher = CDispatcher::Get()) dispatcher->RemoveRoute(this);
}

Ogre::Entity* CPlane::Body() const { return FirstEntity(m_pNode); }

Ogre::Pass* CPlane::BodyPass() const {
    Ogre::Entity* body = Body();
    if (!body || body->getNumSubEntities() == 0) return nullptr;
    Ogre::SubEntity* sub = body->getSubEntity(0);
    // The technique in use on the first sub-entity comes first; the entity-wide lookup serves only
    // when that technique has no pass.
    if (Ogre::Pass* pass = FirstPass(sub->getTechnique())) return pass;
    return FirstPass(body);
}

// Walks all nodes below the plane node breadth first and sorts their entities by node name. The
// plane node's own entity, the body, is not visited.
void CPlane::FindFlashLights() {
    m_PhaseTime = 3.0f;
    m_RedOnTime = 0.7f;
    m_WhiteOffsetTime = 1.2f;
    m_WhiteOnTime = 0.7f;
    // regex_match tests the whole name, so it has to begin with "bb". The patterns are static and
    // thus compiled once for all planes.
    static const std::regex kRed("bb.*Red.*");
    static const std::regex kWhite("bb.*White.*");
    static const std::regex kLight("bb.*Light.*");
    auto& materials = Ogre::MaterialManager::getSingleton();

    std::deque<Ogre::SceneNode*> queue;
    for (Ogre::Node* child : m_pNode->getChildren())
        if (auto* node = dynamic_cast<Ogre::SceneNode*>(child)) queue.push_back(node);
    while (!queue.empty()) {
        Ogre::SceneNode* node = queue.front();
        queue.pop_front();
        // Children are queued before the entity test below, so lights under an empty node are
        // still found.
        for (Ogre::Node* child : node->getChildren())
            if (auto* next = dynamic_cast<Ogre::SceneNode*>(child)) queue.push_back(next);
        Ogre::Entity* entity = FirstEntity(node);
        if (!entity) continue;
        const std::string& name = node->getName();
        // Blinking and fading are sorted separately: "bb_RedLight_01" lands in both m_RedLights
        // and m_Lights, "bb_Red_01" only in m_RedLights. A name with both colours counts as red.
        if (std::regex_match(name, kRed)) m_RedLights.push_back(entity);
        else if (std::regex_match(name, kWhite)) m_WhiteLights.push_back(entity);
        if (!std::regex_match(name, kLight)) continue;
        m_Lights.push_back(entity);
        if (entity->getNumSubEntities() == 0) continue;
        // Each light fades with its own copy of the material.
        Ogre::SubEntity* sub = entity->getSubEntity(0);
        const Ogre::MaterialPtr source = sub->getMaterial();
        if (!source) continue;
        // Counts upwards until the name is free in the material's group: from "Glow_01" with
        // "Glow_02" taken, the copy is "Glow_03".
        std::string copyName = NextNumberedName(source->getName());
        while (materials.resourceExists(copyName, source->getGroup())) copyName = NextNumberedName(copyName);
        sub->setMaterial(CloneWithOwnSamplers(source, copyName, source->getGroup()));
    }
    // The lights follow the night side, which the Sun's node tells; without
    // it (a sun scene that failed to load) they stay off.
    Ogre::SceneManager* sceneManager = m_pNode->getCreator();
    if (sceneManager->hasSceneNode(kSunNode)) {
        m_pSunNode = sceneManager->getSceneNode(kSunNode);
    } else {
        // Static, so the message appears once per run and not once per plane.
        static bool logged = false;
        if (!logged) LogMessage(FormatString("%s: no scene node %s; the planes' lights stay off.", __PRETTY_FUNCTION__, kSunNode));
        logged = true;
    }
}

// Copies the node tree breadth first, pairing each source node with the copy of its parent; that
// way a parent's copy exists before its children need it. The null parent marks the plane node
// itself.
CPlane* CPlane::Clone() {
    Ogre::SceneManager* sceneManager = m_pNode->getCreator();
    Ogre::SceneNode* planeCopy = nullptr;
    std::deque<std::pair<Ogre::SceneNode*, Ogre::SceneNode*>> queue{{m_pNode, nullptr}};
    while (!queue.empty()) {
        auto [node, copyParent] = queue.front();
        queue.pop_front();
        Ogre::SceneNode* copy;
        if (!copyParent) {
            Ogre::SceneNode* parent = m_pNode->getParentSceneNode();
            if (!parent) parent = sceneManager->getRootSceneNode();
            // Built from m_Name without the number, so PlaneName gives the clone the same name and
            // with it the same object ids and tuning parameter. No transform is copied here: Start
            // sets position and orientation, Fly the scale.
            copy = parent->createChildSceneNode(FreeSceneNodeName(m_Name, sceneManager));
            planeCopy = copy;
        } else {
            // The number is appended to the full name, so "Dummy_01" may become "Dummy_01_01". Its
            // beginning survives, and that is what the constructor and the light patterns look
            // for.
            copy = copyParent->createChildSceneNode(FreeSceneNodeName(node->getName(), sceneManager),
                                                    node->getPosition(), node->getOrientation());
            copy->setScale(node->getScale());
        }
        if (Ogre::Entity* entity = FirstEntity(node)) {
            // The copy takes its materials from the mesh, not from this plane's entity; the
            // constructor then makes separate ones for the clone.
            Ogre::Entity* entityCopy = sceneManager->createEntity(copy->getName(), entity->getMesh());
            entityCopy->setRenderQueueGroup(entity->getRenderQueueGroup());
            copy->attachObject(entityCopy);
        }
        for (Ogre::Node* child : node->getChildren())
            if (auto* next = dynamic_cast<Ogre::SceneNode*>(child)) queue.emplace_back(next, copy);
    }
    auto* plane = new CPlane(FirstEntity(planeCopy), m_pGroup);
    // The light switch is the only setting carried over. Tuned values such as the livery count
    // stay at their defaults until LinkParameters is called on the clone.
    plane->m_bFlashLights = m_bFlashLights;
    if (!plane->m_bFlashLights) plane->SetLightsVisible(plane->m_Lights, false);
    return plane;
}

void CPlane::LinkParameters(TuningControl* tuning) {
    SetTuningControl(tuning);
    // Planes with the same m_Name share this parameter, so one value serves a model and all its
    // clones.
    const std::string textureCount = "Airplane." + MakeParameterName(m_Name) + ".TextureCount";
    GetParameter(textureCount, 1.0f);
    AddParameterLink(textureCount, [this, textureCount](float value) {
        // The liveries are rows of the body texture; at least one.
        m_TextureCount = static_cast<int>(BoundedCount(textureCount, value, 1, kMaxLiveries));
    });
    if (Ogre::Pass* pass = BodyPass(); pass && pass->hasVertexProgram()) {
        // Read once at this point and written to the shader; unlike the values below, these are
        // not linked to a callback.
        const Ogre::Vector4 alphaParams(GetParameter("Airplane.Alpha.Min", 0.0f), GetParameter("Airplane.Alpha.Max", 0.0f),
                                        GetParameter("Airplane.Alpha.Scale", 0.0f),
                                        GetParameter("Airplane.Alpha.Power", 0.0f));
        SetIfDeclared(pass->getVertexProgramParameters(), "alpha_params", alphaParams);
    }
    const std::string flash = "Airplane.FlashLights.";
    GetParameter(flash + "PhaseTime", 3.0f);
    GetParameter(flash + "RedOnTime", 0.7f);
    GetParameter(flash + "WhiteOffsetTime", 1.2f);
    GetParameter(flash + "WhiteOnTime", 0.7f);
    // One link for all four times, so the flash pattern changes as a whole.
    AddParameterLink(flash + "PhaseTime", flash + "RedOnTime", flash + "WhiteOffsetTime", flash + "WhiteOnTime",
                     [this](float phase, float redOn, float whiteOffset, float whiteOn) {
                         m_PhaseTime = phase;
                         m_RedOnTime = redOn;
                         m_WhiteOffsetTime = whiteOffset;
                         m_WhiteOnTime = whiteOn;
                     });
    AddParameterLink("Atmosphere.NightLight.BorderlineStart", "Atmosphere.NightLight.BorderlineWidth",
                     [this](float start, float width) {
                         m_BorderlineStart = start;
                         m_BorderlineWidth = width;
                     });
}

// Compares the globe's outward normal at the point with the view direction from the camera. The
// dot product is -1 straight below the camera and rises towards and past the horizon. With a base
// of 0.2 and a speed of 5, a dot product of 0 gives 1, 0.1 gives 0.5, and 0.2 or more gives 0.
float CPlane::GetVisibility(const Ogre::Vector3& point) const {
    const Ogre::Vector3 n = NormalisedOrSelf(point);
    const Ogre::Vector3 d = NormalisedOrSelf(point - g_CameraPosition);
    return std::clamp((m_pGroup->GetTuning().alphaDecreaseBase - n.dotProduct(d)) * m_pGroup->GetTuning().alphaDecreaseSpeed, 0.0f, 1.0f);
}

// Tries ten random points at m_Radius and takes the first that is faded out, so m_Radius must be
// set beforehand. If all ten are visible, the point opposite the camera is used.
Ogre::Vector3 CPlane::FindHiddenStartPoint() const {
    const Ogre::Radian fullTurn(Ogre::Math::TWO_PI);
    for (int attempt = 0; attempt < 10; ++attempt) {
        Ogre::Vector3 v = Ogre::Quaternion(fullTurn * Unit(), Ogre::Vector3::UNIT_Z) * Ogre::Vector3::UNIT_X;
        // This axis is perpendicular to v and lies in the XY plane, so the second turn swings v
        // through the Z poles and the two angles together reach the whole sphere.
        const Ogre::Vector3 axis = Ogre::Vector3::UNIT_Z.crossProduct(v);
        v = Ogre::Quaternion(fullTurn * Unit(), axis) * v;
        const Ogre::Vector3 point = NormalisedOrSelf(v) * m_Radius;
        if (GetVisibility(point) < 0.01f) return point;
    }
    return -m_Radius * NormalisedOrSelf(g_CameraPosition);
}

void CPlane::SetLightsVisible(const std::vector<Ogre::Entity*>& lights, bool visible) {
    for (Ogre::Entity* light : lights) light->setVisible(visible);
}

void CPlane::Start() {
    const CPlaneGroup& group = *m_pGroup;
    // The body texture holds the liveries as twelve rows of equal height.
    const int liveries = std::max(1, m_TextureCount);
    const int livery = PlaneRandom() % liveries;
    // Livery 3 scrolls the texture by 3 / 12 = 0.25 of its height.
    if (Ogre::Pass* pass = BodyPass(); pass && pass->getNumTextureUnitStates() > 0)
        pass->getTextureUnitState(0)->setTextureScroll(0.0f, static_cast<float>(livery) / kLiveryRows);

    // Chosen before the start point, which is scaled by it. It stays fixed for the whole flight.
    m_Radius = Between(group.GetTuning().radiusLow, group.GetTuning().radiusHigh);
    const Ogre::Vector3 position = FindHiddenStartPoint();
    m_pNode->setPosition(position);
    const Ogre::Vector3 up = NormalisedOrSelf(position);
    // A random turn about the up axis picks the heading. Turning up by 90 degrees about this
    // tangent then gives a forward direction that is level with the ground.
    const Ogre::Vector3 across =
        Ogre::Quaternion(Ogre::Radian(Ogre::Math::TWO_PI * Unit()), up) * GetPerpendicularVector(up);
    const Ogre::Vector3 forward = NormalisedOrSelf(Ogre::Quaternion(Ogre::Degree(90.0f), across) * up);
    // The node's axes are Y away from the globe and Z along the flight; Fly reads the heading back
    // from Z.
    m_pNode->setOrientation(Ogre::Quaternion(up.crossProduct(forward), up, forward));

    m_pNode->setVisible(true, true);
    // The call above also showed the lights. With flashing off, UpdateFlashLights returns at once
    // and would never hide them again.
    if (!m_bFlashLights) SetLightsVisible(m_Lights, false);

    m_FlightClock.Restart(0.0f);
    m_LastVisibleTime = 0.0f;
    m_TurnTotal = m_TurnLeft = 0.0f;
    // The group's speeds are degrees per second around the globe; Fly needs radians.
    m_AngularSpeed = Ogre::Degree(Between(group.GetTuning().speedLow, group.GetTuning().speedHigh)).valueRadians();
    m_FlightTime = Between(group.GetTuning().minFlightTime, group.GetTuning().maxFlightTime);

    // The distance covered in 0.033 s at the group's lowest speed, per second.
    const Ogre::Vector3 reference(m_Radius, 0.0f, 0.0f);
    const Ogre::Quaternion step(Ogre::Degree(group.GetTuning().speedLow * 0.033f), Ogre::Vector3::UNIT_Y);
    // With a radius of 100 and a lowest speed of 10 degrees per second, the step is 0.33 degrees,
    // or about 0.576 units, which makes about 17.5 units per second. UpdateTrails divides by this
    // to scale the texture scroll.
    m_LinearSpeed = (step * reference - reference).length() / 0.033f;

    if (CDispatcher* dispatcher = CDispatcher::Get()) dispatcher->StartRoute(this);
    m_bActive = true;
}

void CPlane::Fly() {
    if (!m_bActive || m_bHeld) return;
    const CPlaneGroup& group = *m_pGroup;
    if (group.GetTuning().planeScale > kEpsilon) m_pNode->setScale(Ogre::Vector3(group.GetTuning().planeScale));

    const FrameClock* clock = GetFrameClock();
    // Without a frame clock dt is 0: the plane stands still, but fade, trails and lights are still
    // updated.
    const float dt = (clock ? clock->GetFrameDelta() : 0.0f) * m_FlightClock.GetSpeed();
    const Ogre::Radian step(dt * m_AngularSpeed);
    // Taken from the position and not from the node's Y axis, which is tilted during a bank. The Z
    // axis can be read from the node, since the bank turns about it.
    const Ogre::Vector3 up = NormalisedOrSelf(m_pNode->getPosition());
    const Ogre::Vector3 heading = m_pNode->getOrientation() * Ogre::Vector3::UNIT_Z;
    CDispatcher* dispatcher = CDispatcher::Get();
    if (dispatcher) dispatcher->UpdateRoute(this);

    float yawStep = 0.0f;
    float roll = 0.0f;
    // The turn is counted in degrees, and its sign gives the direction. m_TurnTotal is set
    // together with m_TurnLeft, so it is not zero when divided by here.
    if (std::fabs(m_TurnLeft) > kEpsilon) {
        yawStep = std::copysign(group.GetTuning().angleSpeed * dt, m_TurnLeft);
        // No bank at the start and end of a turn, the most half-way; a full
        // circle banks by the roll angle.
        const float bank =
            std::fabs(std::sin(Ogre::Math::PI * m_TurnLeft / m_TurnTotal) * m_TurnTotal / 360.0f * group.GetTuning().rollAngle);
        // The opposite sign to the yaw leans the plane into its turn.
        roll = yawStep > 0.0f ? -bank : bank;
        const float rest = m_TurnLeft - yawStep;
        // The product stays positive while the rest keeps its sign. Once the step reaches or
        // crosses zero the turn is over, and the next frame asks for a new one.
        if (rest * m_TurnLeft > 0.0f) {
            m_TurnLeft = rest;
        } else {
            m_TurnTotal = m_TurnLeft = 0.0f;
        }
    } else {
        // Asked only when no turn is left. This frame still flies straight, and the yaw starts
        // with the next one; without a dispatcher the angle stays 0.
        m_TurnTotal = m_TurnLeft = dispatcher ? dispatcher->GetTurnAngle(this) : 0.0f;
    }

    const Ogre::Vector3 forward = Ogre::Quaternion(Ogre::Degree(yawStep), up) * heading;
    const Ogre::Vector3 side = NormalisedOrSelf(up.crossProduct(forward));
    // Turning about the side axis tips up towards forward, which moves the plane along a great
    // circle. Position and heading take the same rotation, so the heading stays level.
    const Ogre::Quaternion advance(step, side);
    const Ogre::Vector3 newUp = advance * up;
    const Ogre::Vector3 newForward = advance * forward;
    Ogre::Vector3 yAxis = newUp;
    Ogre::Vector3 xAxis = side;
    if (std::fabs(roll) > kEpsilon) {
        // The bank changes only the drawn axes; the flight path and the stored heading are not
        // affected.
        yAxis = Ogre::Quaternion(Ogre::Degree(roll), newForward) * newUp;
        xAxis = yAxis.crossProduct(newForward);
    }
    // Rebuilt from direction and radius in each frame, so rounding errors cannot change the
    // height.
    m_pNode->setPosition(newUp * m_Radius);
    m_pNode->setOrientation(Ogre::Quaternion(xAxis, yAxis, newForward));

    const float alpha = GetVisibility(m_pNode->getPosition());
    if (Ogre::Pass* pass = BodyPass()) {
        pass->setSceneBlending(Ogre::SBT_TRANSPARENT_ALPHA);
        if (pass->getNumTextureUnitStates() > 0)
            pass->getTextureUnitState(0)->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_MANUAL,
                                                            1.0f, alpha);
    }
    UpdateTrails(dt);
    UpdateFlashLights();
}

namespace {

// The noise offset of a contrail point at full length.
Ogre::Vector3 TraceNoise(const Ogre::Vector3& p, float t, float strength) {
    return strength * Ogre::Vector3(PerlinNoise(p.y, p.z, t), PerlinNoise(p.x, p.z, t), PerlinNoise(p.x, p.y, t));
}

}  // namespace

void CPlane::UpdateTrails(float /*dt*/) {
    const CPlaneGroup& group = *m_pGroup;
    // T drives only the time axis of the contrail noise.
    const float T = m_FlightClock.Advance();
    const float L = group.GetTuning().traceSegmentLength;
    const std::uint32_t N = group.GetTuning().traceSegmentsCount;
    const float F = group.GetTuning().traceNoiseFrequency;
    const float S = group.GetTuning().traceNoiseStrength;
    // The emitters follow the node moved in this frame, not the last drawn one.
    m_pNode->_update(true, false);

    // UpdateVisibility empties the list, so each flight begins here with new trails. With 3
    // segments of length 2 the points lie 0, 2 and 4 units behind the emitter.
    if (m_Trails.empty()) {
        for (Ogre::SceneNode* emitter : m_Dummies) {
            const Ogre::Vector3 P = emitter->_getDerivedPosition();
            const Ogre::Vector3 D = emitter->_getDerivedOrientation() * Ogre::Vector3::UNIT_Z;
            Trail& trail = m_Trails.emplace_back();
            for (std::uint32_t c = 0; c < N; ++c) {
                TracePoint& point = trail.points.emplace_back();
                point.position = P - static_cast<float>(c) * L * D;
                point.direction = D;
                point.noise = TraceNoise(point.position, F * (T + 0.033f * static_cast<float>(c)), S);
            }
            trail.textureOffset = Unit();
        }
        // The new points keep a length fraction and visibility of 0 until the next call fills them
        // in.
        return;
    }

    // A trail grows to N + 1 points, which enclose N segments.
    const float fullLength = static_cast<float>(N) * L;
    auto trail = m_Trails.begin();
    // Trails were created in the order of m_Dummies, so both lists are walked side by side.
    for (Ogre::SceneNode* emitter : m_Dummies) {
        if (trail == m_Trails.end()) break;
        std::list<TracePoint>& points = trail->points;
        if (points.size() >= 2 && points.front().position.distance(std::next(points.begin())->position) > L) {
            // The front stays behind as a fixed point.
            points.front().noise = TraceNoise(points.back().position, F * T, S);
            // The copy becomes the new front and is moved to the emitter below, while the old
            // front stays where it is. With a segment length of 2, a front 2.1 units from its
            // neighbour is split off.
            points.push_front(points.front());
            if (points.size() > N + 1) points.pop_back();
        }
        TracePoint& front = points.front();
        const Ogre::Vector3 P = emitter->_getDerivedPosition();
        // Scrolled by the distance flown, in units of the plane's reference
        // speed; without a speed the texture keeps its place.
        if (m_LinearSpeed > 0.0f) trail->textureScroll += front.position.distance(P) * group.GetTuning().traceTCSpeed / m_LinearSpeed;
        front.position = P;
        front.direction = emitter->_getDerivedOrientation() * Ogre::Vector3::UNIT_Z;

        float length = 0.0f;
        const TracePoint* previous = nullptr;
        for (TracePoint& point : points) {
            if (previous) length += previous->position.distance(point.position);
            // The clamp is needed because a segment is split off only after it exceeds L, so the
            // sum can pass the full length.
            point.lengthFraction = fullLength > 0.0f ? std::clamp(length / fullLength, 0.0f, 1.0f) : 1.0f;
            point.visibility = GetVisibility(point.position);
            previous = &point;
        }
        ++trail;
    }
}

void CPlane::UpdateFlashLights() {
    if (!m_bFlashLights) return;
    if (!m_pSunNode) {
        SetLightsVisible(m_Lights, false);
        SetLightsVisible(m_RedLights, false);
        SetLightsVisible(m_WhiteLights, false);
        return;
    }
    const Ogre::Vector3 sun = NormalisedOrSelf(m_pSunNode->_getDerivedPosition());
    const Ogre::Vector3 up = NormalisedOrSelf(m_pNode->getPosition());
    // Goes from 0 at the start of the borderline to 1 at its end, so the width must not be 0. With
    // a start of -0.1 and a width of 0.2, a dot product of -0.1 gives full night, 0 gives 0.5 and
    // 0.1 gives day.
    const float k = (up.dotProduct(sun) - m_BorderlineStart) / m_BorderlineWidth;
    const float night = std::clamp(1.0f - k, 0.0f, 1.0f);
    const bool dark = night > kNightThreshold;
    if (dark) {
        for (Ogre::Entity* light : m_Lights) {
            light->setVisible(true);
            Ogre::Pass* pass = FirstPass(light);
            if (!pass) continue;
            // A shader gets the night value as a parameter; without one, the texture unit
            // multiplies it into the alpha.
            if (pass->hasFragmentProgram()) {
                SetIfDeclared(pass->getFragmentProgramParameters(), "alpha", night);
            } else if (pass->getNumTextureUnitStates() > 0) {
                pass->getTextureUnitState(0)->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE,
                                                                Ogre::LBS_MANUAL, 1.0f, night);
            }
        }
    } else {
        SetLightsVisible(m_Lights, false);
    }
    // With the default times red is lit from 0 to 0.7 and white from 1.2 to 1.9, then both are off
    // until 3.0.
    const float t = std::fmod(m_FlashClock.Advance(), m_PhaseTime);
    // Set after the loop over m_Lights, which shows every light at night; the blinking has the
    // last word for lights in both lists.
    SetLightsVisible(m_RedLights, dark && t <= m_RedOnTime);
    SetLightsVisible(m_WhiteLights, dark && m_WhiteOffsetTime <= t && t <= m_WhiteOffsetTime + m_WhiteOnTime);
}

void CPlane::UpdateVisibility(bool forceHide) {
    // The same limit as in FindHiddenStartPoint, so a call right after Start can retire the plane
    // at once.
    if (forceHide || GetVisibility(m_pNode->getPosition()) < 0.01f) {
        if (CDispatcher* dispatcher = CDispatcher::Get()) dispatcher->RemoveRoute(this);
        // Otherwise the next flight would stretch the old trail from here to its new start point.
        m_Trails.clear();
        m_pNode->setVisible(false, true);
        m_bActive = false;
        return;
    }
    m_LastVisibleTime = m_FlightClock.Advance();
}

void CPlane::SetFogParameters(float start, float end, const EarthFogSettings& fog) {
    // Covers the body and the entities attached directly to the emitter nodes; nodes below those
    // are not searched.
    std::vector<Ogre::Entity*> entities{Body()};
    for (Ogre::SceneNode* dummy : m_Dummies)
        for (Ogre::MovableObject* object : dummy->getAttachedObjects())
            if (auto* entity = dynamic_cast<Ogre::Entity*>(object)) entities.push_back(entity);
    for (Ogre::Entity* entity : entities) ApplyLinearFog(FirstPass(entity), fog.colour, start, end);
}

CObjectPicker::IntersectionResult CPlane::Intersect(const Ogre::Ray& ray, float, float) {
    CObjectPicker::IntersectionResult result;
    Ogre::Node* node = GetNode();
    // Idle planes are hidden, so they cannot be picked.
    if (!m_bActive || !node || LocalBounds().isNull()) return result;
    const Ogre::Affine3 transform = node->_getFullTransform();
    const Ogre::Affine3 inverse = transform.inverse();
    const Ogre::Vector3 origin = inverse * ray.getOrigin();
    // The difference of two transformed points drops the translation and keeps the node's rotation
    // and scale. The result is not normalised, so a ray parameter means the same point in both
    // spaces.
    const Ogre::Vector3 direction = inverse * (ray.getOrigin() + ray.getDirection()) - origin;
    const Ogre::Ray local(origin, direction);
    const auto hit = Ogre::Math::intersects(local, LocalBounds());
    if (!hit.first) return result;
    result.hit = true;
    // The point lies on the box, not on the mesh, and is returned in world space.
    result.point = transform * local.getPoint(hit.second);
    return result;
}
