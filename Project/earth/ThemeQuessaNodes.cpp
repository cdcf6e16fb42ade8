// The animated content of the Quessa theme: fountains that breathe by noise,
// pumps that play their node animations, turning objects at tuned speeds,
// routes with materials of their own, buildings sorted into render queues and
// signs turned toward the camera.
#include "Project/earth/SceneTheme.h"

#include "Engine/FrameClock.h"
#include "Engine/MaterialClone.h"
#include "Engine/util.h"
#include "Project/materials/EarthMaterialManager.h"
#include "platform/Random.h"

#include <OgreAnimation.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <regex>

namespace {

// Picks the theme's moving and specially drawn objects out of the loaded scene by name and
// prepares them once, at load. What has to be driven or undone later is kept in the theme's lists:
// modifiers, animation players, turning nodes, fog nodes and parameter links. Tuned values arrive
// through those links, whose callbacks hold raw pointers to modifiers and route entities, so a
// link must be cleared before its target dies. SetupRoutes has to follow SetupQuessaNodes, since
// one building is handled by both.
const char* const kQuessaGroup = "Quessa";
const char* const kPumpPrefix = "Pump_Dummy01_";
const char* const kRouteTechnique = "Routes";
// The length of kPumpPrefix; the two have to change together.
constexpr std::size_t kPumpPrefixLength = 13;
constexpr std::size_t kAnimationSuffixLength = 5;  // "_anim"
// Ogre draws lower queues first: routes at 50, foam at 52, opaque buildings and signs at 53,
// transparent buildings and turning objects at 54.
constexpr std::uint8_t kFoamRenderQueue = 52;
constexpr std::uint8_t kBuildingRenderQueue = 53;
constexpr std::uint8_t kSignRenderQueue = 53;
constexpr std::uint8_t kRotatingRenderQueue = 54;
constexpr std::uint8_t kRouteRenderQueue = 50;
constexpr float kPumpPhaseRange = 3.0f;

// Searching backwards from position 0 can only match at the start, so the rest of the text is not
// scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The node's first attached object when it is an entity; null otherwise.
Ogre::Entity* FirstEntity(Ogre::SceneNode* node) {
    if (!node || node->numAttachedObjects() == 0) return nullptr;
    return dynamic_cast<Ogre::Entity*>(node->getAttachedObject(0));
}

// Returns a copy of the list, so callers may change the scene while looping. Only direct children
// of the root are in it; deeper nodes have to be looked up separately.
std::vector<Ogre::SceneNode*> RootChildren(Ogre::SceneManager* sceneManager) {
    std::vector<Ogre::SceneNode*> nodes;
    for (Ogre::Node* child : sceneManager->getRootSceneNode()->getChildren())
        if (auto* node = dynamic_cast<Ogre::SceneNode*>(child)) nodes.push_back(node);
    return nodes;
}

}  // namespace

void QuessaTheme::SetupFountainNoise() {
    const std::regex fountains("Build_Las Vegas_fountain.+");
    for (Ogre::SceneNode* node : RootChildren(m_Scene.SceneManager())) {
        if (!std::regex_match(node->getName(), fountains)) continue;
        auto modifier = std::make_shared<CNoiseScaling>();
        modifier->m_Clock.Restart();
        modifier->m_Clock.SetSpeed(1.0f);
        CNoiseCoord* noise = modifier.get();
        // The parameter names and the setters use different words: Freq feeds SetSpeed, Scale
        // feeds SetFrequency and Strength feeds SetAmplitude. The callbacks hold the modifier by
        // raw pointer and do not keep it alive.
        m_NoiseLinks.push_back(AddParameterLink(
            "Noise.Fountain.Freq.x", "Noise.Fountain.Freq.y", "Noise.Fountain.Freq.z",
            [noise](float x, float y, float z) { noise->SetSpeed(x, y, z); }));
        m_NoiseLinks.push_back(AddParameterLink(
            "Noise.Fountain.Scale.x", "Noise.Fountain.Scale.y", "Noise.Fountain.Scale.z",
            [noise](float x, float y, float z) { noise->SetFrequency(x, y, z); }));
        m_NoiseLinks.push_back(AddParameterLink(
            "Noise.Fountain.Strength.x", "Noise.Fountain.Strength.y", "Noise.Fountain.Strength.z",
            [noise](float x, float y, float z) { noise->SetAmplitude(x, y, z); }));
        // The noise is added to the scale the node has now.
        node->setInitialState();
        m_Scene.AddNodeModifier(node, modifier.get());
        // The move comes last because it empties the local pointer, which the call above still
        // needs.
        m_NodeModifiers.push_back(std::move(modifier));
    }
}

void QuessaTheme::SetupQuessaNodes() {
    Ogre::SceneManager* sceneManager = m_Scene.SceneManager();
    for (Ogre::SceneNode* node : RootChildren(sceneManager)) {
        const std::string& name = node->getName();

        // A building node without an entity has nothing to sort or fog.
        if (name.size() > 5 && StartsWith(name, "Build")) {
            Ogre::Entity* entity = FirstEntity(node);
            if (Ogre::Pass* pass = entity ? FirstPass(entity) : nullptr) {
                // Foam is drawn before the buildings. Without a depth check it covers what is
                // already there, and without depth writes it cannot hide the buildings drawn after
                // it.
                if (name.find("Foam") != std::string::npos) {
                    entity->setRenderQueueGroup(kFoamRenderQueue);
                    pass->setDepthWriteEnabled(false);
                    pass->setDepthCheckEnabled(false);
                } else {
                    // Opaque buildings get queue 53 and transparent ones 54, so the transparent
                    // ones blend over finished opaque ones.
                    entity->setRenderQueueGroup(kBuildingRenderQueue + (pass->isTransparent() ? 1 : 0));
                }
                m_FogNodes.push_back(node);
            }
        }

        // The rest of the name selects the pump's animations: "Pump_Dummy01_Texas" gives
        // "Pump_.*Texas.*", which finds "Pump_Arm_Texas_anim" and from it the node
        // "Pump_Arm_Texas". The name must be longer than the prefix, because an empty rest would
        // match the animations of every pump.
        if (name.size() > kPumpPrefixLength && StartsWith(name, kPumpPrefix)) {
            // All animations of one pump start at the same place of their loop.
            const float phase =
                static_cast<float>(platform::Random15()) / static_cast<float>(platform::kRandomMax) * kPumpPhaseRange;
            const std::regex parts("Pump_.*" + EscapeRegex(name.substr(kPumpPrefixLength)) + ".*");
            for (const auto& [animationName, animation] : sceneManager->getAnimations()) {
                // The suffix is cut by length and not compared, so the size check keeps the
                // subtraction from wrapping. A result that names no node is skipped below.
                if (animationName.size() < kAnimationSuffixLength || !std::regex_match(animationName, parts))
                    continue;
                const std::string partName = animationName.substr(0, animationName.size() - kAnimationSuffixLength);
                if (!sceneManager->hasSceneNode(partName)) continue;
                Ogre::SceneNode* part = sceneManager->getSceneNode(partName);
                auto& player = m_AnimationPlayers.emplace_back(std::make_unique<Object>(part));
                if (player->m_pAnimation) {
                    // Loops over the whole animation, from 0 to its length, with the clock
                    // starting at the pump's phase. A player without an animation stays in the
                    // list but is not started.
                    player->m_Playing = true;
                    player->m_LoopsLeft = -1;
                    player->m_LoopStart = 0.0f;
                    player->m_EndTime = player->m_pAnimation->getLength();
                    player->m_Clock.SetSpeed(1.0f);
                    player->m_Clock.Restart(phase);
                }
                SetRenderQueueGroupRecursive(part);
            }
        }

        // The letter is handed on even when no entity bears the node's name; only the render queue
        // is skipped then.
        if (StartsWith(name, "bb_")) {
            if (sceneManager->hasEntity(name)) sceneManager->getEntity(name)->setRenderQueueGroup(kSignRenderQueue);
            m_Scene.AddPoleLetter(name, node);
        }
    }
}

void QuessaTheme::SetupRotatingObjects() {
    const std::regex rotating("Rotation_.+");
    std::vector<Ogre::SceneNode*> nodes;
    for (Ogre::SceneNode* node : RootChildren(m_Scene.SceneManager())) {
        if (!std::regex_match(node->getName(), rotating)) continue;
        nodes.push_back(node);
        // Looks one level down, and only below a root child that matches itself, so that a wheel's
        // cabins get entries of their own.
        for (Ogre::Node* child : node->getChildren()) {
            auto* childNode = dynamic_cast<Ogre::SceneNode*>(child);
            if (childNode && std::regex_match(childNode->getName(), rotating)) nodes.push_back(childNode);
        }
    }

    const std::regex cabin(".*_ferriswheelcab..");
    for (Ogre::SceneNode* node : nodes) {
        const std::string name = node->getName();
        m_RotatingNodes.push_back({node, 0.0f});
        // For a node "Rotation_Wheel" the parameter is "Rotation.Rotation_WheelSpeed". The
        // callback finds its entry by name, so it does not depend on where the entry sits in the
        // vector. The entry is added first, with speed 0, so a value finds it whenever it arrives.
        m_RotationSpeedLinks.push_back(AddParameterLink("Rotation." + name + "Speed", [this, name](float speed) {
            for (RotatingNode& entry : m_RotatingNodes)
                if (entry.node && entry.node->getName() == name) entry.speed = speed;
        }));
        if (node->numAttachedObjects() == 0) continue;
        Ogre::MovableObject* object = node->getAttachedObject(0);
        // Cabin names end in exactly two characters after "cab", such as "cab01". Priority 1 is
        // below Ogre's default of 100, so cabins are drawn before the other objects of queue 54.
        if (std::regex_match(name, cabin))
            object->setRenderQueueGroupAndPriority(kRotatingRenderQueue, 1);
        else
            object->setRenderQueueGroup(kRotatingRenderQueue);
    }
}

void QuessaTheme::SetupRoutes() {
    // Collected first, so that the scene manager's map is not being iterated while materials and
    // links are made.
    std::vector<Ogre::Entity*> routes;
    for (const auto& [name, object] : m_Scene.SceneManager()->getMovableObjects("Entity"))
        if (StartsWith(name, "Route") || name == "Build_Bermudatriangle")
            routes.push_back(static_cast<Ogre::Entity*>(object));

    for (Ogre::Entity* route : routes) {
        const std::string name = route->getName();
        if (route->getNumSubEntities() == 0) continue;
        if (Ogre::SceneNode* node = route->getParentSceneNode()) m_FogNodes.push_back(node);
        // Replaces the queue SetupQuessaNodes may have given "Build_Bermudatriangle", which counts
        // as a route here.
        route->setRenderQueueGroup(kRouteRenderQueue);

        // Each route follows its own colour: it gets a material of its own.
        const std::string material = route->getSubEntity(0)->getMaterialName();
        // The clone is made from the first sub-entity's material, and setMaterialName puts it on
        // all of them. If cloning fails, the route keeps the material it had.
        const std::string own = UniqueName(material);
        if (CloneMaterial(material, own, kQuessaGroup)) route->setMaterialName(own, kQuessaGroup);
        Ogre::MaterialPtr ownMaterial = route->getSubEntity(0)->getMaterial();
        if (ownMaterial) {
            // Ogre determines the supported techniques when a material loads, so this comes before
            // the sub-entity is asked for its technique.
            ownMaterial->load();
            Ogre::Technique* technique = route->getSubEntity(0)->getTechnique();
            if (!technique && ownMaterial->getNumTechniques() > 0) technique = ownMaterial->getTechnique(0);
            if (technique) technique->setName(kRouteTechnique);
        }
        if (CEarthMaterialManager* materials = m_Scene.Materials()) {
            materials->CreateDayNightSimpleMaterials(EscapeRegex(name));
            materials->CreateScatteringMaterials(EscapeRegex(name));
        }

        // The shade parameters are common to all routes, but each route needs its own link because
        // the callback is bound to one entity.
        m_RouteColourLinks.push_back(AddParameterLink(
            "Atmosphere.Lighting.RoutesShadeColor.r", "Atmosphere.Lighting.RoutesShadeColor.g",
            "Atmosphere.Lighting.RoutesShadeColor.b", "Atmosphere.Lighting.RoutesShadeStrength",
            [this, route](float r, float g, float b, float strength) { SetRouteShade(route, r, g, b, strength); }));

        const std::string prefix = "Routes." + MakeParameterName(name) + ".";
        // An alpha of 1.0 leaves the texture's alpha unchanged in SetRouteColour.
        m_Scene.ThemeParameter(prefix + "a", 1.0f);
        m_RouteColourLinks.push_back(
            AddParameterLink(prefix + "r", prefix + "g", prefix + "b", prefix + "a",
                             [this, route](float r, float g, float b, float a) { SetRouteColour(route, r, g, b, a); }));
    }
}

void QuessaTheme::SetRouteShade(Ogre::Entity* route, float r, float g, float b, float strength) {
    CEarthMaterialManager* materials = m_Scene.Materials();
    if (!route || !materials) return;
    // A route can have several materials under its name, as SetupRoutes asks for both day/night
    // and scattering ones, so the value goes to each of them. The strength travels in the vector's
    // fourth component.
    for (const Ogre::MaterialPtr& material : materials->FindMaterials(route->getName())) {
        Ogre::Pass* pass = FirstPass(material);
        if (pass && pass->hasVertexProgram())
            SetIfDeclared(pass->getVertexProgramParameters(), "v4ShadeColor", Ogre::Vector4(r, g, b, strength));
    }
}

void QuessaTheme::SetRouteColour(Ogre::Entity* route, float r, float g, float b, float a) {
    CEarthMaterialManager* materials = m_Scene.Materials();
    if (!route || !materials) return;
    for (const Ogre::MaterialPtr& material : materials->FindMaterials(route->getName())) {
        Ogre::Pass* pass = FirstPass(material);
        if (!pass) continue;
        // Routes neither test nor write depth, so buildings and foam, which are drawn later, are
        // not hidden by them.
        pass->setDepthWriteEnabled(false);
        pass->setDepthCheckEnabled(false);
        if (pass->hasFragmentProgram()) {
            SetIfDeclared(pass->getFragmentProgramParameters(), "diffuseColor", Ogre::Vector4(r, g, b, a));
        } else if (pass->getNumTextureUnitStates() > 0) {
            // The texture times the tuned colour, its alpha times the tuned
            // alpha.
            Ogre::TextureUnitState* unit = pass->getTextureUnitState(0);
            // Modulate multiplies the two sources: a tuned red of 0.5 on a texel of 0.8 gives 0.4.
            // White and 0.0 only fill parameters this operation does not use, since the second
            // source is the texture and no manual blend takes place.
            unit->setColourOperationEx(Ogre::LBX_MODULATE, Ogre::LBS_MANUAL, Ogre::LBS_TEXTURE,
                                       Ogre::ColourValue(r, g, b, a), Ogre::ColourValue::White, 0.0f);
            unit->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_MANUAL, Ogre::LBS_TEXTURE, a, 1.0f, 0.0f);
        }
    }
}
