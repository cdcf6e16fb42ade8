// The grass of the Harrowin and Orbisle themes: read from the grass cache in
// the user's cache folder, or scattered over the surfaces of the grass scene
// and then cached for the next start. A cache is used only when its header
// and every area record check out against the end of the file; anything else
// is logged, dropped and rebuilt.
#include "Project/earth/Earth.h"

#include "Engine/Log.h"
#include "Engine/MeshGeometry.h"
#include "Engine/SceneLoader.h"
#include "Engine/util.h"
#include "FileUtils/FileUtils.h"
#include "Project/materials/EarthMaterialManager.h"
#include "Project/population/EarthGrass.h"
#include "Project/population/EarthGrassArea.h"
#include "platform/AtomicFile.h"
#include "platform/KeptFile.h"
#include "platform/Paths.h"
#include "platform/StartupHeap.h"

#include <OgreEntity.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kGrassCacheName = "grass.bin";
// The globe's opaque water, behind which no blade shows.
const char* const kOceanEntity = "Ocean01";
const char* const kGrassGroup = "Harrowin";
const char* const kGrassSample = "Grass_sample01_01";
const char* const kGrassRegions[] = {"SAM", "NAM", "AFR", "AFR_Horn", "ASIA", "EUR", "OCE", "AUS"};
constexpr std::uint32_t kGrassCacheVersion = 2;
constexpr std::uint32_t kGrassCacheHeaderSize = 16;
constexpr std::uint32_t kGrassCacheReserved = 15;
// Frames of the start theme drawn after its fade-in before its grass is
// scattered.
constexpr int kGrassDelayFrames = 10;
// One area a region at most.
constexpr std::uint32_t kGrassCacheMaxAreas = std::size(kGrassRegions);
// Far more than the regions' blades make (at the default count a cache is
// some 20 MB); a larger file is no cache of ours.
constexpr std::uint64_t kGrassCacheMaxSize = 256ull << 20;

// The distance from the origin to the nearest point of the triangle abc.
float DistanceToTriangle(const Ogre::Vector3& a, const Ogre::Vector3& b, const Ogre::Vector3& c) {
    // The nearest point by the regions of the triangle's corners, edges and
    // face, as the barycentric tests of the origin p = 0 find it.
    const Ogre::Vector3 ab = b - a, ac = c - a, ap = -a;
    const float d1 = ab.dotProduct(ap), d2 = ac.dotProduct(ap);
    if (d1 <= 0.0f && d2 <= 0.0f) return a.length();
    const Ogre::Vector3 bp = -b;
    const float d3 = ab.dotProduct(bp), d4 = ac.dotProduct(bp);
    if (d3 >= 0.0f && d4 <= d3) return b.length();
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return (a + ab * (d1 / (d1 - d3))).length();
    const Ogre::Vector3 cp = -c;
    const float d5 = ab.dotProduct(cp), d6 = ac.dotProduct(cp);
    if (d6 >= 0.0f && d5 <= d6) return c.length();
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return (a + ac * (d2 / (d2 - d6))).length();
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f)
        return (b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)))).length();
    const float denominator = va + vb + vc;
    if (!(std::fabs(denominator) > 0.0f)) return std::min({a.length(), b.length(), c.length()});
    return (a + ab * (vb / denominator) + ac * (vc / denominator)).length();
}

std::uint32_t ReadU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

void WriteU32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void RefuseGrassCache(const std::string& why) {
    LogMessage(FormatString("Grass cache %s not used: %s; the grass is scattered again.", kGrassCacheName,
                            why.c_str()));
}

// What a cache's header can say: its version, a first record inside the
// file, and no more areas than there are grass regions.
std::string CheckGrassCacheHeader(const std::uint8_t* header, std::size_t length, std::uint64_t fileSize) {
    if (length < kGrassCacheHeaderSize) return "shorter than its header";
    const std::uint32_t version = ReadU32(header);
    if (version != kGrassCacheVersion) return FormatString("format version %u", version);
    const std::uint32_t offset = ReadU32(header + 4);
    if (offset < kGrassCacheHeaderSize || offset > fileSize)
        return FormatString("first record at byte %u of %llu", offset, static_cast<unsigned long long>(fileSize));
    const std::uint32_t count = ReadU32(header + 8);
    if (count > kGrassCacheMaxAreas)
        return FormatString("%u areas where there are %u regions", count, kGrassCacheMaxAreas);
    return {};
}

// The cache's bytes: the copy in the cache folder (written by an earlier
// load, perhaps in this run), else one the resource groups hold. Nothing
// when there is none, or when the file is refused (logged).
std::optional<std::vector<std::uint8_t>> ReadGrassCacheFile() {
    const platform::KeptFileFormat format{kGrassCacheMaxSize, kGrassCacheHeaderSize, &CheckGrassCacheHeader};
    platform::KeptFile file = platform::ReadKeptFile(platform::CacheDir() / kGrassCacheName, format);
    if (file.outcome == platform::KeptFile::Outcome::Missing) file = ReadKeptResource(kGrassCacheName, format);
    if (file.IsRefused()) RefuseGrassCache(file.why);
    if (!file.IsRead()) return std::nullopt;
    return std::move(file.bytes);
}

// Appends one area per record of the cache image. False, with a log line and
// nothing appended, when the image is not a usable cache.
bool ReadGrassCacheImage(const std::vector<std::uint8_t>& bytes, TuningControl* tuning,
                         Ogre::SceneManager* sceneManager, std::vector<CEarthGrassArea*>& areas) {
    auto refuse = [](const std::string& why) {
        RefuseGrassCache(why);
        return false;
    };
    // The count is bounded before any area is made.
    const std::string why = CheckGrassCacheHeader(bytes.data(), bytes.size(), bytes.size());
    if (!why.empty()) return refuse(why);
    const std::uint32_t offset = ReadU32(bytes.data() + 4);
    const std::uint32_t count = ReadU32(bytes.data() + 8);

    GrassCacheCursor cursor{bytes.data() + offset, bytes.data() + bytes.size()};
    std::vector<std::unique_ptr<CEarthGrassArea>> read;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto area = std::make_unique<CEarthGrassArea>(tuning, sceneManager, cursor);
        if (area->IsRefused()) return refuse(FormatString("area record %u of %u is damaged", i + 1, count));
        read.push_back(std::move(area));
    }
    for (auto& area : read) areas.push_back(area.release());
    return true;
}

// Writes the header and every area's record in one piece, so that the old
// cache stays whole when anything fails.
void WriteGrassCache(const std::vector<CEarthGrassArea*>& areas) {
    std::string bytes;
    WriteU32(bytes, kGrassCacheVersion);
    WriteU32(bytes, kGrassCacheHeaderSize);
    WriteU32(bytes, static_cast<std::uint32_t>(areas.size()));
    WriteU32(bytes, kGrassCacheReserved);
    std::ostringstream records(std::ios::binary);
    for (const CEarthGrassArea* area : areas) {
        if (!area->Save(records)) {
            LogMessage(FormatString("%s: %s cannot be written; no grass cache.", __PRETTY_FUNCTION__,
                                    area->m_Name.c_str()));
            return;
        }
    }
    bytes += records.str();

    const std::filesystem::path folder = platform::CacheDir();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string failure = platform::WriteFileAtomically(folder / kGrassCacheName, bytes, 0644);
    if (!failure.empty()) LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, failure.c_str()));
}

}  // namespace

void CEarth::LoadGrass(std::uint8_t renderQueue) {
    CancelGrassScatter();
    m_GrassRenderQueue = renderQueue;
    if (LoadGrassFromCache()) return;
    BeginGrassScatter();
    while (StepGrassScatter()) {
    }
}

void CEarth::LoadOrbisleGrass() {
    CancelGrassScatter();
    m_GrassRenderQueue = kOrbisleGrassRenderQueue;
    if (!LoadGrassFromCache()) m_nGrassDelayFrames = kGrassDelayFrames;
}

bool CEarth::LoadGrassFromCache() {
    m_pGrass.reset();
    m_pGrass = std::make_unique<CEarthGrass>(&m_TuningControl, m_pSceneMgr);
    const auto bytes = ReadGrassCacheFile();
    if (!bytes || !ReadGrassCacheImage(*bytes, &m_TuningControl, m_pSceneMgr, m_pGrass->m_Areas)) return false;
    FinishGrass();
    return true;
}

void CEarth::BeginGrassScatter() {
    if (!m_pGrass) m_pGrass = std::make_unique<CEarthGrass>(&m_TuningControl, m_pSceneMgr);
    auto loader = MakeSceneLoader(kGrassGroup);
    try {
        loader->Load("grass.SSS", m_pSceneMgr);
    } catch (const std::exception& error) {
        LogMessage(FormatString("%s: grass.SSS: %s", __PRETTY_FUNCTION__, error.what()));
    }
    // Without the sample there is no grass, and nothing to cache.
    if (!m_pSceneMgr->hasEntity(kGrassSample)) return;
    m_pGrassSample = m_pSceneMgr->getEntity(kGrassSample);
    m_pGrassSample->setVisible(false);
    m_nGrassRegion = 0;
    // Nothing shows before every region is there and has its materials.
    m_pGrass->m_Visible = false;
}

bool CEarth::StepGrassScatter() {
    if (!m_pGrassSample || !m_pGrass) return false;
    const std::string name =
        m_nGrassRegion < std::size(kGrassRegions) ? std::string("Grass_surface_") + kGrassRegions[m_nGrassRegion] : "";
    if (!name.empty() && m_pSceneMgr->hasEntity(name)) {
        Ogre::Entity* surface = m_pSceneMgr->getEntity(name);
        surface->setVisible(false);
        auto* area = new CEarthGrassArea(&m_TuningControl, m_pSceneMgr, surface, m_pGrassSample);
        area->m_Visible = false;
        for (Ogre::Entity* cell : area->m_Cells)
            if (cell) cell->setVisible(false);
        m_pGrass->m_Areas.push_back(area);
        if (++m_nGrassRegion < std::size(kGrassRegions)) return true;
    }
    m_pGrassSample = nullptr;
    WriteGrassCache(m_pGrass->m_Areas);
    // The cells' geometry stays in their buffers. The copies the cache was
    // written from, and the scatter's own memory, go back to the system: a
    // start that scattered would otherwise keep some 70 MB more than one
    // that read the cache.
    for (CEarthGrassArea* area : m_pGrass->m_Areas) area->ReleaseRecordGeometry();
    platform::GiveBackFreeMemory();
    FinishGrass();
    return false;
}

void CEarth::UpdateGrassScatter() {
    if (m_nGrassDelayFrames > 0) {
        // The delay counts from the end of the start's fade-in.
        if (!m_bFadeIn) --m_nGrassDelayFrames;
        return;
    }
    if (m_nGrassDelayFrames == 0) {
        m_nGrassDelayFrames = -1;
        BeginGrassScatter();
        return;
    }
    if (m_pGrassSample && !StepGrassScatter()) UpdateScaleDependentAlpha(m_fZoomScale.load());
}

void CEarth::FinishGrass() {
    DestroySceneNodesMatching("Grass_(surface|sample).*");
    m_pGrass->m_fGlobeRadius = GlobeOccluderRadius();
    m_pGrass->SetRenderQueueGroup(m_GrassRenderQueue);
    if (m_pMaterialManager) {
        m_pMaterialManager->CreateScatteringMaterials("Grass.*");
        m_pMaterialManager->CreateDayNightSimpleMaterials("Grass.*");
        m_pMaterialManager->ApplyMaterialSet();
    }
    UpdateGrassVisibility();
}

float CEarth::GlobeOccluderRadius() const {
    if (!m_pSceneMgr || !m_pSceneMgr->hasEntity(kOceanEntity)) return 0.0f;
    if (m_fGlobeOccluderRadius >= 0.0f) return m_fGlobeOccluderRadius;
    const Ogre::Entity* ocean = m_pSceneMgr->getEntity(kOceanEntity);
    const Ogre::SceneNode* node = ocean->getParentSceneNode();
    if (!node || !ocean->getMesh()) return 0.0f;
    std::vector<Ogre::Vector3> vertices;
    std::vector<std::uint32_t> indices;
    ExtractMeshGeometry(node->_getDerivedPosition(), node->_getDerivedOrientation(), node->_getDerivedScale(),
                        ocean->getMesh(), vertices, indices);
    // The ocean is a closed shell about the origin: the sphere that keeps
    // nearer than every one of its triangles lies wholly inside it.
    float radius = std::numeric_limits<float>::max();
    for (std::size_t k = 0; k + 2 < indices.size(); k += 3)
        radius = std::min(radius, DistanceToTriangle(vertices[indices[k]], vertices[indices[k + 1]],
                                                     vertices[indices[k + 2]]));
    m_fGlobeOccluderRadius =
        indices.empty() || !std::isfinite(radius) || radius == std::numeric_limits<float>::max() ? 0.0f : radius;
    return m_fGlobeOccluderRadius;
}

void CEarth::CancelGrassScatter() {
    m_pGrassSample = nullptr;
    m_nGrassRegion = 0;
    m_nGrassDelayFrames = -1;
}

void CEarth::UpdateGrassVisibility() {
    if (!m_pGrass) return;
    const bool shown = m_pEarthMap && m_pEarthMap->m_MapType == EarthMapType::Geographical;
    m_pGrass->m_Visible = shown;
    for (CEarthGrassArea* area : m_pGrass->m_Areas) {
        for (Ogre::Entity* cell : area->m_Cells)
            if (cell) cell->setVisible(shown);
        area->m_Visible = shown;
    }
}
