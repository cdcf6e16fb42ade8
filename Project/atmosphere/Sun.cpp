/*
 * Keeps the Sun's billboard and light at the subsolar point and works out how much of the disc can
 * be seen. Init has to find the billboard entity in the scene before the rest can run. Update
 * places the node, turns it to the camera and lays out test points on the disc; UpdateRays relies
 * on that layout when it draws the points inside occlusion queries and hands the visible share to
 * the rays. Both work on a copy of the disc projected inside the far clip distance. m_Visibility
 * holds the shares, and low quality empties it and stops the measuring.
 */
#include "Project/atmosphere/Sun.h"

#include "Engine/FrameClock.h"
#include "Engine/GlobeGeometry.h"
#include "Engine/MaterialClone.h"
#include "Engine/PerlinNoise.h"
#include "Engine/SunPosition.h"
#include "Engine/util.h"
#include "Project/atmosphere/LensFlares.h"
#include "Project/camera/EarthCameraManager.h"
#include "desktop/Text.h"
#include "platform/Random.h"

#include <OgreAutoParamDataSource.h>
#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreHardwareOcclusionQuery.h>
#include <OgreLight.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreRenderQueue.h>
#include <OgreRenderSystem.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreViewport.h>

#include <algorithm>

namespace {

const char* const kEntityName = "bb2_Sun01";
const char* const kLightName = "Sun";
const char* const kMaterialName = "Sun";
constexpr int kFlareCount = 17;
constexpr std::uint8_t kRaysRenderQueue = 97;
// The projected Sun lies at this share of the camera's far clip distance.
constexpr float kProjectedDistance = 0.9f;
constexpr float kCameraMoveSpin = 0.5f;

// What the spin step saw of the camera last time, for the whole program.
struct CameraMoveSpin {
    bool seen = false;
    float right = 0.0f;
    float up = 0.0f;
};
CameraMoveSpin g_CameraMoveSpin;

// A zero vector comes back as zero, so callers get no usable direction when, for example, a cross
// product of parallel vectors is passed in.
Ogre::Vector3 Normalised(Ogre::Vector3 v) {
    if (v.length() > 0.0f) v.normalise();
    return v;
}

const Ogre::AxisAlignedBox kUnitBox(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
const Ogre::AxisAlignedBox kInfiniteBox(Ogre::AxisAlignedBox::EXTENT_INFINITE);

}  // namespace

// Dividing by kRandomMax + 1 keeps the starting angle below 100 as long as the random number does
// not exceed kRandomMax. Update reads the angle as radians.
CSun::CSun()
    : m_fRotationAngle(100.0f * static_cast<float>(platform::Random15()) /
                       static_cast<float>(platform::kRandomMax + 1)) {}

CSun::~CSun() {
    delete m_pLensFlares;
    m_pLensFlares = nullptr;
    if (m_pTestEntity && m_pSceneManager) {
        // Held locally so that the mesh outlives its entity and can still be taken out of the mesh
        // manager afterwards.
        const Ogre::MeshPtr mesh = m_pTestEntity->getMesh();
        m_pSceneManager->destroyEntity(m_pTestEntity);
        m_pTestEntity = nullptr;
        if (mesh) Ogre::MeshManager::getSingleton().remove(mesh);
    }
    if (m_pDepthQuery || m_pAllQuery) {
        Ogre::Root* root = Ogre::Root::getSingletonPtr();
        // The queries have to go back to the render system that made them, so they are released
        // only while the OGRE root still exists.
        if (Ogre::RenderSystem* renderSystem = root ? root->getRenderSystem() : nullptr) {
            if (m_pDepthQuery) renderSystem->destroyHardwareOcclusionQuery(m_pDepthQuery);
            if (m_pAllQuery) renderSystem->destroyHardwareOcclusionQuery(m_pAllQuery);
        }
    }
    // Only the light and the node made for it in Init are destroyed; the billboard's entity and
    // node were found in the scene and stay with it.
    if (m_pSceneManager && m_pLight) {
        m_pSceneManager->destroyLight(m_pLight);
        if (m_pLightNode) m_pSceneManager->destroySceneNode(m_pLightNode);
    }
}

// Forgets the camera directions seen last, so the next Update only records new ones and adds no
// spin from a jump between two unrelated views.
void CSun::ResetCameraMoveSpin() { g_CameraMoveSpin = CameraMoveSpin(); }

void CSun::Init(Ogre::SceneManager* sceneManager, TuningControl* tuning) {
    SetTuningControl(tuning);
    m_pSceneManager = sceneManager;
    // Without the billboard entity nothing below is created: the node stays unset, and Update,
    // TestVisibility and UpdateRays return early.
    if (!sceneManager || !sceneManager->hasEntity(kEntityName)) return;

    m_pEntity = sceneManager->getEntity(kEntityName);
    m_pNode = m_pEntity->getParentSceneNode();

    // OGRE 1.12 takes a light's direction from its node: the light gets a
    // node of its own at the centre, turned to shine from the Sun.
    m_pLight = sceneManager->createLight(kLightName);
    m_pLight->setType(Ogre::Light::LT_DIRECTIONAL);
    m_pLightNode = sceneManager->getRootSceneNode()->createChildSceneNode();
    m_pLightNode->attachObject(m_pLight);

    // The billboard takes the Sun's material with the scene's picture, drawn
    // additively over everything behind it.
    if (m_pEntity->getNumSubEntities() > 0) {
        CloneMaterialProperties(m_pEntity->getSubEntity(0)->getMaterialName(), kMaterialName);
        if (Ogre::MaterialManager::getSingleton().getByName(kMaterialName, Ogre::RGN_AUTODETECT))
            m_pEntity->setMaterialName(kMaterialName, Ogre::RGN_AUTODETECT);
        if (Ogre::Pass* pass = FirstPass(m_pEntity->getSubEntity(0)->getMaterial())) {
            pass->setSceneBlending(Ogre::SBT_ADD);
            // Replaces the factors that SBT_ADD has just set: the picture is weighted by its alpha
            // before it is added, so its transparent parts leave the background unchanged.
            pass->setSceneBlending(Ogre::SBF_SOURCE_ALPHA, Ogre::SBF_ONE);
            pass->setDepthCheckEnabled(false);
            pass->setDepthWriteEnabled(false);
        }
    }
    m_pEntity->setRenderQueueGroupAndPriority(kRenderQueue, kRenderPriority);

    CreateTestEntity();
    // The measurement runs when the rays' render queue starts: the queue must
    // be there every frame, even when no ray is in view.
    sceneManager->getRenderQueue()->getQueueGroup(kRaysRenderQueue);

    m_pLensFlares = new CLensFlaresSystem(sceneManager);
    // The index gives both the picture and the flare's second argument: 0 yields Flare00.jpg with
    // 0.0, and the last one, 16, yields Flare16.jpg with 1.6.
    for (int i = 0; i < kFlareCount; ++i)
        m_pLensFlares->AddFlare(FormatString("Flare%02i.jpg", i), static_cast<float>(i) * 0.1f);
    m_pLensFlares->LinkParameters("Sun.LensFlares.", tuning);

    // The rays come before the parameter links, because the scale handler averages the positions
    // of the ray nodes to find the disc's radius.
    m_Rays.Init(sceneManager, tuning);
    LinkParameters();

    if (m_pNode) {
        m_pLensFlares->SetEnabled(true);
        m_pNode->setVisible(true, true);
        m_bActive = true;
    }
    // Gives the node and the light a valid position at once, without waiting for the first Update.
    PlaceAtSubSolarPoint();
}

void CSun::CreateTestEntity() {
    // Has to agree with the 20 x 5 = 100 points that TestPoints returns; FillTestPoints writes no
    // more than the smaller of the two counts.
    const int count = m_nTestDirections * m_nTestPointsPerDirection;
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(UniqueName("SunTestEntity"), Ogre::RGN_DEFAULT);
    Ogre::SubMesh* sub = mesh->createSubMesh();
    sub->useSharedVertices = false;
    sub->vertexData = new Ogre::VertexData();
    sub->vertexData->vertexStart = 0;
    sub->vertexData->vertexCount = static_cast<size_t>(count);
    sub->vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    // The points are rewritten as a whole each time, so a write-only buffer that may be discarded
    // spares the device from waiting for the old contents.
    Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
        sizeof(float) * 3, static_cast<size_t>(count), Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE);
    sub->vertexData->vertexBufferBinding->setBinding(0, buffer);
    // No indices: the point list is drawn straight from the vertices in their order.
    sub->indexData->indexCount = 0;
    sub->operationType = Ogre::RenderOperation::OT_POINT_LIST;
    sub->setMaterialName("Simple");
    mesh->_setBounds(kUnitBox, true);
    mesh->_setBoundingSphereRadius(100000.0f);
    mesh->load();
    m_pTestEntity = m_pSceneManager->createEntity(UniqueName("LensFlares"), mesh->getName(), Ogre::RGN_DEFAULT);
    // Defined points until the first frame lays them out.
    FillTestPoints(Ogre::Vector3::ZERO, Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_Z);
}

void CSun::LinkParameters() {
    GetParameter("Sun.ScaleFactor", 20.0f);
    GetParameter("Sun.RaysRotationSpeed", 1.0f);
    GetParameter("Sun.Rotation.SpeedOnCameraMove", 3.0f);
    GetParameter("Sun.Rotation.Noise.NoiseFreq", 1.1f);
    GetParameter("Sun.Rotation.Noise.NoiseScale", 0.2f);
    GetParameter("Sun.Rotation.Noise.NoiseStr", 0.2f);
    GetParameter("Sun.Rotation.Noise.Speed", 0.2f);

    // With a mean ray distance of 2 and a scale of 20 the disc's radius becomes 40. With no rays
    // it is 0, and the test points then all fall on the centre.
    AddParameterLink("Sun.ScaleFactor", [this](float value) {
        // The rays stand on the rim of the disc: their mean distance from the
        // centre, scaled as the billboard is, is the disc's radius.
        float sum = 0.0f;
        for (const auto& ray : m_Rays.m_Rays)
            if (Ogre::SceneNode* node = ray->GetNode()) sum += node->getPosition().length();
        const std::size_t rays = m_Rays.m_Rays.size();
        m_fDiscRadius = rays > 0 ? sum / static_cast<float>(rays) * value : 0.0f;
        // The billboard lies in its XZ plane, so the scale leaves Y, the axis towards the camera,
        // at 1.
        if (m_pNode) m_pNode->setScale(value, 1.0f, value);
        // The billboard stands far beyond the camera's far clip distance,
        // where its programs draw it on the far plane: bounds of any size
        // there would have it culled, so it has none.
        if (m_pEntity && m_pEntity->getMesh()) m_pEntity->getMesh()->_setBounds(kInfiniteBox, false);
    });
    AddParameterLink("Sun.Rotation.SpeedOnCameraMove", [this](float value) { m_fCameraMoveRotationSpeed = value; });
    AddParameterLink("Sun.Rotation.Noise.NoiseFreq", "Sun.Rotation.Noise.NoiseScale", "Sun.Rotation.Noise.NoiseStr",
                     "Sun.Rotation.Noise.Speed", [this](float freq, float scale, float strength, float speed) {
                         m_fNoiseFreq = freq;
                         m_fNoiseScale = scale;
                         m_fNoiseStrength = strength;
                         m_fNoiseRotationSpeed = speed;
                     });
}

// A given camera manager has the last word: if it has no current camera the result is null, and
// the viewport is not tried. The viewport's camera serves only when no manager is passed.
Ogre::Camera* CSun::CurrentCamera(CEarthCameraManager* cameras) const {
    if (cameras) {
        CEarthCamera* camera = cameras->GetCurrentCamera();
        return camera ? camera->GetCamera() : nullptr;
    }
    Ogre::Viewport* viewport = m_pSceneManager ? m_pSceneManager->getCurrentViewport() : nullptr;
    return viewport ? viewport->getCamera() : nullptr;
}

void CSun::Update(float timeScale, CEarthCameraManager* cameras) {
    // Comes before the early returns, so the rays learn the time scale even while the Sun is
    // inactive or has no camera.
    m_Rays.SetTimeScale(timeScale);
    Ogre::Camera* camera = CurrentCamera(cameras);
    if (!m_bActive || !m_pNode) return;
    // Placed before the camera check, so the light keeps following the subsolar point when there
    // is no camera to turn the billboard to.
    PlaceAtSubSolarPoint();
    if (!camera) return;

    const Ogre::Vector3 eye = camera->getDerivedPosition();
    const Ogre::Vector3 towards = Normalised(m_SunPosition - eye);
    const Ogre::Vector3 up = camera->getDerivedUp();
    // Right and across are both perpendicular to the line of sight and to each other. As (-right)
    // x (-towards) = across, the three axes passed below form a right-handed set, which the
    // quaternion needs to be a pure rotation.
    const Ogre::Vector3 right = Normalised(towards.crossProduct(up));
    const Ogre::Vector3 across = Normalised(right.crossProduct(towards));
    // The billboard lies in its local XZ plane; its Y axis points from the
    // Sun to the camera.
    m_pNode->setOrientation(Ogre::Quaternion(-right, -towards, across));

    const FrameClock* clock = GetFrameClock();
    // Advances with the scaled frame time and stands still without a clock. UpdateRays passes the
    // same time on to the rays.
    m_fNoiseTime += (clock ? clock->GetFrameDelta() : 0.0f) * timeScale;
    const float noise = PerlinNoise(m_fNoiseScale * m_SunPosition.y, m_fNoiseScale * m_SunPosition.z,
                                    m_fNoiseFreq * m_fNoiseTime);
    m_fRotationAngle += noise * m_fNoiseStrength * m_fNoiseRotationSpeed;

    // How far the camera's right and up axes lean towards the Sun. They change when the camera
    // turns or moves, and their change since the last call drives the spin.
    const float dR = camera->getDerivedRight().dotProduct(towards);
    const float dU = up.dotProduct(towards);
    // The first call has nothing to compare with and only records. Later, if dR goes from 0.10 to
    // 0.14 with dU unchanged and the speed is 3, the angle grows by 0.04 * 0.5 * 3 = 0.06 radians.
    if (g_CameraMoveSpin.seen)
        m_fRotationAngle += ((dU - g_CameraMoveSpin.up) + (dR - g_CameraMoveSpin.right)) * kCameraMoveSpin *
                            m_fCameraMoveRotationSpeed;
    g_CameraMoveSpin = {true, dR, dU};

    // The orientation was set afresh above, so the whole accumulated angle is applied here, not
    // just this call's step. Local Y points to the camera, so the disc turns within its own plane.
    m_pNode->rotate(Ogre::Vector3::UNIT_Y, Ogre::Radian(m_fRotationAngle), Ogre::Node::TS_LOCAL);

    if (m_bLowQuality) return;
    const Ogre::Frustum* frustum = camera->getCullingFrustum() ? camera->getCullingFrustum() : camera;
    const float projected = kProjectedDistance * frustum->getFarClipDistance();
    const float distance = (m_SunPosition - eye).length();
    const Ogre::Vector3 centre = eye + towards * projected;
    // Shrinks the radius in step with the distance, so the projected disc covers the same angle as
    // the real one. With a far clip of 1000 the disc lies at 900; a radius of 500 at distance
    // 90000 becomes 500 * 900 / 90000 = 5.
    const float scale = distance > 0.0f ? m_fDiscRadius * projected / distance : 0.0f;
    FillTestPoints(centre, across * scale, towards);
    if (m_bLensFlaresOn && m_pLensFlares) m_pLensFlares->m_SunPosition = centre;
}

// Spreads the points over 20 spokes, 18 degrees apart, with five on each. For a radius of 10 they
// lie 2, 4, 6, 8 and 10 from the centre; the centre itself gets none. The axis has to be of unit
// length for the turn to keep the radius.
std::vector<Ogre::Vector3> CSun::TestPoints(const Ogre::Vector3& centre, const Ogre::Vector3& radius,
                                            const Ogre::Vector3& axis) {
    constexpr int kDirections = 20, kPointsPerDirection = 5;
    std::vector<Ogre::Vector3> points;
    points.reserve(kDirections * kPointsPerDirection);
    for (int d = 0; d < kDirections; ++d) {
        const Ogre::Quaternion turn(Ogre::Degree(-static_cast<float>(d) * 360.0f / kDirections), axis);
        const Ogre::Vector3 rim = turn * radius;
        for (int k = 1; k <= kPointsPerDirection; ++k)
            points.push_back(centre + rim * (static_cast<float>(k) / kPointsPerDirection));
    }
    return points;
}

void CSun::FillTestPoints(const Ogre::Vector3& centre, const Ogre::Vector3& radius, const Ogre::Vector3& axis) {
    if (!m_pTestEntity) return;
    Ogre::SubMesh* sub = m_pTestEntity->getMesh()->getSubMesh(0);
    const Ogre::HardwareVertexBufferSharedPtr& buffer = sub->vertexData->vertexBufferBinding->getBuffer(0);
    const std::vector<Ogre::Vector3> points = TestPoints(centre, radius, Normalised(axis));
    const std::size_t count = std::min(points.size(), buffer->getNumVertices());
    // Discarding gives up the old contents, so every vertex to be drawn has to be written again
    // before the unlock.
    auto* out = static_cast<float*>(buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    for (std::size_t i = 0; i < count; ++i) {
        out[i * 3 + 0] = points[i].x;
        out[i * 3 + 1] = points[i].y;
        out[i * 3 + 2] = points[i].z;
    }
    buffer->unlock();
}

// Returns the share of the test points that passed the depth test, from 0 to 1, and issues the
// queries for the next call. The result is thus one measurement behind, and the first call gives
// 0. It draws what FillTestPoints last wrote; centre and radius serve only the view check.
float CSun::TestVisibility(const Ogre::Vector3& centre, float radius) {
    if (!m_bActive || !m_pSceneManager || !m_pTestEntity) return 0.0f;
    Ogre::Viewport* viewport = m_pSceneManager->getCurrentViewport();
    Ogre::Camera* camera = viewport ? viewport->getCamera() : nullptr;
    if (!camera) return 0.0f;
    // A disc outside the view counts as hidden, and no new queries are issued for it.
    if (!camera->isVisible(Ogre::Sphere(centre, radius))) return 0.0f;
    Ogre::RenderSystem* renderSystem = Ogre::Root::getSingleton().getRenderSystem();
    if (!renderSystem) return 0.0f;

    // Created on first use, when a render system is known to exist, then kept for later calls and
    // released in the destructor.
    if (!m_pDepthQuery) m_pDepthQuery = renderSystem->createHardwareOcclusionQuery();
    if (!m_pAllQuery) m_pAllQuery = renderSystem->createHardwareOcclusionQuery();

    // Last frame's counts, waited for: they were issued a frame ago, so the
    // device has all but finished them, and a count taken as zero while it
    // runs would put the Sun out whenever the device is slow.
    float result = 0.0f;
    if (m_bQueriesIssued) {
        unsigned int depthCount = 0;
        m_pDepthQuery->pullOcclusionQuery(&depthCount);
        if (depthCount != 0) {
            unsigned int allCount = 0;
            m_pAllQuery->pullOcclusionQuery(&allCount);
            // The same points are counted with and without the depth test, so their size on screen
            // cancels out: 240 of 400 samples give 0.6. The check for zero keeps the division
            // defined when nothing was drawn.
            if (allCount != 0) result = static_cast<float>(depthCount) / static_cast<float>(allCount);
        }
    }

    Ogre::SubEntity* points = m_pTestEntity->getSubEntity(0);
    Ogre::Pass* pass = FirstPass(points->getMaterial());
    if (pass) {
        const Ogre::Affine3& view = camera->getViewMatrix();
        const Ogre::Matrix4& projection = camera->getProjectionMatrix();
        // Both draws share one pass, so the depth check is switched between them. It is off for
        // the total and on for the part not hidden by what is already in the depth buffer, which
        // is why nearer objects have to be drawn first.
        pass->setDepthCheckEnabled(false);
        m_pAllQuery->beginOcclusionQuery();
        m_pSceneManager->manualRender(points, pass, viewport, view, projection, false, false, false);
        m_pAllQuery->endOcclusionQuery();
        pass->setDepthCheckEnabled(true);
        m_pDepthQuery->beginOcclusionQuery();
        m_pSceneManager->manualRender(points, pass, viewport, view, projection, false, false, false);
        m_pDepthQuery->endOcclusionQuery();
        m_bQueriesIssued = true;
        // The manual renders leave a camera of their own, gone by now, in the
        // shader constant source; the rest of the frame needs the real one.
        const_cast<Ogre::AutoParamDataSource*>(m_pSceneManager->_getAutoParamDataSource())
            ->setCurrentCamera(camera, m_pSceneManager->getCameraRelativeRendering());
    }
    return std::min(1.0f, result);
}

void CSun::UpdateRays(CEarthCameraManager* cameras, const Ogre::Sphere& occluder) {
    // Stored before the early returns, so the latest occluder is kept even when no rays are
    // updated.
    m_Occluder = occluder;
    if (m_bLowQuality || !m_bActive || !m_pNode) return;
    Ogre::Camera* camera = CurrentCamera(cameras);
    if (!camera) return;

    const Ogre::Vector3 eye = camera->getDerivedPosition();
    const Ogre::Vector3 towards = Normalised(m_SunPosition - eye);
    const Ogre::Frustum* frustum = camera->getCullingFrustum() ? camera->getCullingFrustum() : camera;
    const float projected = kProjectedDistance * frustum->getFarClipDistance();
    const float distance = (m_SunPosition - eye).length();
    const Ogre::Vector3 centre = eye + towards * projected;
    // The same projection as in Update, so this centre and radius describe the disc on which the
    // test points were laid out.
    const float radius = distance > 0.0f ? m_fDiscRadius * projected / distance : 0.0f;

    m_Visibility[-1] = std::clamp(TestVisibility(centre, radius), 0.0f, 1.0f);
    m_Rays.UpdateOcclusion(centre, radius, occluder, -1);
    // Taken after the new measurement is stored and before the rays' result replaces it, so the
    // rays receive both this entry and the clamped sum of all entries.
    const float total = GetVisibility();
    m_Visibility[-1] = m_Rays.Update(cameras, centre, radius, m_Visibility[-1], total, m_fNoiseTime);
}

void CSun::SetHighQuality(bool high) {
    if (!high) {
        m_Visibility.clear();
        // Tests the old quality flag, so it has to come before the assignment below. The flares
        // get one last update with 0 on the change to low quality, not on repeated calls.
        if (!m_bLowQuality && m_bLensFlaresOn && m_pLensFlares) m_pLensFlares->Update(0.0f);
    }
    m_bLowQuality = !high;
    if (m_pLensFlares) m_pLensFlares->SetEnabled(high && m_bLensFlaresOn);
    m_Rays.SetRaysVisible(high);
}

void CSun::SetLensFlaresOn(bool on) {
    m_bLensFlaresOn = on;
    if (m_pLensFlares) m_pLensFlares->SetEnabled(on);
}

void CSun::SetLensFlaresBrightness(float factor) {
    if (m_pLensFlares) m_pLensFlares->m_fBrightnessFactor = LensFlaresBrightness(factor);
}

void CSun::PlaceAtSubSolarPoint() {
    float latitude = 0.0f, longitude = 0.0f;
    GetSubSolarPoint(latitude, longitude, 0.0);
    LatLongToPosition(m_SunPosition, latitude, kDistance, longitude);
    if (m_pNode) m_pNode->setPosition(m_SunPosition);
    if (m_pLightNode) {
        // GetDirection reads the node's position, so the node has to be moved first or the light
        // would lag behind the Sun.
        const Ogre::Vector3 towardsCentre = m_pNode ? -GetDirection() : Ogre::Vector3::NEGATIVE_UNIT_Y;
        m_pLightNode->setDirection(towardsCentre, Ogre::Node::TS_WORLD);
    }
}

// Adds up all entries and limits the sum, so 0.6 and 0.7 give 1. An empty map, as low quality
// leaves it, gives 0.
float CSun::GetVisibility() const {
    float sum = 0.0f;
    for (const auto& [key, value] : m_Visibility) sum += value;
    return std::clamp(sum, 0.0f, 1.0f);
}

// The unit vector from the globe's centre to the Sun, read from the node and thus as recent as the
// last placement. Without a node it is the Y axis.
Ogre::Vector3 CSun::GetDirection() const {
    if (!m_pNode) return Ogre::Vector3::UNIT_Y;
    Ogre::Vector3 direction = m_pNode->getPosition();
    if (direction.length() > 0.0f) direction.normalise();
    return direction;
}
