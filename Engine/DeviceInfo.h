// What the engine knows of the graphics device: the Direct3D-style feature
// level that its content choices are keyed on, and the adapter vendor.
// Filled from the active OGRE render system's capabilities; tests override it.
#pragma once

#include <cstdint>
#include <string>

namespace DeviceInfo {

// Feature levels, as the Direct3D codes.
constexpr std::uint32_t kFeatureLevel9_1 = 0x9100;
constexpr std::uint32_t kFeatureLevel9_2 = 0x9200;
constexpr std::uint32_t kFeatureLevel9_3 = 0x9300;
constexpr std::uint32_t kFeatureLevel10_0 = 0xA000;
constexpr std::uint32_t kFeatureLevel10_1 = 0xA100;
constexpr std::uint32_t kFeatureLevel11_0 = 0xB000;
constexpr std::uint32_t kFeatureLevel11_1 = 0xB100;

// PCI vendor ids of the adapters the engine tells apart.
constexpr std::uint32_t kVendorUnknown = 0;
constexpr std::uint32_t kVendorNvidia = 0x10DE;
constexpr std::uint32_t kVendorAmd = 0x1002;
constexpr std::uint32_t kVendorIntel = 0x8086;

// What the render system tells of the device's programmable stages.
struct Stages {
    int glMajor = 0;        // the driver's GL version; 0 when not a GL driver
    int glMinor = 0;
    int glslVersion = 0;    // the native shading language version, 150 for 1.50; 0 when unknown
    bool geometry = false;  // a geometry-program capability
    bool tessellation = false;
    bool compute = false;
};

// The Direct3D feature level whose stages the device offers. GL 3.2 brought
// geometry shaders into the core (10_0), GL 4.0 tessellation and GL 4.3
// compute shaders (together 11_0); the render system's own capabilities
// count as well, for drivers that offer the stages as extensions only.
std::uint32_t FeatureLevelOf(const Stages& stages);

struct Record {
    std::uint32_t featureLevel = 0;  // 0: no render system
    std::uint32_t vendorId = kVendorUnknown;
    std::string deviceName;
    bool compressedTextures = false;  // S3TC (DXT1/3/5) textures are sampled as they are
};

// The override when one is set; else read from the active render system of
// the OGRE root (a record of zeros when there is no root or render system).
Record Get();

// Makes Get answer record until ClearOverride.
void SetOverride(const Record& record);
void ClearOverride();

// Sets an override for the lifetime of the object (tests).
class ScopedOverride {
public:
    explicit ScopedOverride(const Record& record);
    ~ScopedOverride();
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

private:
    bool m_HadPrevious;
    Record m_Previous;
};

}  // namespace DeviceInfo
