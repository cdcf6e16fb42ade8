/*
 * Answers questions about the graphics device from an override if one is set, else from OGRE's
 * active render system. On the second path Get gathers version numbers and capability flags into a
 * Stages value, and FeatureLevelOf reduces that to one level. The mutex guards the override alone;
 * OGRE is queried after it has been released.
 */
#include "Engine/DeviceInfo.h"

#include <OgreRenderSystem.h>
#include <OgreRenderSystemCapabilities.h>
#include <OgreRoot.h>

#include <mutex>
#include <optional>

namespace DeviceInfo {

namespace {

std::mutex g_Mutex;
std::optional<Record> g_Override;

std::uint32_t VendorId(Ogre::GPUVendor vendor) {
    switch (vendor) {
        case Ogre::GPU_NVIDIA: return kVendorNvidia;
        case Ogre::GPU_AMD: return kVendorAmd;
        case Ogre::GPU_INTEL: return kVendorIntel;
        default: return kVendorUnknown;
    }
}

// The minor numbers count only when the majors are equal: 4.0 satisfies 3.2, while 3.3 does not
// satisfy 4.3.
bool AtLeast(int major, int minor, int wantedMajor, int wantedMinor) {
    return major > wantedMajor || (major == wantedMajor && minor >= wantedMinor);
}

// The shading language version the GL version promises; a driver that names
// a lower one (or none) is taken at its word.
bool ShadingLanguageAtLeast(const Stages& stages, int wanted) {
    return stages.glslVersion == 0 || stages.glslVersion >= wanted;
}

}  // namespace

// Tries the highest level first. GL 4.1 with GLSL 4.10 falls short of 4.3, so it reaches 11_0 only
// if the tessellation and compute flags are both set, and otherwise gets 10_0. Without a GL
// version the flags alone decide.
std::uint32_t FeatureLevelOf(const Stages& stages) {
    const bool coreTessellationAndCompute =
        AtLeast(stages.glMajor, stages.glMinor, 4, 3) && ShadingLanguageAtLeast(stages, 430);
    if (coreTessellationAndCompute || (stages.tessellation && stages.compute)) return kFeatureLevel11_0;
    const bool coreGeometry = AtLeast(stages.glMajor, stages.glMinor, 3, 2) && ShadingLanguageAtLeast(stages, 150);
    if (coreGeometry || stages.geometry) return kFeatureLevel10_0;
    return kFeatureLevel9_3;
}

Record Get() {
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        // The copy is made while the lock is held, so a later change of the override cannot alter
        // what the caller received.
        if (g_Override) return *g_Override;
    }
    Record record;
    Ogre::Root* root = Ogre::Root::getSingletonPtr();
    Ogre::RenderSystem* system = root ? root->getRenderSystem() : nullptr;
    const Ogre::RenderSystemCapabilities* caps = system ? system->getCapabilities() : nullptr;
    if (!caps) return record;
    Stages stages;
    // Driver versions of other render systems are not GL versions, so they stay at 0 and out of
    // the comparisons.
    if (system->getName().find("OpenGL") != std::string::npos) {
        const Ogre::DriverVersion& version = system->getDriverVersion();
        stages.glMajor = version.major;
        stages.glMinor = version.minor;
        stages.glslVersion = system->getNativeShadingLanguageVersion();
    }
    stages.geometry = caps->hasCapability(Ogre::RSC_GEOMETRY_PROGRAM);
    // Tessellation needs both the hull and the domain stage; one alone does not count.
    stages.tessellation = caps->hasCapability(Ogre::RSC_TESSELLATION_HULL_PROGRAM) &&
                          caps->hasCapability(Ogre::RSC_TESSELLATION_DOMAIN_PROGRAM);
    stages.compute = caps->hasCapability(Ogre::RSC_COMPUTE_PROGRAM);
    record.featureLevel = FeatureLevelOf(stages);
    record.vendorId = VendorId(caps->getVendor());
    record.deviceName = caps->getDeviceName();
    record.compressedTextures = caps->hasCapability(Ogre::RSC_TEXTURE_COMPRESSION_DXT);
    return record;
}

void SetOverride(const Record& record) {
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Override = record;
}

void ClearOverride() {
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Override.reset();
}

ScopedOverride::ScopedOverride(const Record& record) {
    std::lock_guard<std::mutex> lock(g_Mutex);
    // Saving the old override and setting the new one under a single lock keeps another thread's
    // change from being lost between the two.
    m_HadPrevious = g_Override.has_value();
    if (m_HadPrevious) m_Previous = *g_Override;
    g_Override = record;
}

// Puts back what was in force at construction, so nested overrides have to end in reverse order of
// their creation.
ScopedOverride::~ScopedOverride() {
    std::lock_guard<std::mutex> lock(g_Mutex);
    if (m_HadPrevious)
        g_Override = m_Previous;
    else
        g_Override.reset();
}

}  // namespace DeviceInfo
