/*
 * Loads the plane scene, sorts its nodes into groups by name and passes the scene's requests on to
 * them. Init fills m_Groups; before that, the loops over the groups do nothing. Each frame,
 * UpdateFrame sets the camera position that CPlane shares between all planes and then steps the
 * groups one by one. The groups are owned here as raw pointers, and the materials and meshes
 * loaded for them live in one resource group that is destroyed after them.
 */
#include "Project/population/Planes.h"

#include "Engine/MaterialClone.h"
#include "Engine/SceneLoader.h"
#include "Project/ui/ObjectPicker.h"
#include "Project/materials/EarthMaterialManager.h"
#include "Project/population/Dispatcher.h"
#include "Project/population/Plane.h"
#include "Project/population/PlaneGroup.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>

namespace {

const char* const kGroup = "Planes";

}  // namespace

CPlanes::CPlanes(Ogre::SceneManager* sceneManager, CEarthMaterialManager* materialManager)
    : m_pSceneManager(sceneManager), m_pMaterialManager(materialManager) {}

CPlanes::~CPlanes() {
    // The groups go first, so that their planes and contrail materials are let go before the
    // resource group that holds them is destroyed.
    for (CPlaneGroup* group : m_Groups) delete group;
    m_Groups.clear();
    if (m_pMaterialManager) {
        m_pMaterialManager->RemoveMaterials("Plane.*");
        // Wider than the "Trace_.*" used in Init, so that it also takes in names such as
        // "Traces_unique", which the groups give their contrail meshes.
        m_pMaterialManager->RemoveMaterials("Trace.*");
    }
    // The pointer form gives null if Ogre has already shut down, where getSingleton would fail.
    // Destroying an unknown group throws, hence the check for its existence.
    auto* groups = Ogre::ResourceGroupManager::getSingletonPtr();
    if (groups && groups->resourceGroupExists(kGroup)) groups->destroyResourceGroup(kGroup);
    m_OnPlaneCreated = nullptr;
}

bool CPlanes::GetSecondaryState() {
    for (CPlaneGroup* group : m_Groups)
        for (const auto& plane : group->GetPlanes())
            if (plane->m_bActive) return true;
    return false;
}

void CPlanes::SetPlaneCreatedCallback(std::function<void(CPlane*)> callback) {
    // Kept for the groups Init will make, and handed to those already there. Planes added before
    // the call are not reported afterwards.
    m_OnPlaneCreated = std::move(callback);
    for (CPlaneGroup* group : m_Groups) group->SetPlaneCreatedCallback(m_OnPlaneCreated);
}

void CPlanes::Init(const std::string& sceneFile, TuningControl* tuning) {
    SetTuningControl(tuning);
    // Declares the defaults before the links below are added, so that both keys have a value.
    GetParameter("Airplanes.FadeOut.Start", -0.5f);
    GetParameter("Airplanes.FadeOut.Length", 0.25f);
    AddParameterLink("Airplanes.FadeOut.Length", [this](float value) { m_FadeOutLength = value; });
    AddParameterLink("Airplanes.FadeOut.Start", [this](float value) { m_FadeOutStart = value; });

    // One set of zones for the whole run, read by the first controller.
    if (!CDispatcher::Get()) CDispatcher::Create().LoadTargetZones();

    CSceneLoader loader;
    // Set before Load, because SetAlphaParams and the destructor find the loaded resources by this
    // group.
    loader.SetResourceGroup(kGroup);
    loader.Load(sceneFile, m_pSceneManager);

    // The group is the longest part between "Plane_" and the last "_".
    static const std::regex kPlaneNode("Plane_(.*)_.*");
    // The map sorts the groups by name, which gives m_Groups its order. Until they are handed over
    // below, the unique pointers free them if loading throws.
    std::map<std::string, std::unique_ptr<CPlaneGroup>> groups;
    for (const auto& [name, node] : loader.m_LoadedNodes) {
        std::smatch match;
        if (!node || !std::regex_match(name, match, kPlaneNode)) continue;
        std::unique_ptr<CPlaneGroup>& group = groups[match[1].str()];
        if (!group) {
            group = std::make_unique<CPlaneGroup>(match[1].str());
            // Attached and linked before the first AddPlane, which passes the tuning control on to
            // the plane and calls the callback.
            group->Attach(m_pSceneManager, m_pMaterialManager, m_OnPlaneCreated);
            group->LinkParameters(tuning);
        }
        group->AddPlane(node);
    }
    for (auto& [name, group] : groups) m_Groups.push_back(group.release());

    if (m_pMaterialManager) {
        m_pMaterialManager->CreateScatteringMaterials("Plane_.*|Trace_.*");
        m_pMaterialManager->CreateDayNightSimpleMaterials("Plane_.*|Trace_.*");
        m_pMaterialManager->ApplyMaterialSet();
    }

    // Linked after loading, because SetAlphaParams only changes materials that already exist.
    AddParameterLink("Airplane.Alpha.Min", "Airplane.Alpha.Max", "Airplane.Alpha.Scale", "Airplane.Alpha.Power",
                     [this](float min, float max, float scale, float power) {
                         SetAlphaParams(min, max, scale, power, true);
                     });
    AddParameterLink("Airplane.TraceAlpha.Min", "Airplane.TraceAlpha.Max", "Airplane.TraceAlpha.Scale",
                     "Airplane.TraceAlpha.Power", [this](float min, float max, float scale, float power) {
                         SetAlphaParams(min, max, scale, power, false);
                     });
}

void CPlanes::SetAlphaParams(float min, float max, float scale, float power, bool planes) {
    const std::string prefix = planes ? "Plane" : "Trace";
    const Ogre::Vector4 value(min, max, scale, power);
    auto& materials = Ogre::MaterialManager::getSingleton();
    for (auto it = materials.getResourceIterator(); it.hasMoreElements(); it.moveNext()) {
        const Ogre::ResourcePtr& resource = it.peekNextValue();
        // A position of 0 means that the name starts with the prefix. The group check keeps other
        // scenes' materials with similar names untouched.
        if (resource->getGroup() != kGroup || resource->getName().rfind(prefix, 0) != 0) continue;
        auto* material = static_cast<Ogre::Material*>(resource.get());
        if (material->getNumTechniques() == 0 || material->getTechnique(0)->getNumPasses() == 0) continue;
        Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
        if (!pass->hasVertexProgram()) continue;
        const Ogre::GpuProgramParametersSharedPtr parameters = pass->getVertexProgramParameters();
        // Setting a constant the program does not declare would throw, so materials without it are
        // passed over.
        if (DeclaresConstant(parameters, "alpha_params"))
            parameters->setNamedConstant("alpha_params", value);
    }
}

void CPlanes::Update(Ogre::Camera* camera) {
    // Without a camera the last position stays in use. It has to be set before the groups run, as
    // the contrails are turned towards it.
    if (camera) CPlane::SetCameraPosition(camera->getDerivedPosition());
    for (CPlaneGroup* group : m_Groups) group->Update();
}

void CPlanes::ResetCameraPosition() { CPlane::SetCameraPosition(Ogre::Vector3::ZERO); }

void CPlanes::SetEnabled(bool enabled) {
    for (CPlaneGroup* group : m_Groups) group->SetEnabled(enabled);
}

void CPlanes::SetStopping(bool stopping) {
    for (CPlaneGroup* group : m_Groups) group->SetStopping(stopping);
}

void CPlanes::SetFogParameters(float start, float end, const EarthFogSettings& fog) {
    for (CPlaneGroup* group : m_Groups)
        for (const auto& plane : group->GetPlanes()) plane->SetFogParameters(start, end, fog);
}

void CPlanes::RegisterPickObjects(CObjectPicker* picker) {
    for (CPlaneGroup* group : m_Groups) group->RegisterPickObjects(picker);
}

// Ids 7, 3 and 9 give 3. Since 0 stands for no ids, looking up 0 matches the planes that have
// none.
int CPlanes::FirstObjectID(const CPlane& plane) {
    if (plane.ids.empty()) return 0;
    return *std::min_element(plane.ids.begin(), plane.ids.end());
}

Ogre::SceneNode* CPlanes::GetPlaneNode(int objectID, int /*objectType*/) const {
    for (CPlaneGroup* group : m_Groups) {
        const auto& planes = group->GetPlanes();
        const auto holds = [objectID](const auto& plane) { return FirstObjectID(*plane) == objectID; };
        // The first group with a matching plane decides: if none of its matches flies, the answer
        // is null and later groups are not searched.
        if (std::none_of(planes.begin(), planes.end(), holds)) continue;
        for (const auto& plane : planes)
            if (holds(plane) && plane->m_bActive) return plane->m_pNode;
        return nullptr;
    }
    return nullptr;
}

// Marks the matching planes in the pools at this moment and leaves earlier holds in place;
// ReleasePlanes clears all of them together.
void CPlanes::HoldPlanes(int objectID) {
    for (CPlaneGroup* group : m_Groups)
        for (const auto& plane : group->GetPlanes())
            if (FirstObjectID(*plane) == objectID) plane->m_bHeld = true;
}

void CPlanes::ReleasePlanes() {
    for (CPlaneGroup* group : m_Groups)
        for (const auto& plane : group->GetPlanes()) plane->m_bHeld = false;
}

void CPlanes::UpdateFadeOut(float scale) {
    // With a start of -0.5 and a length of 0.25, a scale of -0.5 gives 1, -0.625 gives 0.5 and
    // -0.75 or less gives 0. The length is a divisor and must not be zero.
    const float alpha = std::clamp((scale - m_FadeOutStart) / m_FadeOutLength + 1.0f, 0.0f, 1.0f);
    for (CPlaneGroup* group : m_Groups) group->SetBaseAlpha(alpha);
}

void CPlanes::SetFlashLightsEnabled(bool enabled) {
    for (CPlaneGroup* group : m_Groups)
        for (const auto& plane : group->GetPlanes()) {
            plane->m_bFlashLights = enabled;
            // Switching off hides the lights at once, while switching on only sets the flag and
            // shows nothing here.
            if (!enabled)
                for (Ogre::Entity* light : plane->m_Lights) light->setVisible(false);
        }
}

void CPlanes::UpdateFrame(const SceneFrame& frame) {
    SetEnabled(frame.planesOn);
    Update(frame.camera);
    // Set after Update, so a change of the running state first affects the groups in the next
    // frame, whereas planesOn already counts in this one.
    SetStopping(!frame.running);
}
