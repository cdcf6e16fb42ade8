// The particle kind of cloud layer: clouds placed on a latitude/longitude
// lattice of sites, as many at each site as the local cloudiness asks for,
// each a puff of particles around its centre. All particles form one mesh of
// quads that the cloud material's vertex program opens around their centres.
// A new cloudiness grid reaches an existing field through queues that fade
// clouds in and out in batches, one batch a second.
#pragma once

#include "Engine/NodeAnimation.h"
#include "Project/atmosphere/Clouds.h"
#include "Project/atmosphere/CloudinessGrid.h"

#include <OgreAxisAlignedBox.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class Clock;
}

struct WeatherDownload;

// One particle: the centre in world space, its alpha, and what the vertex
// program turns and stretches the quad by and where in the atlas it draws.
struct CloudParticle {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float alpha = 0.0f;
    float spin = 0.0f;    // -1 .. 1
    float width = 1.0f;   // 0.75 .. 1.25
    float height = 1.0f;  // 0.75 .. 1.25
    float reserved = 0.0f;
    float u = 0.0f, v = 0.0f;  // the atlas cell's corner
};

struct GeneratedCloud {
    std::vector<CloudParticle> particles;
    std::int32_t id = 0;
};

struct CloudSite {
    float latitude = 0.0f;
    float longitude = 0.0f;
    float cloudiness = 0.0f;
    std::vector<GeneratedCloud> clouds;
};

// A standard normal value (Box-Muller) from two draws of the project's 15-bit
// generator; finite for every pair of draws.
float GaussianRandom(int draw1, int draw2);
// The same from the next two draws.
float GaussianRandom();

// The mesh data of a field: four 12-float vertices a particle (position and
// alpha; atlas corner and quad corner; spin, width, height, reserved) and six
// indices, sites, clouds and particles in order; the box grows by the centres.
struct CloudMeshData {
    static constexpr int kFloatsPerVertex = 12;
    std::vector<float> vertices;
    std::vector<std::uint32_t> indices;
    Ogre::AxisAlignedBox bounds;
};
CloudMeshData BuildCloudMeshData(const std::vector<CloudSite>& sites, float atlasCell);

class CGeneratedClouds : public CClouds {
public:
    using CloudRef = std::pair<std::size_t, std::int32_t>;  // site index, cloud id

    static constexpr int kRenderQueue = 60;
    static constexpr int kBatchSize = 100;

    CGeneratedClouds(Ogre::SceneManager* sceneManager, CLightingEffect* lighting);
    ~CGeneratedClouds() override;

    void Init(TuningControl* tuning) override;
    void Update(float animationTime) override;
    using CClouds::SetZoom;
    void SetZoom(float cameraScale) override;
    void SetVisible(bool visible) override;
    void SetLitMaterial(bool lit) override;
    void SetFogParameters(float start, float end, const Ogre::ColourValue& colour) override;

    // Link handlers.
    void SetScaleLimits(float minimum, float maximum);
    void SetNoiseModifier(float frequency, float x, float y, float z);
    void SetHeightParameters(float earthRadius, float heightFactor);
    void SetTintColor(float r, float g, float b);

    // The whole field from the grid at once; the field's changes through the
    // queues. Both do nothing while no feed has arrived.
    void GenerateClouds();
    void UpdateClouds();
    // Once a frame: the batches' fades, the next batch, the mesh.
    void ProcessQueues();
    void AddCloud(float latitude, float longitude, std::size_t site, float alpha);
    void BuildMesh();
    void DestroyMesh();
    std::size_t CountParticles() const;

    // Arms the request record for the next feed.
    void RequestWeather();
    float SampleCloudiness(float latitude, float longitude) const;

    // The next cloud gets id 0 again (tests).
    static void ResetCloudIds();

    // The clock that request times are measured on (null: the system's
    // steady clock).
    void SetClock(const platform::Clock* clock) { m_pClock = clock; }

    // The record a transfer fills: it writes the text (ending in a NUL byte)
    // into data and then stores status 1, or stores status 0 on failure.
    WeatherDownload* GetRequest() const { return m_pRequest; }
    CloudinessGrid& Grid() { return m_Grid; }
    const std::vector<CloudSite>& GetSites() const { return m_Sites; }
    const std::vector<CloudRef>& GetDeleteQueue() const { return m_DeleteQueue; }
    const std::vector<std::size_t>& GetAddQueue() const { return m_AddQueue; }
    const std::vector<CloudRef>& GetDeletingBatch() const { return m_DeletingBatch; }
    const std::vector<CloudRef>& GetAddingBatch() const { return m_AddingBatch; }
    float GetFade() const { return m_fFade; }
    float GetZoomFade() const { return m_fZoomFade; }
    bool HasData() const { return m_bHasData; }
    bool IsPending() const { return m_bPending; }
    bool IsActive() const { return m_bActive; }
    bool LastFeedGood() const { return m_bLastFeedGood; }
    int GetFailureCount() const { return m_nFailures; }
    Ogre::Entity* GetMeshEntity() const { return m_pMeshEntity; }
    Ogre::SceneNode* GetNode() const { return m_pNode; }
    const Ogre::MaterialPtr& GetPlainMaterial() const { return m_PlainMaterial; }
    const Ogre::MaterialPtr& GetLitMaterial() const { return m_LitMaterial; }

private:
    // The request's part of the frame; false when the frame's update ends
    // here. The signature is the one the frame's log lines carry.
    bool UpdateRequest(const char* signature);
    void ReadFeed(const char* signature);
    double Now() const;
    // Each material, plain then lit.
    template <typename F>
    void ForEachMaterial(F&& f) {
        for (const Ogre::MaterialPtr& material : {m_PlainMaterial, m_LitMaterial})
            if (material) f(material);
    }
    GeneratedCloud* FindCloud(const CloudRef& ref);

    // The lattice.
    float m_fSpacing = 10.0f;
    std::vector<CloudSite> m_Sites;
    std::vector<CloudRef> m_DeleteQueue;
    std::vector<std::size_t> m_AddQueue;
    std::vector<CloudRef> m_DeletingBatch;
    std::vector<CloudRef> m_AddingBatch;
    float m_fFade = 0.0f;

    // Tuning.
    int m_nParticlesPerCloud = 20;
    float m_fDisplacementX = 2.0f;
    float m_fDisplacementY = 2.0f;
    float m_fAtlasCell = 1.0f / 3.0f;
    float m_fCloudRadius = 700.0f;
    float m_fCloudAltVariation = 150.0f;
    float m_fParticleAltVariation = 0.0f;
    float m_fParticleAlpha = 1.0f;
    float m_fZoomFade = 1.0f;
    float m_fScaleLimitMin = 1.0f;
    float m_fScaleLimitMax = 0.0f;

    Ogre::MaterialPtr m_PlainMaterial;
    Ogre::MaterialPtr m_LitMaterial;
    bool m_bLit = false;
    Ogre::Entity* m_pMeshEntity = nullptr;
    Ogre::SceneNode* m_pNode = nullptr;
    CNoiseRotation m_NoiseRotation;

    // The cloudiness grid and its requests.
    CloudinessGrid m_Grid;
    WeatherDownload* m_pRequest = nullptr;
    double m_LastRequestTime = 0.0;
    float m_fUpdateInterval = 3600.0f;
    float m_fRetryTime = 30.0f;
    int m_nMaxRetryCount = 3;
    int m_nFailures = 0;
    bool m_bHasData = false;
    bool m_bLastFeedGood = true;
    bool m_bPending = false;
    bool m_bActive = false;
    const platform::Clock* m_pClock = nullptr;
};
