// The grass of the Harrowin and Orbisle themes: read from the grass cache in
// the user's cache folder, or scattered over the surfaces of the grass scene
// and then cached for the next start. A cache is used only when its header
// and every area record check out against the end of the file; anything else
// is logged, dropped and rebuilt.
#include "Project/earth/Earth.h"

#include "Engine/Log.h"
#include "Engine/SceneLoader.h"
#include "Engine/util.h"
#include "FileUtils/FileUtils.h"
#include "Project/materials/EarthMaterialManager.h"
#include "Project/population/EarthGrass.h"
#include "Project/population/EarthGrassArea.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <OgreEntity.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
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
constexpr Ogre::uint8 kGrassRenderQueue = 97;

std::uint32_t ReadU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

void WriteU32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The cache's bytes: the copy in the cache folder (written by an earlier
// load, perhaps in this run, after the resource folders were indexed), else
// one the resource groups hold. Nothing when there is none.
std::optional<std::vector<std::uint8_t>> ReadGrassCacheFile() {
    std::error_code error;
    const std::filesystem::path file = platform::CacheDir() / kGrassCacheName;
    if (std::filesystem::is_regular_file(file, error)) {
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
        std::vector<std::uint8_t> bytes(size > 0 ? static_cast<std::size_t>(size) : 0);
        if (size >= 0) in.seekg(0);
        if (size < 0 || !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
            LogMessage(FormatString("%s: %s cannot be read", __PRETTY_FUNCTION__, file.c_str()));
            return std::nullopt;
        }
        return bytes;
    }
    auto* groups = Ogre::ResourceGroupManager::getSingletonPtr();
    if (!groups || !groups->resourceExistsInAnyGroup(kGrassCacheName)) return std::nullopt;
    const TFile cache(kGrassCacheName);
    if (!cache.m_pData) return std::nullopt;
    return std::vector<std::uint8_t>(cache.m_pData, cache.m_pData + cache.m_Size);
}

// Appends one area per record of the cache image. False, with a log line and
// nothing appended, when the image is not a usable cache.
bool ReadGrassCacheImage(const std::vector<std::uint8_t>& bytes, TuningControl* tuning,
                         Ogre::SceneManager* sceneManager, std::vector<CEarthGrassArea*>& areas) {
    auto refuse = [](const std::string& why) {
        LogMessage(FormatString("Grass cache %s not used: %s; the grass is scattered again.", kGrassCacheName,
                                why.c_str()));
        return false;
    };
    if (bytes.size() < kGrassCacheHeaderSize) return refuse("shorter than its header");
    const std::uint32_t version = ReadU32(bytes.data());
    if (version != kGrassCacheVersion) return refuse(FormatString("format version %u", version));
    const std::uint32_t offset = ReadU32(bytes.data() + 4);
    if (offset < kGrassCacheHeaderSize || offset > bytes.size())
        return refuse(FormatString("first record at byte %u of %zu", offset, bytes.size()));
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

void CEarth::LoadGrass() {
    m_pGrass.reset();
    m_pGrass = std::make_unique<CEarthGrass>(&m_TuningControl, m_pSceneMgr);

    bool cached = false;
    if (const auto bytes = ReadGrassCacheFile())
        cached = ReadGrassCacheImage(*bytes, &m_TuningControl, m_pSceneMgr, m_pGrass->m_Areas);

    if (!cached) {
        auto loader = MakeSceneLoader(kGrassGroup);
        try {
            loader->Load("grass.SSS", m_pSceneMgr);
        } catch (const std::exception& error) {
            LogMessage(FormatString("%s: grass.SSS: %s", __PRETTY_FUNCTION__, error.what()));
        }
        loader->SetMapVariant("");
        loader->SetTextureSuffix("");

        // Without the sample there is no grass, and nothing to cache.
        if (!m_pSceneMgr->hasEntity(kGrassSample)) return;
        Ogre::Entity* sample = m_pSceneMgr->getEntity(kGrassSample);
        sample->setVisible(false);
        for (const char* region : kGrassRegions) {
            const std::string name = std::string("Grass_surface_") + region;
            if (!m_pSceneMgr->hasEntity(name)) break;
            Ogre::Entity* surface = m_pSceneMgr->getEntity(name);
            surface->setVisible(false);
            m_pGrass->m_Areas.push_back(new CEarthGrassArea(&m_TuningControl, m_pSceneMgr, surface, sample));
        }
        WriteGrassCache(m_pGrass->m_Areas);
    }

    DestroySceneNodesMatching("Grass_(surface|sample).*");
    m_pGrass->SetRenderQueueGroup(kGrassRenderQueue);
    if (m_pMaterialManager) {
        m_pMaterialManager->CreateScatteringMaterials("Grass.*");
        m_pMaterialManager->CreateDayNightSimpleMaterials("Grass.*");
        m_pMaterialManager->ApplyMaterialSet();
    }
    UpdateGrassVisibility();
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
