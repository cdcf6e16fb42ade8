/*
 * Runs the cloud shell around the globe: its loading, materials, rotation, fading and depth
 * sphere. The base class keeps a lag rotation that takes up each camera step and decays over time,
 * and the simple layer turns its node by that lag plus a steady spin. Init must find the shell and
 * clone the plain and lit materials before the setters have anything to act on. Parameters are
 * written to both materials, so either can be swapped in without being set up again. Zoom only
 * stores an opacity, which the next Update applies.
 */
#include "Project/atmosphere/Clouds.h"

#include "Engine/DepthSphere.h"
#include "Engine/FrameClock.h"
#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/MeshGeometry.h"
#include "Engine/SceneLoader.h"
#include "Engine/util.h"
#include "Project/atmosphere/LightingEffect.h"
#include "Project/materials/LinearFog.h"
#include "desktop/Text.h"

#include <OgreEntity.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>
#include <OgreVertexIndexData.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <exception>
#include <vector>

namespace {

const char* const kGroup = "Clouds";
// The loaded scene must hold both an entity and a node of this name.
const char* const kCloudsObject = "Clouds01";
const char* const kTemplate = "CloudsLighting";

Ogre::MaterialPtr FindMaterial(const std::string& name) {
    return Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
}

}  // namespace

CClouds::CClouds(Ogre::SceneManager* sceneManager, CLightingEffect* lighting)
    : m_pSceneManager(sceneManager), m_pLighting(lighting) {}

CClouds::~CClouds() = default;

void CClouds::Init(TuningControl* tuning) {
    SetTuningControl(tuning);
    // Without tuning the speeds keep the values their members already have.
    if (!tuning) return;
    m_fMinAngleSpeed = tuning->GetParameter("Clouds.MinAngleSpeed", 3.0f).m_Value;
    m_fAngleSpeedFactor = tuning->GetParameter("Clouds.AngleSpeedFactor", 10.0f).m_Value;
}

// Adds the camera's step to the lag, then shrinks the angle about the same axis. The rate is
// proportional to the angle plus a fixed minimum, so the lag reaches zero instead of only
// approaching it. With a factor of 10, a minimum of 3 and a 0.02 s frame, 20 degrees lose (200 +
// 3) * 0.02 = 4.06 and become 15.94.
Ogre::Quaternion CClouds::DecayLag(const Ogre::Quaternion& cameraStep, const Ogre::Quaternion& lag,
                                   float frameSeconds, float angleSpeedFactor, float minAngleSpeed) {
    Ogre::Quaternion q = cameraStep * lag;
    // Repeated products let rounding errors build up; the angle is only right for a unit
    // quaternion.
    q.normalise();
    Ogre::Radian angle;
    Ogre::Vector3 axis;
    q.ToAngleAxis(angle, axis);
    float degrees = angle.valueDegrees();
    degrees -= (degrees * angleSpeedFactor + minAngleSpeed) * frameSeconds;
    // On a long frame the loss can exceed the angle; stopping at zero keeps the lag from swinging
    // to the other side.
    if (degrees < 0.0f) degrees = 0.0f;
    return Ogre::Quaternion(Ogre::Degree(degrees), axis);
}

void CClouds::UpdateFrame(const SceneFrame& frame) {
    // The step has to be set first, because the update uses it for this frame's lag.
    SetCameraStepRotation(frame.orbitStep);
    Update(frame.SceneTime());
}

void CClouds::UpdateLag(float frameSeconds) {
    m_LagRotation = DecayLag(m_CameraStepRotation, m_LagRotation, frameSeconds, m_fAngleSpeedFactor, m_fMinAngleSpeed);
}

CSimpleClouds::CSimpleClouds(Ogre::SceneManager* sceneManager, CLightingEffect* lighting)
    : CClouds(sceneManager, lighting) {}

void CSimpleClouds::Init(TuningControl* tuning) {
    CClouds::Init(tuning);

    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    if (!groups.resourceGroupExists(kGroup)) groups.createResourceGroup(kGroup, true);
    try {
        CSceneLoader loader;
        loader.SetResourceGroup(kGroup);
        loader.m_ShrinkLargeTextures = m_bShrinkTextures;
        loader.Load("clouds.SSS", m_pSceneManager);
    } catch (const std::exception& error) {
        // A failed load is only logged here; the check below then decides whether the shell is
        // there.
        LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, error.what()));
    }
    if (!m_pSceneManager->hasEntity(kCloudsObject) || !m_pSceneManager->hasSceneNode(kCloudsObject)) {
        // Without the shell the layer stays inert.
        LogMessage(FormatString("%s: Scene object \"%s\" not found.", __PRETTY_FUNCTION__, kCloudsObject));
        m_pEntity = nullptr;
        // Leaves before any material is cloned or parameter linked, and the methods that use the
        // entity test it for null.
        return;
    }
    m_pEntity = m_pSceneManager->getEntity(kCloudsObject);
    m_pEntity->setVisible(true);
    m_pEntity->setRenderQueueGroupAndPriority(kRenderQueue, kRenderPriority);
    m_pNode = m_pSceneManager->getSceneNode(kCloudsObject);
    // Measured once here, as the occluder setting later depends on whether the shell is a true
    // sphere.
    m_Shell = MeasureShell(m_pEntity->getMesh());

    const std::string plainName = UniqueName("Clouds");
    if (CloneMaterial(kTemplate, plainName, kGroup)) {
        m_PlainMaterial = FindMaterial(plainName);
        // The mesh's own material is read before the loop below replaces it.
        if (m_pEntity->getNumSubEntities() > 0) CopyMaterialProperties(m_pEntity->getSubEntity(0)->getMaterial(), m_PlainMaterial);
        m_PlainMaterial->load();
        for (Ogre::SubEntity* sub : m_pEntity->getSubEntities()) sub->setMaterial(m_PlainMaterial);
        // Must come after the plain material has its properties, since the lit one copies them
        // from it.
        CreateLitMaterial();
    }

    if (!tuning) return;
    GetParameter("Atmosphere.CloudsHeightFactor", 1.0f);
    AddParameterLink("EarthRadius", "Atmosphere.CloudsHeightFactor",
                     [this](float radius, float factor) { SetHeightParameters(radius, factor); });
    AddParameterLink("Clouds.RotationSpeedX", [this](float v) { m_fRotationSpeed[0] = v; });
    AddParameterLink("Clouds.RotationSpeedY", [this](float v) { m_fRotationSpeed[1] = v; });
    AddParameterLink("Clouds.RotationSpeedZ", [this](float v) { m_fRotationSpeed[2] = v; });
    AddParameterLink("Clouds.DisappearScale", [this](float v) { m_fDisappearScale = v; });
    AddParameterLink("Clouds.DisappearLength", [this](float v) { m_fDisappearLength = v; });
    GetParameter("Clouds.Color.r", 1.0f);
    GetParameter("Clouds.Color.g", 1.0f);
    GetParameter("Clouds.Color.b", 1.0f);
    // All three channels go through one callback, so the tint is always set as a whole.
    AddParameterLink("Clouds.Color.r", "Clouds.Color.g", "Clouds.Color.b",
                     [this](float r, float g, float b) { SetTintColor(r, g, b); });
}

void CSimpleClouds::CreateLitMaterial() {
    const std::string name = UniqueName(kTemplate);
    // On failure the lit material stays null, and switching to it later leaves the current one in
    // place.
    if (!CloneMaterial(kTemplate, name, kGroup)) return;
    m_LitMaterial = FindMaterial(name);
    m_LitMaterial->load();
    CopyMaterialProperties(m_PlainMaterial, m_LitMaterial);
    // The lighting effect now knows this material, so the destructor has to take it out again
    // before the material is removed.
    if (m_pLighting) m_pLighting->AddMaterial(m_LitMaterial);
}

// Takes things down from the users to what they use: depth sphere, lighting entry, entity and
// node, mesh, texture, materials and finally the resource group. The mesh and node are fetched
// first because both are reached through the entity, and the texture's name is read while the
// plain material still exists.
CSimpleClouds::~CSimpleClouds() {
    m_pGroundDepth.reset();
    if (m_pLighting && m_LitMaterial) m_pLighting->RemoveMaterial(m_LitMaterial);
    if (m_pEntity) {
        const Ogre::MeshPtr mesh = m_pEntity->getMesh();
        Ogre::SceneNode* node = m_pEntity->getParentSceneNode();
        m_pSceneManager->destroyEntity(m_pEntity);
        if (node) m_pSceneManager->destroySceneNode(node);
        if (mesh) Ogre::MeshManager::getSingleton().remove(mesh);
        Ogre::Pass* pass = FirstPass(m_PlainMaterial);
        if (pass && pass->getNumTextureUnitStates() > 0) {
            const std::string texture = pass->getTextureUnitState(0)->getTextureName();
            auto& textures = Ogre::TextureManager::getSingleton();
            if (!texture.empty())
                if (Ogre::TexturePtr loaded = textures.getByName(texture, Ogre::RGN_AUTODETECT)) {
                    loaded->unload();
                    textures.remove(loaded);
                }
        }
    }
    auto& materials = Ogre::MaterialManager::getSingleton();
    for (Ogre::MaterialPtr* material : {&m_PlainMaterial, &m_LitMaterial})
        if (*material) {
            materials.remove(*material);
            material->reset();
        }
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    if (groups.resourceGroupExists(kGroup)) groups.destroyResourceGroup(kGroup);
}

void CSimpleClouds::Update(float animationTime) {
    if (m_pNode) {
        const FrameClock* clock = GetFrameClock();
        // Without a clock the delta is 0, so camera steps add to the lag but none of it decays.
        UpdateLag(clock ? clock->GetFrameDelta() : 0.0f);
        // The orientation is set afresh each frame and the spin comes from the total time, so no
        // error builds up. The order matters: lag first, then pitch, yaw and roll, each about the
        // node's already turned axes.
        m_pNode->setOrientation(m_LagRotation);
        m_pNode->pitch(Ogre::Radian(animationTime * m_fRotationSpeed[0]));
        m_pNode->yaw(Ogre::Radian(animationTime * m_fRotationSpeed[1]));
        m_pNode->roll(Ogre::Radian(animationTime * m_fRotationSpeed[2]));
    }
    if (!m_pEntity || m_pEntity->getNumSubEntities() == 0) return;
    // A layer faded out entirely adds nothing to the frame: it is not drawn
    // at all rather than blended in at no opacity over the whole globe. Its
    // visibility flag stays as SetVisible left it.
    if (m_fAlphaFactor > 0.0f) {
        if (m_pEntity->getVisibilityFlags() == 0) m_pEntity->setVisibilityFlags(m_nVisibilityFlags);
    } else if (m_pEntity->getVisibilityFlags() != 0) {
        // Saved only while nonzero. Otherwise the second faded frame would save 0, and the layer
        // would not come back when its opacity rises.
        m_nVisibilityFlags = m_pEntity->getVisibilityFlags();
        m_pEntity->setVisibilityFlags(0);
    }
    // Follows the change of flags above, so the depth sphere vanishes and returns in the same
    // frame as the shell.
    UpdateGroundDepthVisibility();
    // The first part is enough, because every part of the shell is given the same material.
    Ogre::Technique* technique = m_pEntity->getSubEntity(0)->getTechnique();
    if (!technique || technique->getNumPasses() == 0) return;
    Ogre::Pass* pass = technique->getPass(0);
    if (pass->hasFragmentProgram()) {
        SetIfDeclared(pass->getFragmentProgramParameters(), "alphaFactor", m_fAlphaFactor);
    } else if (pass->getNumTextureUnitStates() > 0) {
        // Without a shader, the texture's alpha is multiplied by the factor in the fixed texture
        // stage.
        pass->getTextureUnitState(0)->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_MANUAL,
                                                        m_fAlphaFactor, m_fAlphaFactor, 0.0f);
    }
}

// Full opacity up to the disappear scale, then a straight fade over the given length. With scale 2
// and length 4, a camera scale of 3 gives 0.75 and 6 or more gives 0.
float CSimpleClouds::ZoomAlpha(float cameraScale, float disappearScale, float disappearLength) {
    if (disappearScale > cameraScale) return 1.0f;
    // A length of zero means a sudden cut, and returning here avoids dividing by it.
    if (disappearLength <= 0.0f) return 0.0f;
    return std::clamp(1.0f - (cameraScale - disappearScale) / disappearLength, 0.0f, 1.0f);
}

void CSimpleClouds::SetZoom(float cameraScale) {
    m_fAlphaFactor = ZoomAlpha(cameraScale, m_fDisappearScale, m_fDisappearLength);
}

void CSimpleClouds::SetVisible(bool visible) {
    // This switch is separate from the visibility flags used for fading, so a layer shown here
    // stays undrawn while its opacity is 0.
    if (m_pEntity) m_pEntity->setVisible(visible);
    UpdateGroundDepthVisibility();
}

void CSimpleClouds::SetLitMaterial(bool lit) {
    // Stored even when there is no shell or no such material to apply.
    m_bLit = lit;
    if (!m_pEntity) return;
    const Ogre::MaterialPtr& material = lit ? m_LitMaterial : m_PlainMaterial;
    if (!material) return;
    for (Ogre::SubEntity* sub : m_pEntity->getSubEntities()) sub->setMaterial(material);
}

void CSimpleClouds::SetFogParameters(float start, float end, const Ogre::ColourValue& colour) {
    for (const Ogre::MaterialPtr& material : {m_PlainMaterial, m_LitMaterial})
        ApplyLinearFog(FirstPass(material), colour, start, end);
}

// Reports a known shape only if every submesh has a third set of texture coordinates (index 2) and
// all vertices lie at nearly one distance from the mesh origin. The tolerance is 0.01 percent:
// radii from 100 to 100.005 pass with a spread of 1.00005, while 100.02 gives the empty shape.
CSimpleClouds::ShellShape CSimpleClouds::MeasureShell(const Ogre::MeshPtr& mesh) {
    if (!mesh || mesh->getNumSubMeshes() == 0) return {};
    for (const Ogre::SubMesh* sub : mesh->getSubMeshes()) {
        const Ogre::VertexData* data = sub->useSharedVertices ? mesh->sharedVertexData : sub->vertexData;
        if (!data || !data->vertexDeclaration->findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES, 2)) return {};
    }
    std::vector<Ogre::Vector3> vertices;
    std::vector<std::uint32_t> indices;
    ExtractMeshGeometry(Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY, Ogre::Vector3::UNIT_SCALE, mesh, vertices,
                        indices);
    // Opposite extremes to start with, so the first vertex sets both.
    float nearest = std::numeric_limits<float>::max(), farthest = 0.0f;
    for (const Ogre::Vector3& vertex : vertices) {
        nearest = std::min(nearest, vertex.length());
        farthest = std::max(farthest, vertex.length());
    }
    // Also rejects a vertex at the origin, which would make the division below fail, and an
    // infinite radius.
    if (vertices.empty() || !(nearest > 0.0f) || !std::isfinite(farthest) || farthest > nearest * 1.0001f) return {};
    return {true, farthest / nearest};
}

void CSimpleClouds::SetGlobeOccluder(float radius) {
    // The depth sphere needs only a shell and a positive radius, not the known shape that the
    // shader's occluder does. Radius 0 removes it.
    MakeGroundDepth(m_pEntity ? std::max(radius, 0.0f) : 0.0f);
    // A shell of no known shape hides nothing: every triangle stays.
    const float hiddenRadius = m_Shell.patches ? std::max(radius, 0.0f) : 0.0f;
    for (const Ogre::MaterialPtr& material : {m_PlainMaterial, m_LitMaterial}) {
        Ogre::Pass* pass = FirstPass(material);
        if (pass && pass->hasVertexProgram())
            SetIfDeclared(pass->getVertexProgramParameters(), "occluder",
                          Ogre::Vector4(hiddenRadius, m_Shell.patches ? 1.0f : 0.0f, m_Shell.radiusSpread, 0.0f));
    }
}

void CSimpleClouds::MakeGroundDepth(float radius) {
    // Nothing to do when the present sphere already has this radius, or when there is none and
    // none is wanted. This makes repeated calls with the same radius cheap.
    if (m_pGroundDepth ? m_pGroundDepth->GetRadius() == radius : !(radius > 0.0f)) return;
    m_pGroundDepth.reset();
    if (!(radius > 0.0f)) return;
    // Just before the shell, after everything else of its queue.
    m_pGroundDepth = std::make_unique<CDepthSphere>(m_pSceneManager, radius, kRenderQueue, kRenderPriority - 1, true);
    // A new sphere takes over the shell's state at once; otherwise it could be drawn while the
    // shell is hidden or faded out.
    UpdateGroundDepthVisibility();
}

void CSimpleClouds::UpdateGroundDepthVisibility() {
    if (!m_pGroundDepth) return;
    // Drawn exactly when the shell is.
    Ogre::ManualObject* sphere = m_pGroundDepth->GetObject();
    // Both the visible switch and the flags are copied, since SetVisible changes the one and
    // fading in Update the other.
    const bool shown = m_pEntity && m_pEntity->getVisible();
    if (sphere->getVisible() != shown) sphere->setVisible(shown);
    const Ogre::uint32 flags = m_pEntity ? m_pEntity->getVisibilityFlags() : 0;
    if (sphere->getVisibilityFlags() != flags) sphere->setVisibilityFlags(flags);
}

void CSimpleClouds::SetHeightParameters(float earthRadius, float heightFactor) {
    // Reaches only materials that exist by now and have a vertex program; the fixed pipeline gets
    // no height.
    for (const Ogre::MaterialPtr& material : {m_PlainMaterial, m_LitMaterial}) {
        Ogre::Pass* pass = FirstPass(material);
        if (pass && pass->hasVertexProgram())
            SetIfDeclared(pass->getVertexProgramParameters(), "heightParameters",
                          Ogre::Vector4(earthRadius, heightFactor, 0.0f, 0.0f));
    }
}

void CSimpleClouds::SetTintColor(float r, float g, float b) {
    m_TintColor[0] = r;
    m_TintColor[1] = g;
    m_TintColor[2] = b;
    // The tint's alpha stays 1, as opacity is handled apart from it in Update.
    m_TintColor[3] = 1.0f;
    const Ogre::ColourValue tint(r, g, b, 1.0f);
    for (const Ogre::MaterialPtr& material : {m_PlainMaterial, m_LitMaterial}) {
        Ogre::Pass* pass = FirstPass(material);
        if (!pass) continue;
        // The shader takes the tint as a parameter; otherwise the texture stage multiplies the
        // texture by it. White only fills the argument of the first source, which is the texture.
        if (pass->hasFragmentProgram())
            SetIfDeclared(pass->getFragmentProgramParameters(), "tintColor", tint);
        else if (pass->getNumTextureUnitStates() > 0)
            pass->getTextureUnitState(0)->setColourOperationEx(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE,
                                                               Ogre::LBS_MANUAL, Ogre::ColourValue::White, tint);
    }
}
