/*
 * Keeps a globe-wide field of particle clouds in step with a cloudiness grid and draws it as one
 * mesh. RequestWeather arms a shared record, and Update polls it each frame until a transfer has
 * changed its status; ReadFeed then fills m_Grid. The first accepted feed builds the sites and
 * their clouds at once through GenerateClouds, and later ones go through UpdateClouds, which only
 * queues the differences. ProcessQueues turns the queues into batches, drives their alphas from
 * the shared m_fFade and rebuilds the mesh. Queues and batches name clouds by site index and id,
 * so they are valid only for the present m_Sites.
 */
#include "Project/atmosphere/GeneratedClouds.h"

#include "Engine/FrameClock.h"
#include "Engine/GlobeGeometry.h"
#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/util.h"
#include "Project/atmosphere/LightingEffect.h"
#include "Project/atmosphere/ShaderConstants.h"
#include "Project/atmosphere/Weather.h"
#include "Project/materials/LinearFog.h"
#include "desktop/Text.h"
#include "platform/Clock.h"
#include "platform/Random.h"

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

const char* const kGroup = "Clouds";
const char* const kTemplate = "GeneratedClouds";
constexpr float kPi = 3.14159265358979f;
constexpr float kRandomMax = static_cast<float>(platform::kRandomMax);

// Shared by every instance and not tied to a position in a vector, so a queued reference still
// finds its cloud after neighbours have been erased.
std::int32_t g_NextCloudId = 0;

// The project's generator as a standard random engine, for std::shuffle.
struct Random15Engine {
    using result_type = std::uint32_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return platform::kRandomMax; }
    // The engine holds no state of its own. A fresh temporary therefore continues the project's
    // random sequence instead of repeating one.
    result_type operator()() { return static_cast<result_type>(platform::Random15()); }
};

float UniformDraw() { return static_cast<float>(platform::Random15()) / kRandomMax; }

// Each call makes a separate copy under a unique name, so the plain and the lit material can
// differ. Returns a null pointer when cloning fails, which is why users of the two materials test
// them first.
Ogre::MaterialPtr CloneTemplate() {
    const std::string name = UniqueName(kTemplate);
    if (!CloneMaterial(kTemplate, name, kGroup)) return {};
    return Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
}

}  // namespace

float GaussianRandom(int draw1, int draw2) {
    // Squeezes the draw into 0.0001 .. 0.9999, because log(0) would be infinite. A draw of 0 gives
    // sqrt(-2 * ln 0.0001), about 4.29, which bounds the size of the result.
    const float u1 = static_cast<float>(draw1) / kRandomMax * 0.9998f + 0.0001f;
    const float u2 = static_cast<float>(draw2) / kRandomMax;
    return std::sqrt(-2.0f * std::log(u1)) * std::cos(2.0f * kPi * u2);
}

float GaussianRandom() {
    // Two statements fix which draw comes first. As arguments of one call their order would be
    // unspecified, and the same random sequence could give different fields.
    const int draw1 = platform::Random15();
    const int draw2 = platform::Random15();
    return GaussianRandom(draw1, draw2);
}

CloudMeshData BuildCloudMeshData(const std::vector<CloudSite>& sites, float atlasCell) {
    CloudMeshData data;
    std::size_t count = 0;
    for (const CloudSite& site : sites)
        for (const GeneratedCloud& cloud : site.clouds) count += cloud.particles.size();
    // Both arrays get their full size first, since the loops below write through raw pointers. One
    // particle takes 4 * 12 = 48 floats and 6 indices.
    data.vertices.resize(count * 4 * CloudMeshData::kFloatsPerVertex);
    data.indices.resize(count * 6);
    float* vertex = data.vertices.data();
    std::uint32_t* index = data.indices.data();
    std::uint32_t base = 0;
    for (const CloudSite& site : sites)
        for (const GeneratedCloud& cloud : site.clouds)
            for (const CloudParticle& p : cloud.particles) {
                const float halfW = p.width / 2.0f;
                const float halfH = p.height / 2.0f;
                // Atlas corner and quad corner, going round the quad. A particle of width 1 gets x
                // offsets of -0.5 and 0.5; the offsets stay apart from the centre because the
                // vertex program opens the quad.
                const float corners[4][4] = {
                    {p.u, p.v, -halfW, -halfH},
                    {p.u + atlasCell, p.v, halfW, -halfH},
                    {p.u + atlasCell, p.v + atlasCell, halfW, halfH},
                    {p.u, p.v + atlasCell, -halfW, halfH},
                };
                for (const auto& corner : corners) {
                    // This order is a contract with the vertex declaration in BuildMesh, which
                    // reads the twelve floats as three groups of four. Change both together.
                    const float values[CloudMeshData::kFloatsPerVertex] = {
                        p.x,       p.y,       p.z,    p.alpha,  corner[0], corner[1],
                        corner[2], corner[3], p.spin, p.width,  p.height,  p.reserved};
                    std::memcpy(vertex, values, sizeof(values));
                    vertex += CloudMeshData::kFloatsPerVertex;
                }
                // Two triangles that share the diagonal from corner 0 to corner 2. The second
                // particle starts at base 4 and gives 4, 5, 6, 4, 6, 7.
                const std::uint32_t quad[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
                std::memcpy(index, quad, sizeof(quad));
                index += 6;
                data.bounds.merge(Ogre::Vector3(p.x, p.y, p.z));
                base += 4;
            }
    return data;
}

CGeneratedClouds::CGeneratedClouds(Ogre::SceneManager* sceneManager, CLightingEffect* lighting)
    : CClouds(sceneManager, lighting) {
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    // The group has to exist before the clones below and the meshes of BuildMesh are placed in it.
    if (!groups.resourceGroupExists(kGroup)) groups.createResourceGroup(kGroup, true);
    m_PlainMaterial = CloneTemplate();
    m_LitMaterial = CloneTemplate();
    // Only the lit copy is registered with the lighting, which is the one difference made here
    // between the two. The destructor has to undo it.
    if (m_pLighting && m_LitMaterial) m_pLighting->AddMaterial(m_LitMaterial);
    if (m_pSceneManager) m_pNode = m_pSceneManager->getRootSceneNode()->createChildSceneNode();
}

// Tears down from user to used: the lighting lets go of the material, the entity and mesh go
// before the node and the materials they refer to, and the resource group goes last.
CGeneratedClouds::~CGeneratedClouds() {
    if (m_pLighting && m_LitMaterial) m_pLighting->RemoveMaterial(m_LitMaterial);
    DestroyMesh();
    if (m_pNode) {
        if (Ogre::SceneNode* parent = m_pNode->getParentSceneNode()) parent->removeChild(m_pNode);
        m_pSceneManager->destroySceneNode(m_pNode);
        m_pNode = nullptr;
    }
    auto& materials = Ogre::MaterialManager::getSingleton();
    for (Ogre::MaterialPtr* material : {&m_LitMaterial, &m_PlainMaterial})
        if (*material) {
            (*material)->unload();
            materials.remove(*material);
            material->reset();
        }
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    if (groups.resourceGroupExists(kGroup)) groups.destroyResourceGroup(kGroup);
    if (m_pRequest) {
        // The text buffer comes from malloc in RequestWeather, so it needs free, while the record
        // itself was made with new.
        std::free(m_pRequest->data);
        delete m_pRequest;
        m_pRequest = nullptr;
    }
}

void CGeneratedClouds::ResetCloudIds() { g_NextCloudId = 0; }

// Reads the tuning values into members or straight into shader constants, and links the ones that
// need a handler. Constants go to both materials, so that switching between plain and lit keeps
// the same look. Without tuning the member defaults stand, and the weather is still requested.
void CGeneratedClouds::Init(TuningControl* tuning) {
    CClouds::Init(tuning);
    if (tuning) {
        GetParameter("Clouds.ScaleLimit.Min", 1.0f);
        AddParameterLink("Clouds.ScaleLimit.Min", "Clouds.ScaleLimit.Max",
                         [this](float minimum, float maximum) { SetScaleLimits(minimum, maximum); });

        const Ogre::Vector4 size(GetParameter("Clouds.Particles.SizeX", 700.0f),
                                 GetParameter("Clouds.Particles.SizeY", 700.0f), 0.0f, 0.0f);
        ForEachMaterial([&](const Ogre::MaterialPtr& m) { SetMaterialShaderVector4(m, "particleSize", size); });

        m_fAtlasCell = GetParameter("Clouds.TCRange", 1.0f / 3.0f);
        ForEachMaterial([&](const Ogre::MaterialPtr& m) { SetMaterialShaderFloat(m, "tcRange", m_fAtlasCell); });

        m_fParticleAlpha = GetParameter("Clouds.Particles.Alpha", 0.05f);
        ForEachMaterial([&](const Ogre::MaterialPtr& m) {
            // The shader sees the product of tuned alpha and zoom fade. SetZoom writes the same
            // product, so both places must agree.
            SetMaterialShaderFloat(m, "particleAlpha", m_fParticleAlpha * m_fZoomFade);
        });

        // A distance from the globe's centre, not a height above ground: AddCloud uses it as the
        // mean radius of the clouds.
        m_fCloudRadius = GetParameter("Clouds.Altitude", 700.0f) + GetParameter("EarthRadius", 0.0f);
        m_fCloudAltVariation = GetParameter("Clouds.CloudAltVariation", 150.0f);
        m_fParticleAltVariation = GetParameter("Clouds.PartAltVariation", 0.0f);
        m_fDisplacementX = GetParameter("Clouds.Particles.DisplX", 2.0f);
        m_fDisplacementY = GetParameter("Clouds.Particles.DisplY", 2.0f);
        // The clamp bounds what AddCloud reserves and fills for a single cloud.
        m_nParticlesPerCloud = static_cast<int>(std::clamp(GetParameter("Clouds.ParticlesPerCloud", 20.0f), 0.0f, 1000.0f));

        const float rotationSpeed = GetParameter("Clouds.Particles.RotationSpeed", 0.03f);
        ForEachMaterial([&](const Ogre::MaterialPtr& m) { SetMaterialShaderFloat(m, "rotationSpeed", rotationSpeed); });

        AddParameterLink("Clouds.Modifier.Frequency", "Clouds.Modifier.Strength.x", "Clouds.Modifier.Strength.y",
                         "Clouds.Modifier.Strength.z",
                         [this](float frequency, float x, float y, float z) { SetNoiseModifier(frequency, x, y, z); });

        GetParameter("Atmosphere.CloudsHeightFactor", 1.0f);
        AddParameterLink("EarthRadius", "Atmosphere.CloudsHeightFactor",
                         [this](float radius, float factor) { SetHeightParameters(radius, factor); });
        AddParameterLink("Clouds.Color.r", "Clouds.Color.g", "Clouds.Color.b",
                         [this](float r, float g, float b) { SetTintColor(r, g, b); });
    }
    RequestWeather();
}

void CGeneratedClouds::SetScaleLimits(float minimum, float maximum) {
    // The camera scale that gave the present fade, kept across the change.
    const float scale = (m_fScaleLimitMax - m_fScaleLimitMin) * m_fZoomFade + m_fScaleLimitMin;
    m_fScaleLimitMin = minimum;
    m_fScaleLimitMax = maximum;
    SetZoom(scale);
}

void CGeneratedClouds::SetZoom(float cameraScale) {
    // The span may be negative, which turns the ramp round. With the default limits, minimum 1 and
    // maximum 0, a scale of 0 gives (0 - 1) / -1 = 1 and a scale of 1 gives 0.
    const float span = m_fScaleLimitMax - m_fScaleLimitMin;
    // Equal limits make a step at the limit instead of a division by zero.
    const float fade = span != 0.0f ? (cameraScale - m_fScaleLimitMin) / span
                                    : (cameraScale >= m_fScaleLimitMin ? 1.0f : 0.0f);
    // NaN is tested first because clamp would let it through, and it would then reach the shader
    // and stay in m_fZoomFade for the next SetScaleLimits.
    m_fZoomFade = std::isnan(fade) ? 0.0f : std::clamp(fade, 0.0f, 1.0f);
    ForEachMaterial([&](const Ogre::MaterialPtr& m) {
        SetMaterialShaderFloat(m, "particleAlpha", m_fParticleAlpha * m_fZoomFade);
    });
}

void CGeneratedClouds::SetNoiseModifier(float frequency, float x, float y, float z) {
    // One tuned frequency serves all three axes, while the strengths may differ per axis.
    m_NoiseRotation.m_Speed = Ogre::Vector3(frequency, frequency, frequency);
    m_NoiseRotation.m_Frequency = Ogre::Vector3::ZERO;
    m_NoiseRotation.SetAmplitude(x, y, z);
}

void CGeneratedClouds::SetHeightParameters(float earthRadius, float heightFactor) {
    ForEachMaterial([&](const Ogre::MaterialPtr& material) {
        Ogre::Pass* pass = FirstPass(material);
        // The parameters are asked for only once the pass is known to have a vertex program; a
        // material without one is passed over.
        if (pass && pass->hasVertexProgram())
            SetIfDeclared(pass->getVertexProgramParameters(), "heightParameters",
                          Ogre::Vector4(earthRadius, heightFactor, 0.0f, 0.0f));
    });
}

void CGeneratedClouds::SetTintColor(float r, float g, float b) {
    ForEachMaterial([&](const Ogre::MaterialPtr& material) {
        Ogre::Pass* pass = FirstPass(material);
        if (pass && pass->hasFragmentProgram())
            SetIfDeclared(pass->getFragmentProgramParameters(), "tintColor", Ogre::ColourValue(r, g, b, 1.0f));
    });
}

void CGeneratedClouds::SetVisible(bool visible) {
    if (m_pMeshEntity) m_pMeshEntity->setVisible(visible);
}

void CGeneratedClouds::SetLitMaterial(bool lit) {
    // Stored before the early return, so a choice made while there is no mesh is applied by the
    // next BuildMesh.
    m_bLit = lit;
    if (!m_pMeshEntity || m_pMeshEntity->getNumSubEntities() == 0) return;
    const Ogre::MaterialPtr& material = lit ? m_LitMaterial : m_PlainMaterial;
    if (material) m_pMeshEntity->getSubEntity(0)->setMaterial(material);
}

void CGeneratedClouds::SetFogParameters(float start, float end, const Ogre::ColourValue& colour) {
    ForEachMaterial(
        [&](const Ogre::MaterialPtr& material) { ApplyLinearFog(FirstPass(material), colour, start, end); });
}

float CGeneratedClouds::SampleCloudiness(float latitude, float longitude) const {
    // The leading :: picks the free function. Without it the name would resolve to this member,
    // which takes only two arguments.
    return ::SampleCloudiness(m_Grid, latitude, longitude);
}

// Appends one cloud to a site; a site index out of range is ignored before an id is used up. The
// new cloud is at the back of the site's list, which ProcessQueues relies on to learn its id.
void CGeneratedClouds::AddCloud(float latitude, float longitude, std::size_t site, float alpha) {
    if (site >= m_Sites.size()) return;
    CloudSite& target = m_Sites[site];
    // Maps cloudiness 0 .. 1 to 0.3 .. 1. With 20 particles per cloud that makes 6 particles at
    // cloudiness 0 and 20 at 1. The same factor narrows the spread below, so thin clouds are also
    // smaller.
    const float density = target.cloudiness * 0.7f + 0.3f;
    const int count = std::max(0, static_cast<int>(density * static_cast<float>(m_nParticlesPerCloud)));
    GeneratedCloud cloud;
    cloud.id = g_NextCloudId++;
    // Drawn once per cloud, so its particles share one base altitude and the puff stays together.
    const float radius = GaussianRandom() * m_fCloudAltVariation + m_fCloudRadius;
    // The atlas's cells in each direction; at least one whatever the tuning says.
    const float cells = m_fAtlasCell > 0.0f ? std::min(1.0f / m_fAtlasCell, 64.0f) : 1.0f;
    // The default cell of 1/3 gives 3 cells, so u and v below are each 0, 1/3 or 2/3. The cap of
    // 64 above keeps the conversion to int in range for tiny cells.
    const int m = std::max(1, static_cast<int>(cells));
    cloud.particles.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        CloudParticle p;
        const float pLatitude = latitude + GaussianRandom() * m_fDisplacementY * density;
        // Never a division by zero right at a pole.
        float cosine = std::cos(pLatitude * kPi / 180.0f);
        if (std::fabs(cosine) < 1e-6f) cosine = std::copysign(1e-6f, cosine);
        // Meridians draw together towards the poles, so the spread in degrees grows by 1 / cosine
        // to keep its width on the ground. At latitude 60 the cosine is 0.5 and the spread in
        // longitude doubles.
        const float pLongitude = longitude + GaussianRandom() * m_fDisplacementX * density / cosine;
        const float v = m_fParticleAltVariation;
        // Uniform between radius - v and radius + v. With a variation of 0 the particles all lie
        // at the cloud's own radius.
        const float pRadius = radius - v + 2.0f * v * UniformDraw();
        Ogre::Vector3 position;
        // The radius stands between latitude and longitude here. All three are floats, so a
        // swapped order would still compile.
        LatLongToPosition(position, pLatitude, pRadius, pLongitude);
        p.x = position.x;
        p.y = position.y;
        p.z = position.z;
        p.alpha = alpha;
        p.u = m_fAtlasCell * static_cast<float>(platform::Random15() % m);
        p.v = m_fAtlasCell * static_cast<float>(platform::Random15() % m);
        p.height = UniformDraw() * 0.5f + 0.75f;
        p.width = UniformDraw() * 0.5f + 0.75f;
        p.spin = UniformDraw() * 2.0f - 1.0f;
        p.reserved = 0.0f;
        cloud.particles.push_back(p);
    }
    target.clouds.push_back(std::move(cloud));
}

std::size_t CGeneratedClouds::CountParticles() const {
    std::size_t count = 0;
    for (const CloudSite& site : m_Sites)
        for (const GeneratedCloud& cloud : site.clouds) count += cloud.particles.size();
    return count;
}

// Replaces the whole field without any fade. Sites lie about m_fSpacing degrees apart along the
// ground in both directions, and the clouds are scattered around them so that the lattice does not
// show.
void CGeneratedClouds::GenerateClouds() {
    if (!m_bHasData) return;
    m_Sites.clear();
    // The queues and batches hold indices into m_Sites and must not outlive the old list.
    m_DeleteQueue.clear();
    m_AddQueue.clear();
    m_DeletingBatch.clear();
    m_AddingBatch.clear();
    // Starts and ends one step away from the poles, where the cosine below would vanish. A spacing
    // of 10 gives the 17 rows from -80 to 80.
    for (float latitude = m_fSpacing - 90.0f; latitude < 90.0f; latitude += m_fSpacing) {
        const float cosine = std::cos(latitude * kPi / 180.0f);
        // Fewer sites fit on the shorter circles near the poles. With a spacing of 10 the equator
        // gets 36 sites 10 degrees apart, and latitude 80 gets floor(6.25) = 6 sites 60 degrees
        // apart.
        const int count = std::max(1, static_cast<int>(std::floor(360.0f / (m_fSpacing / cosine))));
        const float step = 360.0f / static_cast<float>(count);
        // Stopping half a spacing short of 180 keeps rounding in the summed steps from adding a
        // site at 180, which is the same meridian as -180.
        for (float longitude = -180.0f; longitude < 180.0f - m_fSpacing / 2.0f; longitude += step) {
            const float cloudiness = SampleCloudiness(latitude, longitude);
            const int clouds = static_cast<int>(cloudiness * 20.0f);
            // Sites without clouds are stored too, because UpdateClouds walks only existing sites
            // and may have to add clouds there later.
            m_Sites.push_back(CloudSite{latitude, longitude, cloudiness, {}});
            const std::size_t index = m_Sites.size() - 1;
            for (int k = 0; k < clouds; ++k) {
                // Half the spacing is the standard deviation, 5 degrees for a spacing of 10, so
                // clouds of neighbouring sites mix.
                const float cloudLongitude = longitude + GaussianRandom() * m_fSpacing / 2.0f;
                const float cloudLatitude = latitude + GaussianRandom() * m_fSpacing / 2.0f;
                AddCloud(cloudLatitude, cloudLongitude, index, 1.0f);
            }
        }
    }
    LogMessage(FormatString("%s: %lu particles.", __PRETTY_FUNCTION__, static_cast<unsigned long>(CountParticles())));
    BuildMesh();
}

// Compares each site's cloud count with the new grid and queues the difference; no cloud changes
// here. A site with 10 clouds whose cloudiness is now 0.25 wants 5, so 5 are queued for deletion.
void CGeneratedClouds::UpdateClouds() {
    if (!m_bHasData) return;
    // Entries left from an earlier feed are included, so that clouds not yet waiting for deletion
    // are picked first.
    std::set<CloudRef> queued(m_DeleteQueue.begin(), m_DeleteQueue.end());
    for (std::size_t i = 0; i < m_Sites.size(); ++i) {
        CloudSite& site = m_Sites[i];
        const float cloudiness = SampleCloudiness(site.latitude, site.longitude);
        // Must stay the same formula as in GenerateClouds. Otherwise an unchanged grid would still
        // queue additions or deletions.
        const int wanted = static_cast<int>(cloudiness * 20.0f);
        const int present = static_cast<int>(site.clouds.size());
        for (int k = wanted; k < present; ++k) {
            CloudRef ref{i, site.clouds.back().id};  // when every cloud is queued: the last one again
            for (const GeneratedCloud& cloud : site.clouds)
                if (!queued.count({i, cloud.id})) {
                    ref = {i, cloud.id};
                    break;
                }
            queued.insert(ref);
            m_DeleteQueue.push_back(ref);
        }
        for (int k = present; k < wanted; ++k) m_AddQueue.push_back(i);
        // AddCloud reads this value later for the density of the queued additions. Clouds already
        // present keep their particles.
        site.cloudiness = cloudiness;
    }
    // The entries were collected site by site from south to north. Shuffling spreads each batch
    // over the globe instead of letting the change sweep across it.
    std::shuffle(m_DeleteQueue.begin(), m_DeleteQueue.end(), Random15Engine{});
    std::shuffle(m_AddQueue.begin(), m_AddQueue.end(), Random15Engine{});
    LogMessage(FormatString("%s: Need to add %lu and delete %lu clouds.", __PRETTY_FUNCTION__,
                            static_cast<unsigned long>(m_AddQueue.size()),
                            static_cast<unsigned long>(m_DeleteQueue.size())));
}

// The pointer holds only until the site's cloud list changes. Null means the cloud is already
// gone.
GeneratedCloud* CGeneratedClouds::FindCloud(const CloudRef& ref) {
    if (ref.first >= m_Sites.size()) return nullptr;
    for (GeneratedCloud& cloud : m_Sites[ref.first].clouds)
        if (cloud.id == ref.second) return &cloud;
    return nullptr;
}

void CGeneratedClouds::ProcessQueues() {
    // Taken before the batches change, so the frame that ends a batch still rebuilds the mesh. A
    // frame that only starts one need not: its new clouds have alpha 0 and its doomed ones still
    // look as before.
    const bool busy = !m_AddingBatch.empty() || !m_DeletingBatch.empty();
    for (const CloudRef& ref : m_AddingBatch)
        if (GeneratedCloud* cloud = FindCloud(ref))
            for (CloudParticle& p : cloud->particles) p.alpha = std::max(0.0f, 1.0f - m_fFade);
    for (const CloudRef& ref : m_DeletingBatch)
        if (GeneratedCloud* cloud = FindCloud(ref))
            for (CloudParticle& p : cloud->particles) p.alpha = m_fFade;

    const FrameClock* clock = GetFrameClock();
    const float before = m_fFade;
    // Without a frame clock the step is 0 and a running fade stands still.
    m_fFade = std::max(0.0f, m_fFade - (clock ? clock->GetFrameDelta() : 0.0f));

    // A batch ends when its fade runs out; while the queues are idle no batch
    // runs and nothing is logged.
    if (before > 0.0f && m_fFade <= 0.0f) {
        LogMessage(FormatString("%s: Added %lu, going to delete %lu clouds.", __PRETTY_FUNCTION__,
                                static_cast<unsigned long>(m_AddingBatch.size()),
                                static_cast<unsigned long>(m_DeletingBatch.size())));
        // The clouds faded in stand whole from now on, whatever the last frame's step was.
        for (const CloudRef& ref : m_AddingBatch)
            if (GeneratedCloud* cloud = FindCloud(ref))
                for (CloudParticle& p : cloud->particles) p.alpha = 1.0f;
        for (const CloudRef& ref : m_DeletingBatch) {
            if (ref.first >= m_Sites.size()) continue;
            auto& clouds = m_Sites[ref.first].clouds;
            // Looked up by id, because earlier erasures shift positions. A reference that occurs
            // twice finds nothing the second time and is skipped.
            const auto found = std::find_if(clouds.begin(), clouds.end(),
                                            [&](const GeneratedCloud& cloud) { return cloud.id == ref.second; });
            if (found != clouds.end()) clouds.erase(found);
        }
        m_DeletingBatch.clear();
        m_AddingBatch.clear();
        if (m_DeleteQueue.empty() && m_AddQueue.empty())
            LogMessage(FormatString("%s: Finished. %lu particles.", __PRETTY_FUNCTION__,
                                    static_cast<unsigned long>(CountParticles())));
    }

    // The batches were cleared just above if one has ended, so the next can start in the same
    // frame without a gap.
    if (m_fFade <= 0.0f && m_AddingBatch.empty() && m_DeletingBatch.empty() &&
        (!m_DeleteQueue.empty() || !m_AddQueue.empty())) {
        // Deletions and additions are limited separately. A queue of 250 deletions drains in
        // batches of 100, 100 and 50.
        const std::size_t deletions = std::min<std::size_t>(kBatchSize, m_DeleteQueue.size());
        m_DeletingBatch.assign(m_DeleteQueue.begin(), m_DeleteQueue.begin() + static_cast<std::ptrdiff_t>(deletions));
        m_DeleteQueue.erase(m_DeleteQueue.begin(), m_DeleteQueue.begin() + static_cast<std::ptrdiff_t>(deletions));
        const std::size_t additions = std::min<std::size_t>(kBatchSize, m_AddQueue.size());
        for (std::size_t k = 0; k < additions; ++k) {
            const std::size_t site = m_AddQueue[k];
            if (site >= m_Sites.size()) continue;
            const float latitude = m_Sites[site].latitude + GaussianRandom() * m_fSpacing / 2.0f;
            const float longitude = m_Sites[site].longitude + GaussianRandom() * m_fSpacing / 2.0f;
            // Alpha 0 lets the cloud enter unseen; the fade loop at the top raises it from the
            // next frame on.
            AddCloud(latitude, longitude, site, 0.0f);
            m_AddingBatch.emplace_back(site, m_Sites[site].clouds.back().id);
        }
        // Removes the entries taken above, including any that were skipped.
        m_AddQueue.erase(m_AddQueue.begin(), m_AddQueue.begin() + static_cast<std::ptrdiff_t>(additions));
        m_fFade = 1.0f;
    }

    if (busy) BuildMesh();
}

// Safe to call without a mesh. The mesh pointer is fetched before the entity is destroyed, since
// afterwards there is no way to reach it; without its removal from the manager every rebuild would
// leave a mesh registered.
void CGeneratedClouds::DestroyMesh() {
    if (!m_pMeshEntity) return;
    if (Ogre::SceneNode* node = m_pMeshEntity->getParentSceneNode()) node->detachObject(m_pMeshEntity);
    const Ogre::MeshPtr mesh = m_pMeshEntity->getMesh();
    m_pSceneManager->destroyEntity(m_pMeshEntity);
    m_pMeshEntity = nullptr;
    if (mesh) Ogre::MeshManager::getSingleton().remove(mesh);
}

// Builds everything anew under a fresh name, since alphas and particle counts are baked into the
// static buffers. The sizes here come from CountParticles and must equal those of
// BuildCloudMeshData, so m_Sites may not change in between.
void CGeneratedClouds::BuildMesh() {
    const std::size_t particles = CountParticles();
    if (particles == 0 || !m_pSceneManager) return;
    DestroyMesh();

    const CloudMeshData data = BuildCloudMeshData(m_Sites, m_fAtlasCell);
    const std::string name = UniqueName("Clouds");
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, kGroup);
    Ogre::SubMesh* sub = mesh->createSubMesh();
    sub->useSharedVertices = false;
    sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    // The submesh takes ownership and deletes it.
    sub->vertexData = new Ogre::VertexData();
    sub->vertexData->vertexStart = 0;
    sub->vertexData->vertexCount = particles * 4;
    Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
    // Offsets 0, 16 and 32 cover the 48 bytes of the twelve floats. The w of the position carries
    // the particle's alpha.
    declaration->addElement(0, 0, Ogre::VET_FLOAT4, Ogre::VES_POSITION);
    declaration->addElement(0, 16, Ogre::VET_FLOAT4, Ogre::VES_TEXTURE_COORDINATES, 0);
    declaration->addElement(0, 32, Ogre::VET_FLOAT4, Ogre::VES_TEXTURE_COORDINATES, 1);

    auto& buffers = Ogre::HardwareBufferManager::getSingleton();
    const std::size_t vertexSize = CloudMeshData::kFloatsPerVertex * sizeof(float);
    Ogre::HardwareVertexBufferSharedPtr vertices =
        buffers.createVertexBuffer(vertexSize, particles * 4, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
    vertices->writeData(0, data.vertices.size() * sizeof(float), data.vertices.data(), true);
    sub->vertexData->vertexBufferBinding->setBinding(0, vertices);

    sub->indexData->indexStart = 0;
    sub->indexData->indexCount = particles * 6;
    // Indices of 16 bits would end at 65536 vertices, that is 16384 particles.
    sub->indexData->indexBuffer = buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_32BIT, particles * 6,
                                                            Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
    sub->indexData->indexBuffer->writeData(0, data.indices.size() * sizeof(std::uint32_t), data.indices.data(), true);

    const Ogre::MaterialPtr& material = m_bLit ? m_LitMaterial : m_PlainMaterial;
    if (material) sub->setMaterialName(material->getName(), material->getGroup());
    // Ogre does not work out bounds for a mesh made by hand, and culling depends on them.
    mesh->_setBounds(data.bounds);
    mesh->_setBoundingSphereRadius(
        std::max(data.bounds.getMaximum().length(), data.bounds.getMinimum().length()) + 1.0f);
    mesh->load();

    m_pMeshEntity = m_pSceneManager->createEntity(name, name, kGroup);
    // Above Ogre's default group RENDER_QUEUE_MAIN, so the clouds are drawn after the objects in
    // it.
    m_pMeshEntity->setRenderQueueGroup(kRenderQueue);
    if (m_pNode) m_pNode->attachObject(m_pMeshEntity);
}

double CGeneratedClouds::Now() const {
    const platform::Clock& clock = m_pClock ? *m_pClock : platform::SystemClock();
    return std::chrono::duration<double>(clock.Now()).count();
}

// Arms the record unless it is already waiting or was armed too recently. With the defaults a new
// request is held back for min(3600, 30) = 30 seconds after the last; the very first one, which
// creates the record, is not.
void CGeneratedClouds::RequestWeather() {
    const double now = Now();
    if (m_pRequest) {
        // Status 2 means a transfer may be writing into data, so the buffer must not be touched.
        if (m_pRequest->status.load(std::memory_order_acquire) == 2) return;
        if (std::min(m_fUpdateInterval, m_fRetryTime) > now - m_LastRequestTime) return;
    } else {
        m_pRequest = new WeatherDownload;
        m_pRequest->status.store(0, std::memory_order_relaxed);
    }
    std::free(m_pRequest->data);
    // A single NUL byte, allocated with malloc to match the free above, stands for an empty text.
    m_pRequest->data = static_cast<std::uint8_t*>(std::malloc(1));
    if (m_pRequest->data) m_pRequest->data[0] = 0;
    m_pRequest->size = 0;
    // Comes after the buffer is ready. The release ordering lets whoever reads status 2 with
    // acquire see the new data and size.
    m_pRequest->status.exchange(2, std::memory_order_acq_rel);
    m_bPending = true;
    m_bActive = true;
    m_LastRequestTime = now;
    LogMessage("Updating weather info.");
}

// Call only after the status has been read with acquire and shows a finished transfer. A rejected
// feed is reported back through m_bLastFeedGood, which UpdateRequest tests.
void CGeneratedClouds::ReadFeed(const char* signature) {
    // The text ends at its first NUL byte, and never beyond the record's size.
    const char* text = reinterpret_cast<const char*>(m_pRequest->data);
    const std::string_view body = text ? std::string_view(text, strnlen(text, m_pRequest->size)) : std::string_view();
    const CloudinessFeedResult result = ReadCloudinessFeed(body, m_Grid);
    if (!result.accepted) {
        m_bLastFeedGood = false;
        const std::string_view first = body.substr(0, body.find('\n'));
        LogMessage(FormatString("%s: The cloudiness feed does not begin with a time stamp: \"%s\"",
                                signature, ReportableLine(first).c_str()));
        return;
    }
    // Skipped lines are only logged; the feed still counts as good.
    for (const std::string& line : result.skippedLines)
        LogMessage(FormatString("%s: %s", signature, line.c_str()));
}

bool CGeneratedClouds::UpdateRequest(const char* signature) {
    if (!m_pRequest) return true;
    if (m_bPending) {
        const std::int32_t status = m_pRequest->status.load(std::memory_order_acquire);
        if (status != 2) {
            m_bLastFeedGood = status != 0;
            // Once set it stays set, so a later failure leaves the existing field in use.
            m_bHasData = m_bHasData || m_bLastFeedGood;
            m_bPending = false;
            if (status == 0) {
                LogMessage("Weather update failed.");
                ++m_nFailures;
            } else {
                ReadFeed(signature);
                // The rest of this frame's update is dropped. As m_bPending is already false, the
                // next frame goes on to the timer below with the shorter retry time.
                if (!m_bLastFeedGood) return false;
                m_nFailures = 0;
                // GenerateClouds leaves sites behind even under a clear sky, so it runs for the
                // first good feed and later feeds take the fading path.
                if (m_Sites.empty())
                    GenerateClouds();
                else
                    UpdateClouds();
            }
            // Good feeds reset the count, so with the default it takes three failed transfers
            // without a good feed between them. Clearing m_bActive stops the timer below until
            // RequestWeather is called again.
            if (m_nFailures >= m_nMaxRetryCount) {
                LogMessage("Giving up.");
                m_bActive = false;
                m_LastRequestTime = 0.0;
            }
        }
    }
    if (!m_bPending && m_bActive) {
        const double elapsed = Now() - m_LastRequestTime;
        // With the defaults the next request follows after an hour if the last feed was good,
        // otherwise after 30 seconds.
        if (elapsed > (m_bLastFeedGood ? m_fUpdateInterval : m_fRetryTime)) RequestWeather();
    }
    return true;
}

void CGeneratedClouds::Update(float) {
    // The signature is passed down so that the helpers' log lines name this method.
    if (!UpdateRequest(__PRETTY_FUNCTION__)) return;
    ProcessQueues();
    if (m_pNode) {
        const FrameClock* clock = GetFrameClock();
        UpdateLag(clock ? clock->GetFrameDelta() : 0.0f);
        // setOrientation replaces the node's whole orientation, so it has to come before the noise
        // rotation is applied to the node.
        m_pNode->setOrientation(m_LagRotation);
        m_NoiseRotation.Update(m_pNode);
    }
}
