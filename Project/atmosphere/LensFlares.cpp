/*
 * Builds additive screen-space quads for the flares and moves, turns and fades them from the Sun's
 * projected place. AddFlare makes a billboard with its own material and mesh, LinkParameters ties
 * tuning keys to the flares that exist by then, and Update does the work for each picture. Update
 * projects the Sun, takes one angle and one base strength for all flares, then hands each
 * billboard its place, alpha and rotation. The global flareScale is set in Update before the
 * billboards read it in UpdateTransform.
 */
#include "Project/atmosphere/LensFlares.h"

#include "Engine/MaterialClone.h"
#include "Engine/OriginalViewportSize.h"
#include "Engine/util.h"
#include "desktop/Text.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>

float flareScale = 1.0f;

namespace {

// Ogre draws queue groups in ascending order, so the quads are blended over what groups 0 to 100
// have drawn.
constexpr std::uint8_t kFlareRenderQueue = 101;
constexpr float kPi = 3.14159265358979323846f;

}  // namespace

// ---------------------------------------------------------------------------

float LensFlareLayout::Angle(float sunX, float sunY, float width, float height) {
    Ogre::Vector2 d(sunX - std::floor(width / 2.0f), sunY - std::floor(height / 2.0f));
    // With the Sun exactly at the centre d stays zero, and the angle comes out as 0.
    if (d.length() > 0.0f) d.normalise();
    // The clamp keeps a rounding excess of the normalised vector from turning asin into NaN. A Sun
    // straight to the right gives asin(-1), a quarter turn negative.
    float angle = std::asin(std::clamp(-d.x, -1.0f, 1.0f));
    // asin covers only the half turn for a Sun below the centre; above it (y runs down) the angle
    // is mirrored to the other half. For d = (0.6, -0.8), asin gives -0.64 and the result is -3.14
    // + 0.64 = -2.50.
    if (d.y < 0.0f) angle = angle > 0.0f ? kPi - angle : -kPi - angle;
    return angle;
}

Ogre::Vector2 LensFlareLayout::Place(float p, float sunX, float sunY, float width, float height) {
    // With width 1000 and sunX 200, p = 0.5 gives 500, the centre, and p = 1 gives 800. Values of
    // p outside 0..1 simply carry on along the line.
    return {(1.0f - p) * sunX + p * (width - sunX), (1.0f - p) * sunY + p * (height - sunY)};
}

float LensFlareLayout::HideRamp(float angle, float hideMin, float hideMax) {
    // An empty or reversed range would divide by zero or flip the ramp, so it becomes a step at
    // hideMax. The negated test also catches NaN limits.
    if (!(hideMax > hideMin)) return angle >= hideMax ? 1.0f : 0.0f;
    return std::clamp((angle - hideMin) / (hideMax - hideMin), 0.0f, 1.0f);
}

// ---------------------------------------------------------------------------

CLensFlareBillBoard::CLensFlareBillBoard(Ogre::SceneManager* sceneManager) : m_pSceneManager(sceneManager) {}

CLensFlareBillBoard::~CLensFlareBillBoard() {
    // The entity goes before the material it draws with. The material manager keeps a reference of
    // its own, so the clone has to be removed there as well as released here.
    DestroyEntity();
    if (m_pMaterial) {
        Ogre::MaterialManager::getSingleton().remove(m_pMaterial);
        m_pMaterial.reset();
    }
}

// Takes the entity down before the mesh it was made from. Both pointers end up null, so a second
// call, or one before anything was built, does nothing.
void CLensFlareBillBoard::DestroyEntity() {
    if (m_pEntity) {
        m_pEntity->detachFromParent();
        if (m_pSceneManager) m_pSceneManager->destroyEntity(m_pEntity);
        m_pEntity = nullptr;
    }
    if (m_pMesh) {
        Ogre::MeshManager::getSingleton().remove(m_pMesh);
        m_pMesh.reset();
    }
}

// Has to run before CreateMesh, which puts the material on the entity and sets its blending. Every
// billboard needs its own clone, because texture, alpha, place and rotation are written into the
// material itself.
void CLensFlareBillBoard::CreateMaterial(const std::string& textureName) {
    const std::string name = UniqueName("Billboard");
    CloneMaterial("LensFlaresBillboard", name, Ogre::RGN_DEFAULT);
    CloneMaterialProperties("LensFlaresBillboard", name);
    m_pMaterial = Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
    Ogre::Pass* pass = FirstPass(m_pMaterial);
    if (!pass) return;
    if (!textureName.empty() && pass->getNumTextureUnitStates() > 0)
        pass->getTextureUnitState(0)->setTextureName(textureName, Ogre::TEX_TYPE_2D);
    if (pass->hasVertexProgram()) {
        const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
        // Ogre throws when a constant is set that the program lacks, hence the check. The viewport
        // size is written here once and not again by UpdateTransform.
        if (DeclaresConstant(params, "original_viewport_size")) {
            const OriginalViewportSize& size = LensFlareViewportSize();
            params->setNamedConstant("original_viewport_size",
                                     Ogre::Vector4(size.width, size.height, size.invWidth, size.invHeight));
        }
    }
}

void CLensFlareBillBoard::CreateMesh() {
    // Read before DestroyEntity, which takes the old entity with its flag; a first build starts
    // visible.
    const bool visible = m_pEntity ? m_pEntity->getVisible() : true;
    DestroyEntity();
    if (!m_pSceneManager) return;

    m_pMesh = Ogre::MeshManager::getSingleton().createManual(UniqueName("CLensFlareBillBoard"), Ogre::RGN_DEFAULT);
    Ogre::SubMesh* sub = m_pMesh->createSubMesh();
    sub->useSharedVertices = false;
    sub->vertexData = new Ogre::VertexData();
    sub->vertexData->vertexStart = 0;
    sub->vertexData->vertexCount = 4;
    Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
    declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    // Three floats of position take 12 bytes and two of texture coordinates 8, which makes the
    // 20-byte vertex of the buffer below and the five columns of corners.
    declaration->addElement(0, 12, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
    auto& buffers = Ogre::HardwareBufferManager::getSingleton();
    Ogre::HardwareVertexBufferSharedPtr vertices =
        buffers.createVertexBuffer(20, 4, Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE);
    const float h = m_fHalfSize;
    // Each row is x, y, z, u, v around the origin, so a half size of 200 spans 400 units. The size
    // is fixed in the vertices; changing it needs a new CreateMesh.
    const float corners[4][5] = {{-h, -h, -1, 0, 0}, {h, -h, -1, 1, 0}, {h, h, -1, 1, 1}, {-h, h, -1, 0, 1}};
    vertices->writeData(0, sizeof(corners), corners, true);
    sub->vertexData->vertexBufferBinding->setBinding(0, vertices);

    Ogre::HardwareIndexBufferSharedPtr indices =
        buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, 6, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    // Two triangles that share the diagonal from corner 0 to corner 2.
    const std::uint16_t order[6] = {0, 1, 2, 2, 3, 0};
    indices->writeData(0, sizeof(order), order, true);
    sub->indexData->indexBuffer = indices;
    sub->indexData->indexStart = 0;
    sub->indexData->indexCount = 6;
    sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    sub->setMaterialName("Simple");

    // The shader puts the quad on the screen wherever the camera looks, so
    // the quad must never be culled by its place in the scene.
    Ogre::AxisAlignedBox everywhere;
    everywhere.setInfinite();
    m_pMesh->_setBounds(everywhere, false);
    m_pMesh->_setBoundingSphereRadius(100000.0f);
    m_pMesh->load();

    m_pEntity = m_pSceneManager->createEntity(UniqueName("CLensFlareBillBoard"), m_pMesh->getName(), Ogre::RGN_DEFAULT);
    m_pSceneManager->getRootSceneNode()->attachObject(m_pEntity);
    m_pEntity->setRenderQueueGroup(kFlareRenderQueue);
    // Replaces the mesh's "Simple" material on this entity. Each rebuild makes a new entity, so it
    // must be set again every time.
    if (m_pMaterial) m_pEntity->getSubEntity(0)->setMaterial(m_pMaterial);
    if (Ogre::Pass* pass = FirstPass(m_pMaterial)) {
        pass->setSceneBlending(Ogre::SBT_ADD);
        // Overrides the factors that SBT_ADD has just set: the quad's colour is weighted by its
        // alpha and added to the picture, so the order of flares does not matter and alpha 0
        // leaves the picture unchanged.
        pass->setSceneBlending(Ogre::SBF_SOURCE_ALPHA, Ogre::SBF_ONE);
    }
    m_pEntity->setVisible(visible);
}

void CLensFlareBillBoard::UpdateTransform() {
    Ogre::Pass* pass = FirstPass(m_pMaterial);
    if (!pass || !pass->hasVertexProgram()) return;
    const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
    Ogre::Matrix4 rotation(Ogre::Quaternion(Ogre::Radian(m_fRotationAngle), Ogre::Vector3::UNIT_Z));
    Ogre::Matrix4 scale = Ogre::Matrix4::IDENTITY;
    scale[0][0] = flareScale;
    scale[1][1] = flareScale;
    // Rotation and scale affect the corners only; the centre goes separately as "position" in real
    // viewport pixels and is not scaled.
    if (DeclaresConstant(params, "m4Rotation")) params->setNamedConstant("m4Rotation", rotation * scale);
    if (DeclaresConstant(params, "position")) params->setNamedConstant("position", Ogre::Vector3(m_fX, m_fY, 0.0f));
}

void CLensFlareBillBoard::SetAlpha(float alpha) {
    m_fAlpha = alpha;
    Ogre::Pass* pass = FirstPass(m_pMaterial);
    if (!pass) return;
    if (pass->hasFragmentProgram()) {
        const Ogre::GpuProgramParametersSharedPtr params = pass->getFragmentProgramParameters();
        if (DeclaresConstant(params, "alpha")) params->setNamedConstant("alpha", alpha);
    } else if (pass->getNumTextureUnitStates() > 0) {
        // Multiplies the texture's alpha by the manual second argument; the 1.0f belongs to the
        // first source, which is the texture, and has no effect.
        pass->getTextureUnitState(0)->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_MANUAL,
                                                        1.0f, alpha);
    }
}

// ---------------------------------------------------------------------------

CLensFlaresSystem::CLensFlaresSystem(Ogre::SceneManager* sceneManager) : m_pSceneManager(sceneManager) {}

CLensFlaresSystem::~CLensFlaresSystem() {
    // The links refer to the flares: they go first.
    ClearAllParameterLinks();
    m_Flares.clear();
}

void CLensFlaresSystem::AddFlare(const std::string& textureName, float position) {
    auto flare = std::make_unique<LensFlare>();
    flare->position = position;
    Ogre::SceneManager* main = GetMainSceneManager();
    flare->pBillboard = std::make_unique<CLensFlareBillBoard>(main ? main : m_pSceneManager);
    flare->pBillboard->CreateMaterial(textureName);
    flare->pBillboard->CreateMesh();
    m_Flares.push_back(std::move(flare));
}

// Call it after the AddFlare calls, since the loop links only flares already in m_Flares. Each key
// gets its default before it is linked.
void CLensFlaresSystem::LinkParameters(const std::string& prefix, TuningControl* tuning) {
    SetTuningControl(tuning);
    GetParameter(prefix + "HideAngleMin", 0.5f);
    GetParameter(prefix + "HideAngleMax", 7.0f);
    AddParameterLink(prefix + "HideAngleMin", prefix + "HideAngleMax", [this](float min, float max) {
        // The keys are in degrees while Update compares radians: 7 degrees become about 0.122.
        m_fHideAngleMin = min * kPi / 180.0f;
        m_fHideAngleMax = max * kPi / 180.0f;
    });
    for (std::size_t i = 0; i < m_Flares.size(); ++i) {
        // The links keep this raw pointer. It stays valid while m_Flares grows, as the vector
        // moves only the unique_ptrs, but a flare must not be destroyed before its links are
        // cleared.
        LensFlare* flare = m_Flares[i].get();
        const std::string part = prefix + FormatString("Flare%.02i.", static_cast<int>(i));
        GetParameter(part + "Size", 200.0f);
        // Defaults spread the flares along the line: index 0 at 0.1, index 4 ("Flare04.") at 0.5,
        // the screen centre.
        GetParameter(part + "Position", static_cast<float>(i + 1) * 0.1f);
        GetParameter(part + "Alpha", 1.0f);
        AddParameterLink(part + "Size", [flare](float size) {
            flare->size = size;
            flare->pBillboard->m_fHalfSize = size;
            flare->pBillboard->CreateMesh();
        });
        AddParameterLink(part + "Position", [flare](float position) { flare->position = position; });
        AddParameterLink(part + "Alpha", [flare](float alpha) { flare->alpha = alpha; });
    }
}

// Enabling shows nothing by itself; the next Update decides each flare's visibility.
void CLensFlaresSystem::SetEnabled(bool enabled) {
    m_bEnabled = enabled;
    if (!enabled) HideFlares();
}

void CLensFlaresSystem::HideFlares() {
    for (const auto& flare : m_Flares)
        if (Ogre::Entity* entity = flare->pBillboard->GetEntity()) entity->setVisible(false);
}

void CLensFlaresSystem::Update(float brightness) {
    if (!m_bEnabled || !m_pSceneManager) return;
    Ogre::Viewport* viewport = m_pSceneManager->getCurrentViewport();
    Ogre::Camera* camera = viewport ? viewport->getCamera() : nullptr;
    // Without a viewport and camera the flares and flareScale keep their last values.
    if (!camera) return;

    const auto width = static_cast<float>(viewport->getActualWidth());
    const auto height = static_cast<float>(viewport->getActualHeight());
    // Keeps the flares' share of the screen height constant: 1200 pixels against the reference
    // 1600 give 0.75.
    flareScale = height / m_fReferenceHeight;

    const Ogre::Vector4 q =
        camera->getProjectionMatrix() * (camera->getViewMatrix() * Ogre::Vector4(m_SunPosition.x, m_SunPosition.y,
                                                                                 m_SunPosition.z, 1.0f));
    // A point in the camera's plane has no place on the screen; keep it far out.
    const float w = std::fabs(q.w) > 1e-6f ? q.w : 1e-6f;
    // Maps -1..1 to pixels and turns y over, as it points up in clip space. At 1000 x 800, the
    // point (0.5, 0.5) lands at x = 750, y = 200.
    const float sunX = (q.x / w * 0.5f + 0.5f) * width;
    const float sunY = (0.5f - q.y / w * 0.5f) * height;
    const float angle = LensFlareLayout::Angle(sunX, sunY, width, height);

    Ogre::Vector3 towardsSun = m_SunPosition - camera->getDerivedPosition();
    if (towardsSun.length() > 0.0f) towardsSun.normalise();
    // The clamp guards acos against rounding. A camera exactly at the Sun leaves a zero vector,
    // which counts as 90 degrees off view.
    const float offView = std::acos(std::clamp(camera->getDerivedDirection().dotProduct(towardsSun), -1.0f, 1.0f));
    const float base = LensFlareLayout::HideRamp(offView, m_fHideAngleMin, m_fHideAngleMax) * brightness;

    for (const auto& flare : m_Flares) {
        CLensFlareBillBoard& billboard = *flare->pBillboard;
        // The factor comes after the clamp, so it scales the limited value: base 0.8 and alpha 1.5
        // give 1.2, limited to 1, and a factor of 0.5 makes 0.5.
        const float strength = std::clamp(base * flare->alpha, 0.0f, 1.0f) * m_fBrightnessFactor;
        // A flare of no strength adds nothing to the picture: it is not drawn
        // at all (a hidden or far-off Sun would cost every flare's pixels).
        if (Ogre::Entity* entity = billboard.GetEntity()) entity->setVisible(strength > 0.0f);
        const Ogre::Vector2 place = LensFlareLayout::Place(flare->position, sunX, sunY, width, height);
        billboard.m_fX = place.x;
        billboard.m_fY = place.y;
        billboard.SetAlpha(strength);
        billboard.m_fRotationAngle = angle;
        // Comes last because it writes the place and angle set just above into the material.
        billboard.UpdateTransform();
    }
}
