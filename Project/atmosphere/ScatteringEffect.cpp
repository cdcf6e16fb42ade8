/*
 * Computes the constants of an atmospheric scattering model from tuning values, writes them into
 * the vertex programs of registered materials and works out a ring of fog colours around the
 * camera on the CPU. A tuning change runs through UpdateParameters, which derives one constant set
 * for objects and one for the atmosphere and uploads both. The fog has its own state:
 * PrepareFogState tabulates what does not depend on camera or sun, and ComputeFogColors uses those
 * tables for every sector. Values that are not finite are stopped before they reach a material or
 * a colour.
 */
#include "Project/atmosphere/ScatteringEffect.h"

#include "Engine/GlobeGeometry.h"
#include "Engine/MaterialClone.h"
#include "Project/atmosphere/Sun.h"

#include <OgreGpuProgramParams.h>
#include <OgreLogManager.h>
#include <OgrePass.h>
#include <OgreQuaternion.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;

// Materials are matched by identity, not by name; the result is end() when the material is not in
// the set.
auto FindMaterial(std::vector<CScatteringEffect::ScatteringMaterial>& set, const Ogre::MaterialPtr& material) {
    return std::find_if(set.begin(), set.end(),
                        [&](const auto& record) { return record.material.get() == material.get(); });
}

bool Finite(float v) { return std::isfinite(v); }
bool Finite(const Ogre::Vector3& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }
bool Finite(const Ogre::Vector4& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z) && Finite(v.w); }

Ogre::Vector3 InverseFourthPower(const Ogre::Vector3& waveLengths) {
    return {1.0f / std::pow(waveLengths.x, 4.0f), 1.0f / std::pow(waveLengths.y, 4.0f),
            1.0f / std::pow(waveLengths.z, 4.0f)};
}

// A zero vector comes back unchanged instead of turning into NaN.
Ogre::Vector3 Unit(const Ogre::Vector3& v) {
    const float length = v.length();
    return length > 0.0f ? v / length : v;
}

// The rotation by degrees about a unit axis, applied to v.
Ogre::Vector3 Rotate(const Ogre::Vector3& v, const Ogre::Vector3& axis, float radians) {
    // The angle is in radians; ComputeFogColors converts its degrees before calling.
    return Ogre::Quaternion(Ogre::Radian(radians), axis) * v;
}

void Log(const std::string& line) {
    if (Ogre::LogManager::getSingletonPtr()) Ogre::LogManager::getSingleton().logMessage(line);
}

}  // namespace

// The position in this list is the slot number used throughout: ScatteringConstantValues, the
// records of BuildRecord and the write order in ApplyScatteringParameters all rely on it. A
// constant that is added or moved must change in all of them.
const std::array<const char*, kScatteringConstantCount> kScatteringConstantNames = {
    "gtemp",          "two_g",          "g2_add1",          "v3InvWavelengthK4PI",   "v3InvWavelengthKrESun",
    "KmESun",         "heightParameters", "v4RadiusValues", "v3ScaleM",              "v3ScaleR",
    "fStartDepthR",   "fStartDepthM",   "fStartFadingHeight", "fNightFogReduceFactor", "fNightFogReduceLimit"};

// Returns an empty string on success and the reason otherwise. The result is built in a copy, so
// on failure out keeps its former values.
std::string ComputeScatteringParameters(const ScatteringInputs& in, ScatteringParameters& out) {
    const float R = in.earthRadius, H = in.heightReduction;
    if (!(R > 0.0f)) return "no Earth radius";
    const float inner = in.innerRadiusFactor * R;
    // The height reduction shrinks only the part above the Earth radius: factor 1.2 gives 1.2 R
    // with H = 1 and 1.1 R with H = 0.5. The inner radius is not reduced.
    const float outer = (1.0f + (in.outerRadiusFactor - 1.0f) * H) * R;
    if (!(outer > inner)) return "the outer radius is not above the inner one";

    // Starting from the old values carries over the two night fog fields, which have no input
    // here.
    ScatteringParameters p = out;
    p.invWavelength4 = InverseFourthPower(in.waveLengths);
    p.g = in.g;
    p.heightParameters = {R, H, 0.0f, 0.0f};
    // Holds 1/outer, outer squared, inner and inner squared, in that order.
    p.radiusValues = {1.0f / outer, outer * outer, inner, inner * inner};
    const float scale = 1.0f / (outer - inner);
    // With R = 1, inner 1.0 and outer 1.2 the scale is 5, and a Mie depth of 0.1 makes the last
    // component 50.
    p.scaleM = {scale, in.scaleDepthMie, scale / in.scaleDepthMie};
    p.KrESun = in.Kr * in.ESun;
    p.Kr4PI = in.Kr * 4.0f * kPi;
    p.KmESun = in.Km * in.ESun;
    p.Km4PI = in.Km * 4.0f * kPi;
    p.scaleR = {in.scaleDepthRayleigh, scale / in.scaleDepthRayleigh, in.rayleighScaleFuncFactor};
    p.startFadingHeight = in.startFadingHeight;

    // The two exponentials are tested as well because ScatteringConstantValues sends them to the
    // shader: a depth of -0.001 is finite itself, but exp(1000) overflows a float.
    const bool finite = Finite(p.invWavelength4) && Finite(p.g) && Finite(p.heightParameters) &&
                        Finite(p.radiusValues) && Finite(p.scaleM) && Finite(p.KrESun) && Finite(p.KmESun) &&
                        Finite(p.Kr4PI) && Finite(p.Km4PI) && Finite(p.scaleR) && Finite(p.startFadingHeight) &&
                        Finite(std::exp(-1.0f / p.scaleR.x)) && Finite(std::exp(-1.0f / p.scaleM.y));
    if (!finite) return "a value is not finite";
    out = p;
    return {};
}

// Lists the values in slot order, each as long as its constant needs. For g = -0.95 the first
// three are about 0.0504, -1.9 and 1.9025, the parts of the Mie phase that do not depend on the
// angle.
std::array<std::vector<float>, kScatteringConstantCount> ScatteringConstantValues(const ScatteringParameters& p) {
    const float g2 = p.g * p.g;
    // Rayleigh extinction differs per channel, Mie is the same for all three. With Kr 0.0025, Km
    // 0.001 and red at 0.65 this is about 0.176 + 0.0126 = 0.189.
    const Ogre::Vector3 k4pi = p.invWavelength4 * p.Kr4PI + Ogre::Vector3(p.Km4PI);
    const Ogre::Vector3 krESun = p.invWavelength4 * p.KrESun;
    return {{
        {(1.0f - g2) * 1.5f / (g2 + 2.0f)},
        {2.0f * p.g},
        {g2 + 1.0f},
        {k4pi.x, k4pi.y, k4pi.z},
        {krESun.x, krESun.y, krESun.z},
        {p.KmESun},
        {p.heightParameters.x, p.heightParameters.y, p.heightParameters.z, p.heightParameters.w},
        {p.radiusValues.x, p.radiusValues.y, p.radiusValues.z, p.radiusValues.w},
        {p.scaleM.x, p.scaleM.y, p.scaleM.z},
        {p.scaleR.x, p.scaleR.y, p.scaleR.z},
        {std::exp(-1.0f / p.scaleR.x)},
        {std::exp(-1.0f / p.scaleM.y)},
        {p.startFadingHeight},
        {p.nightFogReduceFactor},
        {p.nightFogReduceLimit},
    }};
}

// The limits are tested before the cast, since converting a float that does not fit into an int is
// undefined. Fractions are cut off: 99.9 gives 99 sectors.
int ClampFogSectors(float value) {
    if (!(value >= 1.0f)) return 1;  // also NaN
    if (value >= 100.0f) return 100;
    return static_cast<int>(value);
}

// A polynomial in x, where callers pass 1 minus the cosine of the angle to the vertical. At x = 0
// it would be -0.00287; the absolute value keeps it from going negative, because the callers raise
// it to a fractional power, which would give NaN.
float ScatteringScaleFunction(float x) {
    return std::fabs((((x * 5.25f - 6.8f) * x + 3.83f) * x + 0.459f) * x - 0.00287f);
}

// The exponent is tunable here, whereas MieScale fixes it at 0.75. At x = 0 with depth 0.25 and
// exponent 0.5 the result is about 0.264.
float RayleighScale(const FogScatteringState& s, float x) {
    return s.scaleDepthR * std::exp(std::pow(ScatteringScaleFunction(x), s.rayleighScaleFuncFactor));
}

float MieScale(const FogScatteringState& s, float x) {
    return s.scaleDepthM * std::exp(std::pow(ScatteringScaleFunction(x), 0.75f));
}

// With g = -0.95 the value runs from about 0.0136 at cosPhi = 1 to about 806 at cosPhi = -1, a
// narrow peak. At g = 1 or -1 one end becomes 0/0; ComputeFogColors turns such a channel to 0.
float MiePhase(float cosPhi, float g) {
    const float g2 = g * g;
    return 1.5f * ((1.0f - g2) / (2.0f + g2)) * (1.0f + cosPhi * cosPhi) /
           std::pow(1.0f + g2 - 2.0f * g * cosPhi, 1.5f);
}

// Tabulates one reference ray through the atmosphere for use by all sectors. On failure valid
// stays false, but eye height, sector count and sector angle are set already, because
// FogStartVector and the size of the colour list still need them.
bool PrepareFogState(FogScatteringState& s, float earthRadius) {
    s.valid = false;
    s.k4pi = s.invWavelength4 * (s.Kr * 4.0f * kPi) + Ogre::Vector3(s.Km * 4.0f * kPi);
    s.eyeHeight = earthRadius * s.fogColorHeightFactor;
    // Must precede the division below, which would otherwise meet 0 sectors.
    s.sectors = std::clamp(s.sectors, 1, 100);
    s.sectorAngle = 360.0f / static_cast<float>(s.sectors);
    if (!(earthRadius > 0.0f) || !(s.outerRadius > s.innerRadius) || !(s.eyeHeight > 0.0f)) return false;

    s.scale = 1.0f / (s.outerRadius - s.innerRadius);
    s.scaleOverScaleDepthR = s.scale / s.scaleDepthR;
    s.scaleOverScaleDepthM = s.scale / s.scaleDepthM;
    // This is the density at the outer radius, relative to 1 at the inner one: depth 0.25 gives
    // exp(-4), about 0.018.
    s.startDepthR = std::exp(-1.0f / s.scaleDepthR);
    s.startDepthM = std::exp(-1.0f / s.scaleDepthM);
    s.g2 = s.g * s.g;
    s.krESun = s.invWavelength4 * (s.ESun * s.Kr);
    s.kmESun = s.ESun * s.Km;

    const std::size_t n = static_cast<std::size_t>(s.samples);
    for (auto* table : {&s.height, &s.depthR, &s.depthM, &s.cameraScaleR, &s.cameraScaleM}) table->assign(n, 0.0f);

    // A reference ray from 1.5 outer radii that grazes the eye-height sphere.
    const Ogre::Vector3 p0(1.5f * s.outerRadius, 0.0f, 0.0f);
    // The tangent point, the centre and p0 form a right triangle, so the cosine is eye height over
    // distance. With outer radius 1.2 and eye height 1.01 the distance is 1.8 and the angle about
    // 56 degrees.
    const float theta = std::acos(std::clamp(s.eyeHeight / (1.5f * s.outerRadius), -1.0f, 1.0f));
    const Ogre::Vector3 axis = GetPerpendicularVector(p0);
    const Ogre::Vector3 touch = Rotate(Unit(p0), axis, theta) * s.eyeHeight;
    const Ogre::Vector3 dir = Unit(touch - p0);

    // Intersects the ray with the outer sphere; dir has unit length, so the quadratic term is 1.
    // In the same example b is about -2.98 and c is 1.8, which gives nearT 0.842 and farT 2.138.
    const float b = 2.0f * p0.dotProduct(dir);
    const float c = p0.squaredLength() - s.outerRadius * s.outerRadius;
    // If the ray misses the outer sphere the discriminant is negative; 0 avoids the NaN from the
    // root and makes both hits coincide.
    const float d = std::max(b * b - 4.0f * c, 0.0f);
    const float nearT = (-b - std::sqrt(d)) * 0.5f;
    const float farT = (-b + std::sqrt(d)) * 0.5f;

    const Ogre::Vector3 start = p0 + dir * nearT;
    // Despite its name this is a cosine: start lies on the outer sphere, so dividing by that
    // radius normalises it. In the example it is -0.54, and the scale functions get 1.54.
    s.startAngle = dir.dotProduct(start) / s.outerRadius;
    s.startOffsetR = s.startDepthR * RayleighScale(s, 1.0f - s.startAngle);
    s.startOffsetM = s.startDepthM * MieScale(s, 1.0f - s.startAngle);
    // The chord of about 1.296 in nine samples gives steps of 0.144.
    s.sampleLength = (farT - nearT) / s.samples;
    s.scaledLength = s.sampleLength * s.scale;

    bool finite = Finite(s.scale) && Finite(s.startOffsetR) && Finite(s.startOffsetM) && Finite(s.scaledLength) &&
                  Finite(s.k4pi) && Finite(s.krESun) && Finite(s.kmESun);
    for (std::size_t j = 0; j < n; ++j) {
        // Samples sit in the middle of their step, hence the half.
        const Ogre::Vector3 p = start + dir * (s.sampleLength * (static_cast<float>(j) + 0.5f));
        s.height[j] = p.length();
        // The density is 1 at the inner radius and falls off exponentially; halfway up, with a
        // scale depth of 0.25, it is exp(-2), about 0.135.
        s.depthR[j] = std::exp((s.innerRadius - s.height[j]) * s.scaleOverScaleDepthR);
        s.depthM[j] = std::exp((s.innerRadius - s.height[j]) * s.scaleOverScaleDepthM);
        const float x = s.height[j] > 0.0f ? 1.0f - dir.dotProduct(p) / s.height[j] : 1.0f;
        s.cameraScaleR[j] = RayleighScale(s, x);
        s.cameraScaleM[j] = MieScale(s, x);
        // A height of 0 is refused because ComputeFogColors divides by it.
        finite = finite && Finite(s.height[j]) && s.height[j] > 0.0f && Finite(s.depthR[j]) && Finite(s.depthM[j]) &&
                 Finite(s.cameraScaleR[j]) && Finite(s.cameraScaleM[j]);
    }
    s.valid = finite;
    return finite;
}

Ogre::Vector3 FogStartVector(const FogScatteringState& s, const Ogre::Vector3& camera) {
    const float distance = camera.length();
    // Nearer than the eye height the touching line does not exist: the point
    // below the camera stands in for it.
    const float cosine = distance > 0.0f ? std::clamp(s.eyeHeight / distance, -1.0f, 1.0f) : 1.0f;
    const float theta = std::acos(cosine);
    return Rotate(Unit(camera), GetPerpendicularVector(camera), theta) * s.eyeHeight;
}

// Integrates the light scattered towards the camera along one ray per sector. The sun must be a
// unit vector, since its dot products are used as cosines.
void ComputeFogColors(const FogScatteringState& s, const Ogre::Vector3& camera, const Ogre::Vector3& sun,
                      Ogre::Vector3& startVector, std::vector<Ogre::ColourValue>& colours) {
    startVector = FogStartVector(s, camera);
    // Without usable constants the colours keep their last values.
    if (!s.valid) return;
    // One colour per sector; the list is resized only after the check, so a failed preparation
    // does not disturb it.
    colours.resize(static_cast<std::size_t>(std::max(s.sectors, 1)));
    const Ogre::Vector3 axis = Unit(camera);
    const float c = camera.squaredLength() - s.outerRadius * s.outerRadius;
    const std::size_t n = s.height.size();

    for (std::size_t i = 0; i < colours.size(); ++i) {
        // Sectors run in the negative direction: with 100 of them each is 3.6 degrees wide, and
        // sector 25 lies at -90 degrees.
        const float angle = -static_cast<float>(i) * s.sectorAngle * kPi / 180.0f;
        // A camera at the centre has no axis to turn about, so all sectors then share the start
        // vector.
        const Ogre::Vector3 target = axis.isZeroLength() ? startVector : Rotate(startVector, axis, angle);
        const Ogre::Vector3 dir = Unit(target - camera);
        const float b = 2.0f * dir.dotProduct(camera);
        const float d = std::max(b * b - 4.0f * c, 0.0f);
        // Inside the outer sphere this is negative: the ray then begins behind the camera, where
        // its line enters the atmosphere.
        const float nearT = (-b - std::sqrt(d)) * 0.5f;
        // Beginning half a step behind the entry point puts the samples at the tabulated heights,
        // because every line that touches the eye-height sphere cuts the outer sphere in a chord
        // of the same length. That is why the density and camera tables serve all sectors.
        Ogre::Vector3 p = camera + dir * nearT + dir * (s.sampleLength * 0.5f);

        Ogre::Vector3 accR = Ogre::Vector3::ZERO, accM = Ogre::Vector3::ZERO;
        for (std::size_t j = 0; j < n; ++j) {
            const float x = 1.0f - p.dotProduct(sun) / s.height[j];
            // The exponent adds the path towards the sun and the tabulated camera path, weighted
            // by density, to the offset of the entry point. It is negative, so more air dims the
            // sample; k4pi then makes the loss depend on the channel.
            const float sR = -((RayleighScale(s, x) + s.cameraScaleR[j]) * s.depthR[j] + s.startOffsetR);
            const float sM = -((MieScale(s, x) + s.cameraScaleM[j]) * s.depthM[j] + s.startOffsetM);
            for (int ch = 0; ch < 3; ++ch) {
                accR[ch] += std::exp(sR * s.k4pi[ch]) * s.scaledLength * s.depthR[j];
                accM[ch] += std::exp(sM * s.k4pi[ch]) * s.scaledLength * s.depthM[j];
            }
            p += dir * s.sampleLength;
        }

        // Points from the target back to the camera, so cosPhi is -1 when the viewer looks
        // straight at the sun. A negative g therefore puts the Mie peak around the sun.
        const Ogre::Vector3 v = camera - target;
        const float length = v.length();
        const float cosPhi = length > 0.0f ? std::clamp(sun.dotProduct(v) / length, -1.0f, 1.0f) : 0.0f;
        // Between 0.75 at a right angle and 1.5 along or against the sun.
        const float rayleighPhase = 0.75f * (1.0f + cosPhi * cosPhi);
        const float miePhase = MiePhase(cosPhi, s.g);
        Ogre::ColourValue colour(0.0f, 0.0f, 0.0f, 1.0f);
        for (int ch = 0; ch < 3; ++ch) {
            const float value = accM[ch] * s.kmESun * miePhase + accR[ch] * s.krESun[ch] * rayleighPhase;
            // Values above 1 are cut off, and a channel that is not finite becomes black. Alpha
            // stays 1.
            colour[ch] = Finite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
        }
        colours[i] = colour;
    }
}

// While initialised is false PrepareFogIntegration does nothing, so a handler that runs during
// linking cannot integrate half-filled state. Without a tuning control the flag stays false.
CScatteringEffect::CScatteringEffect(CSun* sun, TuningControl* tuning) : CTuningControlListener(tuning), m_pSun(sun) {
    m_Fog.initialised = false;
    m_Fog.samples = 9.0f;
    if (!tuning) return;

    // The results are not used here. Value asks for the same keys with a fallback of 0, so this
    // block is where the non-zero defaults stand.
    GetParameter(Key("Kr"), 0.0025f);
    GetParameter(Key("Km"), 0.001f);
    GetParameter(Key("G"), -0.95f);
    GetParameter(Key("WaveLengths.r"), 0.65f);
    GetParameter(Key("WaveLengths.g"), 0.57f);
    GetParameter(Key("WaveLengths.b"), 0.475f);
    GetParameter(Key("ESun"), 30.0f);
    GetParameter(Key("ScaleDepthRayleigh"), 0.25f);
    GetParameter(Key("ScaleDepthMie"), 0.1f);
    GetParameter(Key("Atmosphere.InnerRadiusFactor"), 0.95f);
    GetParameter(Key("Atmosphere.OuterRadiusFactor"), 1.2f);
    GetParameter(Key("Atmosphere.RayleighScaleFuncFactor"), 0.5f);
    GetParameter(Key("Atmosphere.StartFadingHeight"), 0.9f);
    GetParameter(Key("Objects.InnerRadiusFactor"), 1.0f);
    GetParameter(Key("Objects.OuterRadiusFactor"), 1.2f);
    GetParameter(Key("Objects.FogColorHeightFactor"), 1.01f);
    GetParameter(Key("Objects.FogSectors"), 100.0f);

    // Linked ahead of the radius handlers, which multiply by m_fEarthRadius. The handler itself
    // just stores the value.
    AddParameterLink("EarthRadius", [this](float radius) { m_fEarthRadius = radius; });
    m_fHeightReductionFactor = 1.0f;

    // The arguments are ignored because UpdateParameters reads every value afresh from the tuning
    // tree.
    AddParameterLink(Key("Objects.InnerRadiusFactor"), Key("Objects.OuterRadiusFactor"),
                     Key("Atmosphere.StartFadingHeight"), [this](float, float, float) { UpdateParameters(); });
    AddParameterLink(Key("Objects.FogColorHeightFactor"), Key("Objects.FogSectors"),
                     Key("Atmosphere.InnerRadiusFactor"), Key("Atmosphere.OuterRadiusFactor"),
                     [this](float heightFactor, float sectors, float inner, float outer) {
                         const float R = m_fEarthRadius, H = m_fHeightReductionFactor;
                         m_Fog.fogColorHeightFactor = heightFactor;
                         m_Fog.sectors = ClampFogSectors(sectors);
                         m_Fog.innerRadius = inner * R;
                         // The same formula as in ComputeScatteringParameters; the two must agree,
                         // or fog and sky would use different atmospheres. The fog takes the
                         // atmosphere's factors, not those of the objects.
                         m_Fog.outerRadius = (1.0f + (outer - 1.0f) * H) * R;
                         PrepareFogIntegration();
                         UpdateParameters();
                     });
    AddParameterLink(Key("ScaleDepthRayleigh"), Key("ScaleDepthMie"), Key("Kr"), Key("Km"),
                     [this](float depthR, float depthM, float kr, float km) {
                         m_Fog.scaleDepthR = depthR;
                         m_Fog.scaleDepthM = depthM;
                         m_Fog.Kr = kr;
                         m_Fog.Km = km;
                         PrepareFogIntegration();
                         UpdateParameters();
                     });
    AddParameterLink(Key("WaveLengths.r"), Key("WaveLengths.g"), Key("WaveLengths.b"), Key("ESun"), Key("G"),
                     [this](float r, float g, float b, float eSun, float asymmetry) {
                         m_Fog.invWavelength4 = InverseFourthPower({r, g, b});
                         m_Fog.ESun = eSun;
                         m_Fog.g = asymmetry;
                         PrepareFogIntegration();
                         UpdateParameters();
                     });
    AddParameterLink(Key("Atmosphere.RayleighScaleFuncFactor"), [this](float factor) {
        m_Fog.rayleighScaleFuncFactor = factor;
        PrepareFogIntegration();
        UpdateParameters();
    });
    AddParameterLink(Key("Objects.NightFogReduceFactor"), Key("Objects.NightFogReduceLimit"),
                     [this](float factor, float limit) {
                         // Night fog needs no derivation, so it goes straight into both sets and
                         // is uploaded without UpdateParameters.
                         for (ScatteringParameters* p : {&m_ObjectsParameters, &m_AtmosphereParameters}) {
                             p->nightFogReduceFactor = factor;
                             p->nightFogReduceLimit = limit;
                         }
                         ApplyToAllMaterials();
                     });

    // The links have been made, so the tables can be computed once for the complete state.
    m_Fog.initialised = true;
    PrepareFogIntegration();
}

CScatteringEffect::~CScatteringEffect() {
    // The handlers capture this and reach into the material sets, so they are removed before those
    // are cleared.
    ClearAllParameterLinks();
    m_Objects.clear();
    m_Atmosphere.clear();
}

float CScatteringEffect::Value(const std::string& part) const { return GetParameter(Key(part), 0.0f); }

// Looks up once where each constant sits in the float buffer of every pass of the first technique,
// so that later updates need no search by name.
CScatteringEffect::ScatteringMaterial CScatteringEffect::BuildRecord(Ogre::MaterialPtr material) {
    ScatteringMaterial record;
    record.material = std::move(material);
    Ogre::Technique* technique =
        record.material->getNumTechniques() > 0 ? record.material->getTechnique(0) : nullptr;
    if (!technique) return record;
    for (Ogre::Pass* pass : technique->getPasses()) {
        std::array<std::int32_t, kScatteringConstantCount> indices, sizes;
        // An index of -1 marks a constant that the pass does not take; ApplyScatteringParameters
        // skips it.
        indices.fill(-1);
        sizes.fill(0);
        // A pass without a vertex program takes nothing.
        const Ogre::GpuProgramParametersSharedPtr parameters =
            pass->hasVertexProgram() ? pass->getVertexProgramParameters() : nullptr;
        for (std::size_t slot = 0; parameters && slot < kScatteringConstantCount; ++slot) {
            const Ogre::GpuConstantDefinition* definition =
                FindDeclaredConstant(parameters, kScatteringConstantNames[slot]);
            // The values are written as raw floats, so a constant of another type must be left
            // out.
            if (!definition || !definition->isFloat()) continue;
            indices[slot] = static_cast<std::int32_t>(definition->physicalIndex);
            sizes[slot] = static_cast<std::int32_t>(definition->elementSize * std::max<std::size_t>(
                                                                                  definition->arraySize, 1));
        }
        // Added even when the pass takes nothing, because position i in these lists must stay the
        // pass number.
        record.indices.push_back(indices);
        record.sizes.push_back(sizes);
    }
    return record;
}

void CScatteringEffect::ApplyScatteringParameters(const ScatteringMaterial& record,
                                                  const ScatteringParameters& parameters) {
    if (!record.material || record.material->getNumTechniques() == 0) return;
    Ogre::Technique* technique = record.material->getTechnique(0);
    const auto values = ScatteringConstantValues(parameters);
    // The Mie start depth goes before the Rayleigh one.
    static constexpr std::array<std::size_t, kScatteringConstantCount> kOrder = {0, 1,  2,  3,  4,  5,  6, 7,
                                                                                  8, 9, 11, 10, 12, 13, 14};
    // Takes the smaller count in case the technique has fewer or more passes now than when the
    // record was built.
    const std::size_t passes = std::min<std::size_t>(record.indices.size(), technique->getNumPasses());
    for (std::size_t i = 0; i < passes; ++i) {
        Ogre::Pass* pass = technique->getPass(static_cast<unsigned short>(i));
        if (!pass->hasVertexProgram()) continue;
        const Ogre::GpuProgramParametersSharedPtr target = pass->getVertexProgramParameters();
        for (std::size_t slot : kOrder) {
            const std::int32_t index = record.indices[i][slot];
            if (index < 0) continue;
            // Writes no more than either side holds: a constant with room for four floats still
            // gets just the three of v3ScaleM, and a shorter one is not overrun.
            const std::size_t count =
                std::min<std::size_t>(values[slot].size(), static_cast<std::size_t>(record.sizes[i][slot]));
            target->_writeRawConstants(static_cast<std::size_t>(index), values[slot].data(), count);
        }
    }
}

// Adding a material again only writes its values anew; the stored indices are not refreshed. A
// material whose vertex program has changed layout must be removed before it is added again.
void CScatteringEffect::Register(std::vector<ScatteringMaterial>& set, Ogre::MaterialPtr material,
                                 const ScatteringParameters& parameters) {
    if (!material) return;
    auto it = FindMaterial(set, material);
    if (it == set.end()) {
        set.push_back(BuildRecord(std::move(material)));
        // push_back may move the records, so the iterator is taken afresh.
        it = std::prev(set.end());
    }
    ApplyScatteringParameters(*it, parameters);
}

void CScatteringEffect::AddMaterial(Ogre::MaterialPtr material) {
    Register(m_Objects, std::move(material), m_ObjectsParameters);
}

void CScatteringEffect::AddAtmosphereMaterial(Ogre::MaterialPtr material) {
    Register(m_Atmosphere, std::move(material), m_AtmosphereParameters);
}

// Searches the objects' set alone; an unknown material is ignored.
void CScatteringEffect::RemoveMaterial(Ogre::MaterialPtr material) {
    const auto it = FindMaterial(m_Objects, material);
    if (it != m_Objects.end()) m_Objects.erase(it);
}

bool CScatteringEffect::HasMaterial(const Ogre::MaterialPtr& material) const {
    return std::any_of(m_Objects.begin(), m_Objects.end(),
                       [&](const ScatteringMaterial& record) { return record.material.get() == material.get(); });
}

// Updates both sets or neither. They share the inputs except for the two radius factors, which are
// exchanged between the calls; if either fails, the reason is logged and the materials keep their
// last constants.
void CScatteringEffect::UpdateParameters() {
    if (!m_TuningControl) return;
    ScatteringInputs in;
    in.earthRadius = m_fEarthRadius;
    in.heightReduction = m_fHeightReductionFactor;
    in.waveLengths = {Value("WaveLengths.r"), Value("WaveLengths.g"), Value("WaveLengths.b")};
    in.g = Value("G");
    in.Kr = Value("Kr");
    in.Km = Value("Km");
    in.ESun = Value("ESun");
    in.scaleDepthRayleigh = Value("ScaleDepthRayleigh");
    in.scaleDepthMie = Value("ScaleDepthMie");
    in.rayleighScaleFuncFactor = Value("Atmosphere.RayleighScaleFuncFactor");
    in.startFadingHeight = Value("Atmosphere.StartFadingHeight");

    ScatteringParameters objects = m_ObjectsParameters, atmosphere = m_AtmosphereParameters;
    in.innerRadiusFactor = Value("Objects.InnerRadiusFactor");
    in.outerRadiusFactor = Value("Objects.OuterRadiusFactor");
    std::string problem = ComputeScatteringParameters(in, objects);
    if (problem.empty()) {
        in.innerRadiusFactor = Value("Atmosphere.InnerRadiusFactor");
        in.outerRadiusFactor = Value("Atmosphere.OuterRadiusFactor");
        problem = ComputeScatteringParameters(in, atmosphere);
    }
    if (!problem.empty()) {
        Log("Scattering constants not updated: " + problem);
        return;
    }
    m_ObjectsParameters = objects;
    m_AtmosphereParameters = atmosphere;
    ApplyToAllMaterials();
}

void CScatteringEffect::ApplyToAllMaterials() {
    for (const ScatteringMaterial& record : m_Objects) ApplyScatteringParameters(record, m_ObjectsParameters);
    for (const ScatteringMaterial& record : m_Atmosphere) ApplyScatteringParameters(record, m_AtmosphereParameters);
}

void CScatteringEffect::PrepareFogIntegration() {
    if (!m_Fog.initialised) return;
    // The result can be ignored because valid records it. The sector count is clamped even on
    // failure, so the resize below gets 1 to 100.
    PrepareFogState(m_Fog, m_fEarthRadius);
    // Sectors that are new start black; those already there keep their colour until the next
    // calculation.
    m_FogColors.resize(static_cast<std::size_t>(m_Fog.sectors), Ogre::ColourValue(0.0f, 0.0f, 0.0f, 1.0f));
}

// Uses the camera position as last stored in the member, so that has to be set first. Without a
// sun the light comes from straight up the y axis.
void CScatteringEffect::CalculateFogColors() {
    const Ogre::Vector3 sun = m_pSun ? m_pSun->GetDirection() : Ogre::Vector3::UNIT_Y;
    ComputeFogColors(m_Fog, m_CameraPosition, sun, m_StartVector, m_FogColors);
}
