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

// The level whose Direct3D feature set the device's programmable stages match:
// tessellation and compute shaders 11_0, geometry shaders 10_0, else 9_3.
std::uint32_t FeatureLevel(const Ogre::RenderSystemCapabilities& caps) {
    if (caps.hasCapability(Ogre::RSC_TESSELLATION_HULL_PROGRAM) &&
        caps.hasCapability(Ogre::RSC_TESSELLATION_DOMAIN_PROGRAM) && caps.hasCapability(Ogre::RSC_COMPUTE_PROGRAM))
        return kFeatureLevel11_0;
    if (caps.hasCapability(Ogre::RSC_GEOMETRY_PROGRAM)) return kFeatureLevel10_0;
    return kFeatureLevel9_3;
}

}  // namespace

Record Get() {
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        if (g_Override) return *g_Override;
    }
    Record record;
    Ogre::Root* root = Ogre::Root::getSingletonPtr();
    Ogre::RenderSystem* system = root ? root->getRenderSystem() : nullptr;
    const Ogre::RenderSystemCapabilities* caps = system ? system->getCapabilities() : nullptr;
    if (!caps) return record;
    record.featureLevel = FeatureLevel(*caps);
    record.vendorId = VendorId(caps->getVendor());
    record.deviceName = caps->getDeviceName();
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
    m_HadPrevious = g_Override.has_value();
    if (m_HadPrevious) m_Previous = *g_Override;
    g_Override = record;
}

ScopedOverride::~ScopedOverride() {
    std::lock_guard<std::mutex> lock(g_Mutex);
    if (m_HadPrevious)
        g_Override = m_Previous;
    else
        g_Override.reset();
}

}  // namespace DeviceInfo
