// The grass of the Harrowin and Orbisle themes: read from the grass cache in
// the user's cache folder, or scattered over the surfaces of the grass scene
// and then cached for the next start. A cache is used only when its header
// and every area record check out against the end of the file; anything else
// is logged, dropped and rebuilt.
#include "Project/earth/GrassLoader.h"

#include "Engine/FrameClock.h"
#include "Engine/Log.h"
#include "Engine/SceneLoader.h"
#include "Engine/util.h"
#include "FileUtils/FileUtils.h"
#include "Project/earth/EarthMap.h"
#include "Project/earth/SceneServices.h"
#include "Project/materials/EarthMaterialManager.h"
#include "Project/population/EarthGrass.h"
#include "Project/population/EarthGrassArea.h"
#include "platform/AtomicFile.h"
#include "platform/KeptFile.h"
#include "platform/Paths.h"
#include "platform/PrivatePath.h"
#include "platform/StartupHeap.h"

#include <OgreCamera.h>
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
    // No private cache folder of the user's: only what the resources hold.
    const std::filesystem::path folder = platform::PrivateFolder(platform::CacheDir(), "Cache", false);
    platform::KeptFile file;
    if (!folder.empty()) file = platform::ReadKeptFile(folder / kGrassCacheName, format);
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

    // Only into a private folder of the user's: another user could replace
    // a cache in theirs for the next start to read.
    const std::filesystem::path folder = platform::PrivateFolder(platform::CacheDir(), "Cache", true);
    if (folder.empty()) return;
    const std::string failure = platform::WriteFileAtomically(folder / kGrassCacheName, bytes, 0644);
    if (!failure.empty()) LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, failure.c_str()));
}

}  // namespace

CGrassLoader::CGrassLoader(SceneServices& scene) : m_Scene(scene) {}
CGrassLoader::~CGrassLoader() = default;

void CGrassLoader::LoadGrass(std::uint8_t renderQueue) {
    CancelGrassScatter();
    m_GrassRenderQueue = renderQueue;
    if (LoadGrassFromCache()) return;
    BeginGrassScatter();
    while (StepGrassScatter()) {
    }
}

void CGrassLoader::LoadOrbisleGrass() {
    CancelGrassScatter();
    m_GrassRenderQueue = kOrbisleGrassRenderQueue;
    if (!LoadGrassFromCache()) m_nGrassDelayFrames = kGrassDelayFrames;
}

bool CGrassLoader::LoadGrassFromCache() {
    m_pGrass.reset();
    m_pGrass = std::make_unique<CEarthGrass>(&m_Scene.Tuning(), m_Scene.SceneManager());
    const auto bytes = ReadGrassCacheFile();
    if (!bytes || !ReadGrassCacheImage(*bytes, &m_Scene.Tuning(), m_Scene.SceneManager(), m_pGrass->m_Areas)) return false;
    FinishGrass();
    return true;
}

void CGrassLoader::BeginGrassScatter() {
    if (!m_pGrass) m_pGrass = std::make_unique<CEarthGrass>(&m_Scene.Tuning(), m_Scene.SceneManager());
    auto loader = m_Scene.MakeSceneLoader(kGrassGroup);
    try {
        loader->Load("grass.SSS", m_Scene.SceneManager());
    } catch (const std::exception& error) {
        LogMessage(FormatString("%s: grass.SSS: %s", __PRETTY_FUNCTION__, error.what()));
    }
    // Without the sample there is no grass, and nothing to cache.
    if (!m_Scene.SceneManager()->hasEntity(kGrassSample)) return;
    m_pGrassSample = m_Scene.SceneManager()->getEntity(kGrassSample);
    m_pGrassSample->setVisible(false);
    m_nGrassRegion = 0;
    // Nothing shows before every region is there and has its materials.
    m_pGrass->m_Visible = false;
}

bool CGrassLoader::StepGrassScatter() {
    if (!m_pGrassSample || !m_pGrass) return false;
    const std::string name =
        m_nGrassRegion < std::size(kGrassRegions) ? std::string("Grass_surface_") + kGrassRegions[m_nGrassRegion] : "";
    if (!name.empty() && m_Scene.SceneManager()->hasEntity(name)) {
        Ogre::Entity* surface = m_Scene.SceneManager()->getEntity(name);
        surface->setVisible(false);
        auto* area = new CEarthGrassArea(&m_Scene.Tuning(), m_Scene.SceneManager(), surface, m_pGrassSample);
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

void CGrassLoader::UpdateGrassScatter() {
    if (m_nGrassDelayFrames > 0) {
        // The delay counts from the end of the start's fade-in.
        if (!m_Scene.FadingIn()) --m_nGrassDelayFrames;
        return;
    }
    if (m_nGrassDelayFrames == 0) {
        m_nGrassDelayFrames = -1;
        BeginGrassScatter();
        return;
    }
    if (m_pGrassSample && !StepGrassScatter()) m_Scene.UpdateScaleDependentAlpha(m_Scene.ZoomScale());
}

void CGrassLoader::FinishGrass() {
    DestroySceneNodesMatching("Grass_(surface|sample).*");
    m_pGrass->m_fGlobeRadius = m_Scene.GlobeOccluderRadius();
    m_pGrass->SetRenderQueueGroup(m_GrassRenderQueue);
    if (CEarthMaterialManager* materials = m_Scene.Materials()) {
        materials->CreateScatteringMaterials("Grass.*");
        materials->CreateDayNightSimpleMaterials("Grass.*");
        materials->ApplyMaterialSet();
    }
    UpdateGrassVisibility();
}

void CGrassLoader::CancelGrassScatter() {
    m_pGrassSample = nullptr;
    m_nGrassRegion = 0;
    m_nGrassDelayFrames = -1;
}

void CGrassLoader::UpdateGrassVisibility() {
    if (!m_pGrass) return;
    const CEarthMap* map = m_Scene.Map();
    const bool shown = map && map->m_MapType == EarthMapType::Geographical;
    m_pGrass->m_Visible = shown;
    for (CEarthGrassArea* area : m_pGrass->m_Areas) {
        for (Ogre::Entity* cell : area->m_Cells)
            if (cell) cell->setVisible(shown);
        area->m_Visible = shown;
    }
}

void CGrassLoader::DropGrass() { m_pGrass.reset(); }

void CGrassLoader::UpdateFrame(const SceneFrame& frame) {
    UpdateGrassScatter();
    if (m_pGrass) m_pGrass->UpdateFrame(frame);
}

void CGrassLoader::SetZoom(const SceneZoom& zoom) {
    if (m_pGrass) m_pGrass->SetZoom(zoom);
}

void CGrassLoader::Teardown() { m_pGrass.reset(); }
