/*
 * Sails two fleets of scene nodes round closed paths of unit vectors. The constructor collects
 * numbered ship nodes and route markers from the scene, and tuning callbacks supply speed, radius
 * and wake scroll. On each update an idle ship draws a free route and is placed on it while
 * hidden; an active one is stepped along it and, once it has passed the route's end and is out of
 * view, is hidden and gives the route back. The inUse flag keeps two ships of a fleet off one
 * route, and points are scaled by the radius only when a node is placed.
 */
#include "Project/population/ShipControl.h"

#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/util.h"
#include "desktop/Text.h"
#include "platform/Random.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr Ogre::uint8 kShipRenderQueue = 53;
constexpr float kMinimumStep = std::numeric_limits<float>::epsilon();
constexpr int kRouteTries = 10;
const char* const kWavesPrefix = "ShipWaves";
const char* const kHitVolumePrefix = "HV_";
const char* const kWavesMaterial = "Ship_Waves 01";
const char* const kShipGroup = "Quessa";
const char* const kScrollConstant = "texture_scroll_v";

// A zero vector comes back unchanged instead of being divided by 0, so a ship that has not moved
// gets a zero heading rather than NaN.
Ogre::Vector3 Unit(const Ogre::Vector3& v) {
    const float length = v.length();
    return length > 0.0f ? v / length : v;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Numbers are padded to at least two digits: "Ship" with 1 gives "Ship01", with 100 "Ship100".
std::string ShipName(const std::string& prefix, unsigned number) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02u", number);
    return prefix + buffer;
}

std::string MarkerName(const std::string& routePrefix, unsigned route, unsigned marker) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02u_%02u", route, marker);
    return routePrefix + buffer;
}

// The marker's position relative to its parent as a unit vector; the marker
// goes from the scene.
Ogre::Vector3 TakeMarker(Ogre::SceneNode* marker) {
    const Ogre::Vector3 point = Unit(marker->getPosition());
    if (Ogre::Node* parent = marker->getParent()) parent->removeChild(marker);
    DestroySceneNodeTree(marker);
    return point;
}

// The scroll of the wake's texture: the named constant of a vertex program
// where it declares one, else texture unit 0's scroll.
void ScrollWake(Ogre::Entity* wake, float offset) {
    // The checks up to the pass each guard an indexed access below; a wake without a usable
    // material simply doesn't scroll.
    if (wake->getNumSubEntities() == 0) return;
    const Ogre::MaterialPtr& material = wake->getSubEntity(0)->getMaterial();
    if (!material || material->getNumTechniques() == 0) return;
    Ogre::Technique* technique = material->getTechnique(0);
    if (technique->getNumPasses() == 0) return;
    Ogre::Pass* pass = technique->getPass(0);
    if (pass->hasVertexProgram()) {
        const Ogre::GpuProgramParametersSharedPtr& parameters = pass->getVertexProgramParameters();
        // Ogre throws on an unknown constant name unless told to ignore missing ones, hence the
        // question first. A vertex program without the constant leaves the wake still, as texture
        // unit 0 is used only for passes that have no vertex program.
        if (DeclaresConstant(parameters, kScrollConstant))
            parameters->setNamedConstant(kScrollConstant, offset);
    } else if (pass->getNumTextureUnitStates() > 0) {
        pass->getTextureUnitState(0)->setTextureScroll(0.0f, offset);
    }
}

}  // namespace

// The distance is clamped before it is mirrored. On a backward route of length 10, a distance of 3
// looks up 7, and a distance of 12 becomes 10 and looks up 0.
Ogre::Vector3 ShipRoutePoint(ShipRoute& route, float distance) {
    const float length = route.path.GetLength();
    float along = distance;
    // From the route's length on, the lookup stays at its end; a route of
    // length 0 has nothing else.
    if (length <= 0.0f || distance >= length) along = length;
    if (!route.forward) along = length - along;
    Ogre::Vector3 point;
    if (route.path.GetPoint(along, point)) return point;
    // No segment holds the distance: the route ends at its last real point.
    const auto& records = route.path.GetPoints();
    if (records.size() >= 2) return records[records.size() - 2].position;
    return records.empty() ? Ogre::Vector3::ZERO : records.back().position;
}

CShipControl::CShipControl(Ogre::Camera* camera, TuningControl* tuning, CObjectPicker* picker)
    : CTuningControlListener(tuning), m_pCamera(camera), m_pPicker(picker) {
    Ogre::Root* root = Ogre::Root::getSingletonPtr();
    // The root keeps its scene managers by name: the first is the first by name.
    if (root && !root->getSceneManagers().empty()) m_pSceneManager = root->getSceneManagers().begin()->second;
    if (!m_pSceneManager) return;

    SetupFleet(m_Ships, m_ShipRoutes, "Ship", "Ship_Route");
    SetupFleet(m_Icebreakers, m_IcebreakerRoutes, "Icebreaker", "Icebreaker_Route");

    // Nothing is taken from these two calls here; m_Radius and m_Speed are 0 until the callbacks
    // linked below set them.
    GetParameter("Ships.Radius", 18550.0f);
    GetParameter("Ships.Speed", 0.0005f);
    AddParameterLink("Ships.Radius", [this](float value) { SetRadius(value); });
    AddParameterLink("Ships.Speed", [this](float value) { SetSpeed(value); });
}

CShipControl::~CShipControl() {
    // The route vectors own their routes; the ships only point at them.
    for (ShipRoute* route : m_ShipRoutes) delete route;
    for (ShipRoute* route : m_IcebreakerRoutes) delete route;
    m_ShipRoutes.clear();
    m_IcebreakerRoutes.clear();
    if (m_pPicker) {
        for (const auto& object : m_PickObjects) m_pPicker->RemoveObject(object);
        // This empties the whole cycle list, not just the entries that belong to ships.
        m_pPicker->CycleList().clear();
    }
    m_PickObjects.clear();
    m_Ships.clear();
    m_Icebreakers.clear();
}

// Collects ships first, then routes, each numbered from 1 up to the first missing name: with
// Ship01, Ship02 and Ship04 in the scene, the fleet has two ships.
void CShipControl::SetupFleet(std::list<ShipState>& fleet, std::vector<ShipRoute*>& routes, const std::string& prefix,
                              const std::string& routePrefix) {
    for (unsigned n = 1;; ++n) {
        const std::string name = ShipName(prefix, n);
        if (!m_pSceneManager->hasSceneNode(name)) break;
        // In place: the wake's tuning link keeps the address of its state.
        ShipState& ship = fleet.emplace_back();
        ship.node = m_pSceneManager->getSceneNode(name);
        // Hidden together with its children, which matches the default state of an idle ship: not
        // active and not shown.
        ship.node->setVisible(false, true);
        // This reaches only the objects on the ship's own node; the wake hangs on a child node and
        // gets its queue further down.
        for (Ogre::MovableObject* object : ship.node->getAttachedObjects()) object->setRenderQueueGroup(kShipRenderQueue);

        // A copy: preparing a hit volume may change the node's children.
        const Ogre::Node::ChildNodeMap children = ship.node->getChildren();
        for (Ogre::Node* childNode : children) {
            auto* child = static_cast<Ogre::SceneNode*>(childNode);
            const std::string& childName = child->getName();
            if (StartsWith(childName, kWavesPrefix)) {
                Ogre::Entity* wake = child->numAttachedObjects() > 0
                                         ? dynamic_cast<Ogre::Entity*>(child->getAttachedObject(0))
                                         : nullptr;
                if (!wake) {
                    LogMessage(FormatString("%s: %s carries no wake entity.", __PRETTY_FUNCTION__, childName.c_str()));
                    continue;
                }
                // Each wake needs a material of its own, because ScrollWake writes the offset into
                // the material; with a shared one the ships would overwrite each other's scroll.
                // If the cloning fails, the wake keeps the material it has.
                const std::string clone = FormatString("Ship_Waves_%s_clone", wake->getName().c_str());
                if (CloneMaterial(kWavesMaterial, clone, kShipGroup)) wake->setMaterialName(clone, kShipGroup);
                wake->setRenderQueueGroup(kShipRenderQueue);
                ShipState* state = &ship;
                AddParameterLink("Ships.WavesSpeed." + wake->getName(),
                                 [state](float value) { state->wavesSpeed = value; });
                // With several wake children, the last one visited is the one StepShip scrolls.
                ship.wavesEntity = wake;
                ship.wavesOffset = 0.0f;
            } else if (StartsWith(childName, kHitVolumePrefix) && m_pPicker) {
                // The child's own name, matched as it is spelt.
                const auto objects = m_pPicker->PrepareObjects(EscapeRegex(childName), m_pPicker->m_pSceneManager, false);
                // Kept so that the destructor can take exactly these objects out of the picker
                // again.
                m_PickObjects.insert(m_PickObjects.end(), objects.begin(), objects.end());
                if (!objects.empty() && !objects.front()->ids.empty())
                    ship.objectId = *std::min_element(objects.front()->ids.begin(), objects.front()->ids.end());
            }
        }
    }

    for (unsigned g = 1;; ++g) {
        auto* route = new ShipRoute;
        // The lowest bit of the draw picks the direction once; every ship that later takes this
        // route sails it the same way.
        route->forward = (platform::Random15() & 1) != 0;
        const std::string firstName = MarkerName(routePrefix, g, 1);
        if (!m_pSceneManager->hasSceneNode(firstName)) {
            // Routes are numbered from 01 without gaps.
            delete route;
            break;
        }
        Ogre::SceneNode* first = m_pSceneManager->getSceneNode(firstName);
        const Ogre::Vector3 start = Unit(first->getPosition());
        route->path.AddPoint(start, true);
        for (unsigned l = 2;; ++l) {
            const std::string markerName = MarkerName(routePrefix, g, l);
            if (!m_pSceneManager->hasSceneNode(markerName)) break;
            route->path.AddPoint(TakeMarker(m_pSceneManager->getSceneNode(markerName)), true);
        }
        // Repeating the start closes the loop: markers A, B and C give the points A, B, C, A.
        route->path.AddPoint(start, true);
        TakeMarker(first);
        routes.push_back(route);
    }
}

void CShipControl::Update(float dt) {
    // Written as a negated comparison so that a NaN step is turned away too.
    if (m_Paused || !(dt > kMinimumStep)) return;
    MoveAlongRoute(dt, m_Ships, m_ShipRoutes);
    MoveAlongRoute(dt, m_Icebreakers, m_IcebreakerRoutes);
}

void CShipControl::MoveAlongRoute(float dt, std::list<ShipState>& fleet, const std::vector<ShipRoute*>& routes) {
    for (ShipState& ship : fleet) {
        // A ship that takes a route now is only placed; it is revealed and stepped from the next
        // update on.
        if (!ship.active) {
            TakeRoute(dt, ship, routes);
            continue;
        }
        // The bounds as they are now, not as the last frame left them.
        ship.node->_update(true, false);
        const bool visible = m_pCamera && m_pCamera->isVisible(ship.node->_getWorldAABB());
        // Without a camera nothing counts as visible, so ships are revealed at once. Otherwise a
        // ship whose place is in view stays hidden while it sails, until its bounds leave the
        // view, so that it never pops up before the viewer.
        if (!ship.shown && !visible) {
            ship.node->setVisible(true, true);
            ship.shown = true;
        }
        StepShip(dt, ship);
        if (visible) continue;
        // A lap is counted on passing the route's end, and the start is random: on a route of
        // length 10, a ship that starts at 8 may retire after sailing 2.
        if (ship.laps > 0) {
            ship.node->setVisible(false, true);
            ship.active = false;
            // Frees the route for the next draw; this ship draws again on the following update.
            if (ship.route) ship.route->inUse = false;
        }
    }
}

bool CShipControl::TakeRoute(float dt, ShipState& ship, const std::vector<ShipRoute*>& routes) {
    // Without routes there is nothing to draw from: the ship stays idle.
    if (routes.empty()) return false;
    // Draws may repeat, so ten misses don't prove that every route is taken. With half of them in
    // use, all ten miss about once in 1024 updates, and the ship simply tries again on the next
    // one.
    for (int attempt = 0; attempt < kRouteTries; ++attempt) {
        ShipRoute* route = routes[static_cast<std::size_t>(platform::Random15()) % routes.size()];
        if (route->inUse) continue;
        route->inUse = true;
        ship.route = route;
        ship.active = true;

        const float length = route->path.GetLength();
        ship.distance = static_cast<float>(platform::Random15()) / static_cast<float>(platform::kRandomMax) * length;
        ship.laps = 0;
        ship.shown = false;
        // Two points one step apart give the first heading. The distance may run past the route's
        // length here; ShipRoutePoint clamps it, and StepShip later wraps it and counts the lap.
        const Ogre::Vector3 p0 = ShipRoutePoint(*route, ship.distance);
        ship.distance += dt * m_Speed;
        const Ogre::Vector3 p1 = ShipRoutePoint(*route, ship.distance);
        ship.distance += dt * m_Speed;

        ship.node->setPosition(p1 * m_Radius);
        const Ogre::Vector3 heading = Unit(p1 - p0);
        // Heading cross outward gives the side, in the order that makes X, Y and Z right-handed;
        // swapped, the axes would be a mirror image, which no quaternion can express.
        const Ogre::Vector3 side = Unit(heading.crossProduct(p1));
        Ogre::Quaternion orientation;
        orientation.FromAxes(side, heading, p1);
        ship.node->setOrientation(orientation);
        return true;
    }
    ship.route = nullptr;
    return false;
}

void CShipControl::StepShip(float dt, ShipState& ship) {
    if (ship.selected || !ship.route) return;
    const float length = ship.route->path.GetLength();
    float d = ship.distance + dt * m_Speed;
    // The excess carries over into the new lap: with length 6, a distance of 6.01 becomes 0.01.
    // One length at most is taken off per step, so a step has to be shorter than the route. A
    // route of length 0 counts a lap at each step.
    if (d >= length) {
        ++ship.laps;
        d -= length;
    }
    ship.distance = d;

    // Normalising takes the radius out, so a radius tuned since the last step doesn't tilt the
    // heading.
    const Ogre::Vector3 n0 = Unit(ship.node->getPosition());
    const Ogre::Vector3 n1 = Unit(ShipRoutePoint(*ship.route, d));
    const Ogre::Vector3 heading = Unit(n1 - n0);
    // A tenth of the way towards the new heading at each step.
    const Ogre::Vector3 y = ship.node->getOrientation().yAxis();
    // For a new heading at a right angle to the old one, the blend turns the ship by about 6.3
    // degrees. The share is per step, not per second, so the turning rate follows the frame rate.
    const Ogre::Vector3 forward = Unit(0.9f * y + 0.1f * heading);
    const Ogre::Vector3 up = Unit(n1);
    const Ogre::Vector3 side = forward.crossProduct(up);
    ship.node->setPosition(up * m_Radius);
    Ogre::Quaternion orientation;
    orientation.FromAxes(side, forward, up);
    ship.node->setOrientation(orientation);

    if (ship.wavesEntity) {
        const float offset = ship.wavesOffset - dt * ship.wavesSpeed;
        // Dropping whole units keeps the offset small and precise, and a repeating texture looks
        // the same without them: -1.05 becomes -0.05. Truncation goes towards zero, so the sign
        // survives.
        ship.wavesOffset = offset - std::trunc(offset);
        ScrollWake(ship.wavesEntity, ship.wavesOffset);
    }
}
