/*
 * Computes where the Moon and planets stand for a day number, then has each body place itself in
 * the scene. Init binds the bodies to their entities; a body left without a node still gets its
 * orbit but is skipped when placed. Update runs in a fixed order: orbits, display factors, then
 * placement, which needs both, along with the Sun's longitude and distance. A planet's m_r changes
 * meaning within that pass: distance from the Sun while orbits and drawing order are worked out,
 * distance from the Earth after placement.
 */
#include "Project/sky/SolarSystem.h"

#include "Engine/Log.h"
#include "Engine/SunPosition.h"
#include "desktop/Text.h"

#include <OgreEntity.h>
#include <OgreSceneManager.h>

#include <algorithm>
#include <cmath>
#include <string>

using solar::kDegrees;
using solar::kRadians;

CSolarSystem::CSolarSystem()
    : m_Planets{&m_Mercury, &m_Venus, &m_Mars, &m_Jupiter, &m_Saturn, &m_Uranus, &m_Neptune, &m_Pluto},
      m_Bodies{&m_Moon, &m_Mercury, &m_Venus, &m_Mars, &m_Jupiter, &m_Saturn, &m_Uranus, &m_Neptune, &m_Pluto} {
    // The factors start complete: nothing moves them until a target is set.
    m_FactorClock.SetTotal(1.0f);
}

CSolarSystem::~CSolarSystem() {
    // The links hold lambdas that capture the body or this object, so they are dropped while the
    // members they write to still exist.
    for (CPlanet* body : m_Bodies) body->ClearAllParameterLinks();
    ClearAllParameterLinks();
}

void CSolarSystem::Init(Ogre::SceneManager* sceneManager, TuningControl* tuning) {
    SetTuningControl(tuning);
    GetParameter("StarrySky.Planets.ScaleAnimationSpeed", 3.0f);
    AddParameterLink("StarrySky.Planets.ScaleAnimationSpeed", [this](float speed) { m_FactorClock.SetSpeed(speed); });
    // A body the content lacks (its scene file missing or damaged) is left
    // out: it has no entity and is never placed. One line names them all.
    std::string missing;
    for (CPlanet* body : m_Bodies) {
        // Ogre's getEntity throws for an unknown name, so the entity is looked for before
        // CreateEntity asks for it.
        if (!sceneManager->hasEntity("PLANET_" + body->GetName())) {
            missing += (missing.empty() ? "PLANET_" : ", PLANET_") + body->GetName();
            continue;
        }
        body->CreateEntity(sceneManager, tuning);
    }
    if (!missing.empty())
        LogMessage(FormatString("%s: The scene has no %s; the sky goes on without them.", __PRETTY_FUNCTION__,
                                missing.c_str()));
    if (m_Moon.m_pEntity) m_Moon.m_pEntity->setVisible(true);
}

// The match is case-sensitive, and "Sun" gives null because m_Sun is not among m_Bodies.
CPlanet* CSolarSystem::FindBody(const std::string& name) const {
    for (CPlanet* body : m_Bodies)
        if (body->GetName() == name) return body;
    return nullptr;
}

void CSolarSystem::ComputePositions(double d, bool catalogueFrame) {
    // The shift in longitude grows evenly with d: at 36525 days it is -1.3967 degrees, held in
    // radians.
    const double c = -3.82394e-5 * d * kRadians;
    m_LongitudeCorrection = catalogueFrame ? c : 0.0;
    m_Obliquity = (23.4393 - 3.563e-7 * d) * kRadians;

    // The Sun's apparent orbit: one estimate of the eccentric anomaly.
    const double ws = solar::NormaliseDegrees(282.9404 + 4.70935e-5 * d);
    const double Ms = solar::NormaliseDegrees(356.047 + 0.9856002585 * d);
    const double es = 0.016709 - 1.151e-9 * d;
    // The eccentricity is about 0.017, so one estimate is enough and no iteration follows. The
    // semi-major axis is 1, which puts m_r in astronomical units.
    const double E = (Ms + kDegrees * es * std::sin(Ms * kRadians) * (1.0 + es * std::cos(Ms * kRadians))) * kRadians;
    const double xv = std::cos(E) - es;
    const double yv = std::sqrt(1.0 - es * es) * std::sin(E);
    m_Sun.m_r = std::sqrt(xv * xv + yv * yv);
    m_Sun.m_w = ws * kRadians;
    m_Sun.m_M = Ms * kRadians;
    m_Sun.m_Lambda = (std::atan2(yv, xv) * kDegrees + ws) * kRadians;

    // The Moon, in the same frame as the planets.
    m_Moon.m_N = 125.1228 - 0.0529538083 * d;
    // ComputeOrbit reads m_w and m_M in degrees and leaves them in radians, so both are set afresh
    // first. m_N goes in by value and stays in degrees.
    m_Moon.m_w = 318.0634 + 0.1643573223 * d;
    m_Moon.m_M = 115.3654 + 13.0649929509 * d;
    m_Moon.ComputeOrbit(m_Moon.m_N, 5.1454, 60.2666, 0.0549, m_LongitudeCorrection);

    struct Elements {
        CPlanet* planet;
        double N, i, w, a, e, M;
    };
    // Angles are in degrees and a in astronomical units. The angles may run past a full turn, as
    // ComputeOrbit wraps them: Mercury's M at d = 1000 is 4260.99, which becomes 300.99.
    const Elements planets[] = {
        {&m_Mercury, 48.3313 + 3.24587e-5 * d, 7.0047 + 5.0e-8 * d, 29.1241 + 1.01444e-5 * d, 0.387098,
         0.205635 + 5.59e-10 * d, 168.6562 + 4.0923344368 * d},
        {&m_Venus, 76.6799 + 2.4659e-5 * d, 3.3946 + 2.75e-8 * d, 54.891 + 1.38374e-5 * d, 0.72333,
         0.006773 - 1.302e-9 * d, 48.0052 + 1.6021302244 * d},
        {&m_Mars, 49.5574 + 2.11081e-5 * d, 1.8497 - 1.78e-8 * d, 286.5016 + 2.92961e-5 * d, 1.523688,
         0.093405 + 2.516e-9 * d, 18.6021 + 0.5240207766 * d},
        {&m_Jupiter, 100.4542 + 2.76854e-5 * d, 1.303 - 1.557e-7 * d, 273.8777 + 1.64505e-5 * d, 5.20256,
         0.048498 + 4.469e-9 * d, 19.895 + 0.0830853001 * d},
        {&m_Saturn, 113.6634 + 2.3898e-5 * d, 2.4886 - 1.081e-7 * d, 339.3939 + 2.97661e-5 * d, 9.55475,
         0.055546 - 9.499e-9 * d, 316.967 + 0.0334442282 * d},
        {&m_Uranus, 74.0005 + 1.3978e-5 * d, 0.7733 + 1.9e-8 * d, 96.6612 + 3.0565e-5 * d, 19.18171 - 1.55e-8 * d,
         0.047318 + 7.45e-9 * d, 142.5905 + 0.011725806 * d},
        {&m_Neptune, 131.7806 + 3.0173e-5 * d, 1.77 - 2.55e-7 * d, 272.8461 - 6.027e-6 * d, 30.05826 + 3.313e-8 * d,
         0.008606 + 2.15e-9 * d, 260.2471 + 0.005995147 * d},
    };
    for (const Elements& p : planets) {
        p.planet->m_w = p.w;
        p.planet->m_M = p.M;
        p.planet->ComputeOrbit(p.N, p.i, p.a, p.e, c);
    }

    // Pluto's series runs in the equinox of the date like the elements.
    m_Pluto.ComputePosition(d);
    m_Pluto.m_Lambda += m_LongitudeCorrection;

    // This needs the radians that ComputeOrbit leaves in the Moon's m_M and m_w, so it cannot move
    // above that call.
    m_Moon.ApplyPerturbations(m_Sun.m_M, m_Sun.m_w);

    const double Mj = m_Jupiter.m_M, Msat = m_Saturn.m_M, Mu = m_Uranus.m_M;
    // The terms come in degrees. Adding them does not build up from frame to frame, because
    // ComputeOrbit has just assigned each longitude and latitude anew.
    m_Jupiter.m_Lambda += solar::JupiterLongitudeTerms(Mj, Msat) * kRadians;
    m_Saturn.m_Lambda += solar::SaturnLongitudeTerms(Mj, Msat) * kRadians;
    m_Saturn.m_Beta += solar::SaturnLatitudeTerms(Mj, Msat) * kRadians;
    m_Uranus.m_Lambda += solar::UranusLongitudeTerms(Mj, Msat, Mu) * kRadians;

    // Drawing order: farthest from the Sun first, nearer ones later.
    std::sort(m_Planets.begin(), m_Planets.end(), [](const CPlanet* a, const CPlanet* b) {
        // m_r is still the distance from the Sun here; placement overwrites it later. The farthest
        // planet gets index 0, the lowest priority, and so is drawn first.
        return static_cast<float>(a->m_r) > static_cast<float>(b->m_r);
    });
    for (size_t i = 0; i < m_Planets.size(); ++i)
        if (Ogre::Entity* entity = m_Planets[i]->m_pEntity)
            entity->setRenderQueueGroupAndPriority(CPlanet::kRenderQueue,
                                                   static_cast<Ogre::ushort>(m_Planets[i]->m_PriorityBase + i));
}

void CSolarSystem::UpdateFactors() {
    // A linear blend: from 1 to 3 at t = 0.25 gives 1.5. From t = 1 on, the target is taken
    // exactly.
    const float t = m_FactorClock.Advance();
    for (Factor* factor : {&m_PlanetsFactor, &m_MoonFactor})
        factor->current = t < 1.0f ? factor->start * (1.0f - t) + factor->target * t : factor->target;
}

void CSolarSystem::Update(CSun* sun) {
    // J2000 is noon on 2000-01-01, which is 1.5 days after the zero point of the day number.
    ComputePositions(GetDaysSinceJ2000() + 1.5);
    UpdateFactors();
    // The Sun's own state stays as computed; the planets' geocentric sums take
    // it into their frame.
    const double sunLongitude = m_Sun.m_Lambda + m_LongitudeCorrection;
    for (CPlanet* body : m_Bodies) {
        // The factor goes in before UpdatePosition, which multiplies it into the node's scale.
        body->m_fDisplayFactor = body == &m_Moon ? m_MoonFactor.current : m_PlanetsFactor.current;
        body->UpdatePosition(sun, sunLongitude, m_Sun.m_r, m_Obliquity);
    }
}
