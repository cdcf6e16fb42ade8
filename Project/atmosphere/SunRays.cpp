/*
 * Finds the numbered ray entities of the scene, gives each a material of its own and drives its
 * length and opacity from noise, a show-and-hide countdown and occlusion. Init collects the rays,
 * links the tuning values and draws random starting states. UpdateOcclusion then records in each
 * ray's mask whether its tip is in sight, and Update turns the masks into a share that limits the
 * opacity and the returned visibility. The rays read one parameter set owned by the system, and
 * the tips placed by Update serve the next occlusion test.
 */
#include "Project/atmosphere/SunRays.h"

#include "Engine/MaterialClone.h"
#include "Engine/PerlinNoise.h"
#include "Project/camera/EarthCameraManager.h"
#include "desktop/Text.h"
#include "platform/Random.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgrePass.h>
#include <OgreRay.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr std::uint8_t kRayRenderQueue = 97;
constexpr unsigned short kRayRenderPriority = 50;
// The globe that hides the rays behind it.
constexpr float kGlobeRadius = 18600.0f;
constexpr float kTwoPi = 6.28318530717958647692f;

// Whether the line meets the sphere in front of its origin; an origin inside
// the sphere does not count.
bool Blocks(const Ogre::Ray& line, const Ogre::Sphere& sphere) {
    // Ogre also reports a hit for a sphere behind the origin, with a negative distance, and for an
    // origin inside it, with distance 0, so the flag alone is not enough.
    const std::pair<bool, Ogre::Real> hit = line.intersects(sphere);
    return hit.first && hit.second > 0.0f;
}

}  // namespace

// Both operands become floats before the division; an integer division would lose the fraction.
float UniformRandom() {
    return static_cast<float>(platform::Random15()) / static_cast<float>(platform::kRandomMax);
}

// ---------------------------------------------------------------------------

void SunRay::Init(Ogre::Entity* entity) {
    m_pEntity = entity;
    // Gives UpdateOcclusion a point to test until Update moves the tip to the rim of the disc.
    if (Ogre::SceneNode* node = GetNode()) m_TipPosition = node->_getDerivedPosition();
}

Ogre::SceneNode* SunRay::GetNode() const { return m_pEntity ? m_pEntity->getParentSceneNode() : nullptr; }

// Stretches the ray along its local Z only. The noise is sampled at the ray's angle and the time,
// so rays at close angles change length alike. With strength 0.2, noise of 0.5 gives a scale of
// 1.1, before the limits apply.
void SunRay::UpdateScale(float noiseTime) {
    Ogre::SceneNode* node = GetNode();
    if (!node || !m_pParameters) return;
    const SunRayParameters& p = *m_pParameters;
    Ogre::Vector3 z = node->_getFullTransform().linear() * Ogre::Vector3::UNIT_Z;
    // The transform contains the scale set by the previous call; normalising removes it, so the
    // angle depends on orientation alone.
    if (z.length() > 0.0f) z.normalise();
    // Rounding can push a component just past 1, where acos would return NaN. The sign of z then
    // picks the half circle: +Z gives a quarter turn, -Z three quarters.
    const float across = std::acos(std::clamp(z.x, -1.0f, 1.0f));
    const float angle = z.z > 0.0f ? across : kTwoPi - across;
    const float noise = PerlinNoise(p.noiseScale * angle, p.noiseScale * angle, p.noiseFreq * noiseTime);
    const float scale = std::min(p.maxScale, std::max(p.minScale, 1.0f + p.noiseStrength * noise));
    node->setScale(1.0f, 1.0f, scale);
}

// Multiplies two independent fades: m_fObturation follows the visibility mask, and the level
// follows the show-and-hide countdown.
void SunRay::UpdateAlpha(float rayAlpha, float factor) {
    if (!m_pParameters) return;
    const SunRayParameters& p = *m_pParameters;
    const FrameClock* clock = GetFrameClock();
    const float frameDelta = clock ? clock->GetFrameDelta() : 0.0f;
    // The countdown runs at minus the time scale, so negating its speed recovers the scale. At
    // scale 1, a frame delta of 0.02 and a fade time of 0.2 give a step of 0.1, or ten frames for
    // a full fade.
    const float timeScale = -m_Countdown.GetSpeed();
    // Without a fade time the ray comes and goes at once.
    const float step = p.obturatingAlphaTime > 0.0f ? frameDelta * timeScale / p.obturatingAlphaTime : 1.0f;

    auto write = [this](float alpha) {
        m_fAlpha = alpha;
        if (Ogre::Pass* pass = FirstPass(m_pEntity); pass && pass->hasFragmentProgram())
            SetIfDeclared(pass->getFragmentProgramParameters(), "fAlpha", alpha);
    };

    if (m_nVisibilityMask != 0) {
        if (m_fObturation < 1.0f) m_fObturation = std::min(1.0f, m_fObturation + step);
    } else {
        // Returns before the countdown advances, so the show-and-hide cycle is not stepped while
        // the ray is fully hidden. The exact comparison works because the fade below ends by
        // assigning 0.
        if (m_fObturation == 0.0f) return;
        // The factor speeds up only the fade-out; coming back into sight uses the plain step.
        m_fObturation -= step * factor;
        if (m_fObturation <= 0.0f) {
            m_fObturation = 0.0f;
            write(0.0f);
            return;
        }
    }

    // The countdown runs on below zero: from 0 to -fadeTime the current state fades out or in, and
    // past that the state flips and a new random duration starts.
    const float remaining = m_Countdown.Advance();
    int level = m_nShown ? 255 : 0;
    if (remaining < -p.fadeTime) {
        if (m_nShown) {
            m_nShown = 0;
            m_Countdown.Restart(p.hiddenTimeMin + UniformRandom() * (p.hiddenTimeMax - p.hiddenTimeMin));
            level = 0;
        } else {
            m_nShown = 1;
            m_Countdown.Restart(p.showTimeMin + UniformRandom() * (p.showTimeMax - p.showTimeMin));
            level = 255;
        }
    } else if (remaining <= 0.0f) {
        // With fadeTime 1 and -0.25 remaining, w is 0.25: a shown ray is down to level 191 and a
        // hidden one is up to 63. A zero fade time would divide 0 by 0 here, hence the fixed 1.
        const float w = p.fadeTime > 0.0f ? std::fabs(remaining) / p.fadeTime : 1.0f;
        const float share = m_nShown ? 1.0f - w : w;
        level = static_cast<int>(255.0f * std::clamp(share, 0.0f, 1.0f));
    }
    write(rayAlpha * m_fObturation * static_cast<float>(level) / 255.0f);
}

// ---------------------------------------------------------------------------

SunRaySystem::SunRaySystem() = default;

SunRaySystem::~SunRaySystem() = default;

SunRay& SunRaySystem::AddRay(std::unique_ptr<SunRay> ray) {
    // The ray keeps a pointer into this system, so later tuning changes reach it, and the system
    // must stay at its address while it holds rays.
    ray->m_pParameters = &m_Parameters;
    m_Rays.push_back(std::move(ray));
    return *m_Rays.back();
}

void SunRaySystem::Init(Ogre::SceneManager* sceneManager, TuningControl* tuning) {
    SetTuningControl(tuning);
    // Names run Sunray01_01, Sunray01_02 and so on; the first missing number ends the search. A
    // null scene manager yields no rays.
    for (int k = 1; sceneManager; ++k) {
        const std::string name = FormatString("Sunray%02i_%02i", 1, k);
        if (!sceneManager->hasEntity(name)) break;
        Ogre::Entity* entity = sceneManager->getEntity(name);

        // Opacity and texture offset are written into the material's pass, so rays sharing one
        // material would overwrite each other's values.
        const std::string material = name + "_material";
        CloneMaterial("SunRays", material, Ogre::RGN_DEFAULT);
        // Must come before setMaterialName, while the sub-entity still names the material it was
        // loaded with.
        if (entity->getNumSubEntities() > 0)
            CloneMaterialProperties(entity->getSubEntity(0)->getMaterialName(), material);
        if (Ogre::MaterialManager::getSingleton().getByName(material, Ogre::RGN_AUTODETECT))
            entity->setMaterialName(material, Ogre::RGN_AUTODETECT);

        entity->setRenderQueueGroupAndPriority(kRayRenderQueue, kRayRenderPriority);
        if (const Ogre::MeshPtr& mesh = entity->getMesh())
            // Far beyond the far clip distance, drawn on the far plane: not culled.
            mesh->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE), false);

        if (Ogre::Pass* pass = FirstPass(entity)) {
            pass->setSceneBlending(Ogre::SBT_ADD);
            // Replaces the factors set by SBT_ADD: the colour is weighted by its alpha before
            // being added, so a ray at alpha 0 leaves the picture unchanged.
            pass->setSceneBlending(Ogre::SBF_SOURCE_ALPHA, Ogre::SBF_ONE);
            // Without the depth check the globe cannot cover the rays by itself; UpdateOcclusion
            // has to decide that.
            pass->setDepthCheckEnabled(false);
            pass->setDepthWriteEnabled(false);
            // Neighbouring rays use different quarters of the texture: ray 1 starts at 0.25, ray 4
            // at 0, ray 5 at 0.25 again.
            if (pass->hasVertexProgram())
                SetIfDeclared(pass->getVertexProgramParameters(), "fTexOffsetX", static_cast<float>(k % 4) * 0.25f);
        }

        auto ray = std::make_unique<SunRay>();
        ray->m_Countdown.Restart();
        // The speed must be negative for the countdown to fall and for UpdateAlpha to derive a
        // positive time scale.
        ray->m_Countdown.SetSpeed(-1.0f);
        ray->m_nShown = 1;
        ray->m_pSceneManager = sceneManager;
        ray->Init(entity);
        AddRay(std::move(ray));
    }

    // The draw below reads the show and hidden times, so the links come first.
    LinkParameters();

    const SunRayParameters& p = m_Parameters;
    // Minimum plus maximum is twice the mean duration, and the factor of two cancels in the ratio.
    // Times of 2 to 5 shown and 1 to 3 hidden give 7 / 11, about 0.64. Random remaining times keep
    // the rays from switching together.
    const float shownTime = p.showTimeMin + p.showTimeMax;
    const float allTime = shownTime + p.hiddenTimeMin + p.hiddenTimeMax;
    const float shownChance = allTime > 0.0f ? shownTime / allTime : 1.0f;
    for (const auto& ray : m_Rays) {
        if (shownChance > UniformRandom()) {
            ray->m_nShown = 1;
            ray->m_Countdown.Restart(UniformRandom() * p.showTimeMax);
        } else {
            ray->m_nShown = 0;
            ray->m_Countdown.Restart(UniformRandom() * p.hiddenTimeMax);
        }
    }
}

void SunRaySystem::LinkParameters() {
    const std::string prefix = "Sun.SunRays.";
    // The link callbacks capture this reference, which is bound to the member and so stays valid
    // after the method returns.
    SunRayParameters& p = m_Parameters;
    GetParameter(prefix + "ShowTime.Min", 2.0f);
    GetParameter(prefix + "ShowTime.Max", 5.0f);
    GetParameter(prefix + "HiddenTime.Min", 1.0f);
    GetParameter(prefix + "HiddenTime.Max", 3.0f);
    GetParameter(prefix + "FadeTime", 1.0f);
    GetParameter(prefix + "MinScale", 0.1f);
    GetParameter(prefix + "ObturatingAlphaTime", 0.2f);
    GetParameter(prefix + "Noise.NoiseFreq", 1.1f);
    GetParameter(prefix + "Noise.NoiseScale", 0.2f);
    GetParameter(prefix + "Noise.NoiseStr", 0.2f);
    // "MaxScale" and "ZeroObturatingAlphaTimeAngle" come from the tuning file.

    AddParameterLink(prefix + "ShowTime.Min", prefix + "ShowTime.Max", [&p](float min, float max) {
        p.showTimeMin = min;
        p.showTimeMax = max;
    });
    AddParameterLink(prefix + "HiddenTime.Min", prefix + "HiddenTime.Max", [&p](float min, float max) {
        p.hiddenTimeMin = min;
        p.hiddenTimeMax = max;
    });
    AddParameterLink(prefix + "FadeTime", [&p](float value) { p.fadeTime = value; });
    AddParameterLink(prefix + "MinScale", prefix + "MaxScale", [&p](float min, float max) {
        p.minScale = min;
        p.maxScale = max;
    });
    AddParameterLink(prefix + "ObturatingAlphaTime", prefix + "ZeroObturatingAlphaTimeAngle",
                     [&p](float time, float angle) {
                         p.obturatingAlphaTime = time;
                         p.zeroObturatingAlphaTimeAngle = angle;
                     });
    AddParameterLink(prefix + "Noise.NoiseFreq", prefix + "Noise.NoiseScale", prefix + "Noise.NoiseStr",
                     [&p](float freq, float scale, float strength) {
                         p.noiseFreq = freq;
                         p.noiseScale = scale;
                         p.noiseStrength = strength;
                     });
}

void SunRaySystem::SetTimeScale(float timeScale) {
    m_Clock.SetSpeed(timeScale);
    for (const auto& ray : m_Rays) ray->m_Countdown.SetSpeed(-timeScale);
}

void SunRaySystem::SetRaysVisible(bool visible) {
    for (const auto& ray : m_Rays) {
        if (ray->m_pEntity) ray->m_pEntity->setVisible(visible);
        if (visible) {
            // Starting from zero makes a ray fade in once UpdateOcclusion finds it in sight,
            // instead of resuming its old strength.
            ray->m_nVisibilityMask = 0;
            ray->m_fObturation = 0.0f;
        }
    }
}

float SunRaySystem::FadeFactor(float angle, float limit) {
    // Written as a negation so that NaN is caught along with zero, tiny and negative limits,
    // before the division.
    if (!(limit >= 1.0f / kMaxFadeFactor)) return kMaxFadeFactor;
    // The factor is 1 at angle 0 and grows towards the limit: angle 0.3 with limit 0.4 leaves
    // 0.25, giving a factor of 4 unless the cap is lower.
    const float rest = 1.0f - std::min(limit, angle) / limit;
    // At or past the limit the ray goes at once; the cap keeps a frame
    // without time at 0 instead of 0 x infinity.
    if (rest <= 1.0f / kMaxFadeFactor) return kMaxFadeFactor;
    return std::min(kMaxFadeFactor, 1.0f / rest);
}

// Rotates the node's offset from its parent into world space, leaving out the parent's
// translation. A missing node or zero offset yields the zero vector, which puts the tip at the
// disc's centre.
Ogre::Vector3 SunRaySystem::RayDirection(const SunRay& ray) {
    Ogre::SceneNode* node = ray.GetNode();
    if (!node) return Ogre::Vector3::ZERO;
    Ogre::Vector3 direction = node->getPosition();
    if (Ogre::SceneNode* parent = node->getParentSceneNode())
        direction = parent->_getFullTransform().linear() * direction;
    if (direction.length() > 0.0f) direction.normalise();
    return direction;
}

void SunRaySystem::UpdateOcclusion(const Ogre::Vector3& centre, float radius, const Ogre::Sphere& occluder,
                                   int key) {
    const Ogre::Sphere globe(Ogre::Vector3::ZERO, kGlobeRadius);
    for (const auto& ray : m_Rays) {
        Ogre::Viewport* viewport = ray->m_pSceneManager ? ray->m_pSceneManager->getCurrentViewport() : nullptr;
        Ogre::Camera* camera = viewport ? viewport->getCamera() : nullptr;
        // Without a camera the ray keeps its previous mask.
        if (!camera) continue;

        bool inSight = false;
        // The view test uses the tip stored earlier, while the sight line is built from the centre
        // passed in now.
        if (camera->isVisible(ray->m_TipPosition)) {
            const Ogre::Vector3 tip = centre + RayDirection(*ray) * radius;
            const Ogre::Vector3 eye = camera->getDerivedPosition();
            Ogre::Vector3 towards = tip - eye;
            if (towards.length() > 0.0f) towards.normalise();
            const Ogre::Ray line(eye, towards);
            inSight = !Blocks(line, globe) && !Blocks(line, occluder);
        }
        // A negative key replaces the whole mask with 0 or 1, while keys 0 to 31 change just their
        // own bit, so key 3 sets or clears 8. Larger keys are ignored, as the shift would be
        // undefined.
        if (key < 0)
            ray->m_nVisibilityMask = inSight ? 1u : 0u;
        else if (key < 32)
            ray->m_nVisibilityMask = inSight ? (ray->m_nVisibilityMask | (1u << key))
                                             : (ray->m_nVisibilityMask & ~(1u << key));
    }
}

float SunRaySystem::Update(CEarthCameraManager* cameras, const Ogre::Vector3& centre, float radius,
                           float ownVisibility, float totalVisibility, float noiseTime) {
    float factor = 1.0f;
    if (cameras && cameras->GetCurrentType() == EarthCameraType::Orbital) {
        if (CEarthCamera* camera = cameras->GetCurrentCamera()) {
            Ogre::Radian angle;
            Ogre::Vector3 axis;
            camera->GetOrbitOrientation().ToAngleAxis(angle, axis);
            factor = FadeFactor(angle.valueRadians(), m_Parameters.zeroObturatingAlphaTimeAngle);
        }
    }
    // With no rays there is no share to limit the result, and dividing by their count would fail.
    if (m_Rays.empty()) return ownVisibility;

    const auto inSight = std::count_if(m_Rays.begin(), m_Rays.end(),
                                       [](const std::unique_ptr<SunRay>& ray) { return ray->m_nVisibilityMask != 0; });
    // With 6 of 8 rays in sight the share is 0.75. A total visibility of 0.5 then limits the
    // opacity to 0.5, and an own visibility of 0.9 is returned as 0.75.
    const float share = static_cast<float>(inSight) / static_cast<float>(m_Rays.size());
    const float rayAlpha = std::min(share, totalVisibility);
    for (const auto& ray : m_Rays) {
        if (ray->GetNode()) ray->m_TipPosition = centre + RayDirection(*ray) * radius;
        ray->UpdateScale(noiseTime);
        ray->UpdateAlpha(rayAlpha, factor);
    }
    return std::min(share, ownVisibility);
}
