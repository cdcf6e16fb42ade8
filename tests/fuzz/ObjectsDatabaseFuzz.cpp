// The objects database read through the engine's resources ("ogreVfs"): any
// image is refused or answers its queries, never crashes or hangs.
#include <OgreException.h>
#include <OgreResourceGroupManager.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ObjectsDB/ObjectsDB.h"
#include "tests/support/OgreFixture.h"

namespace {

// A resource folder of this process holding "fuzz.db", removed when it ends.
struct ResourceFolder {
    ResourceFolder() : path(std::filesystem::temp_directory_path() / ("objects-db-fuzz-" + std::to_string(getpid()))) {
        testing_support::OgreHarness::Get(testing_support::OgreMode::Headless);
        std::filesystem::create_directories(path);
        std::ofstream(path / "fuzz.db").put('\0');
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        groups.addResourceLocation(path.string(), "FileSystem", "Fuzz");
        groups.initialiseResourceGroup("Fuzz");
    }
    ~ResourceFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

std::filesystem::path DatabaseFile() {
    static const ResourceFolder folder;
    return folder.path / "fuzz.db";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > 1024 * 1024) return 0;
    {
        std::ofstream out(DatabaseFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        CObjectsDB db("fuzz.db", "en");
        db.GetObjectTypeList();
        db.GetTypeID("CITY");
        // Every place given has a position (rows that are not finite are skipped).
        for (const int type : db.GetObjectTypeList()) {
            for (const EarthObject& object : db.GetEarthObjects(type, true)) {
                const Ogre::Vector3& p = object.m_Position;
                if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) ||
                    !std::isfinite(object.m_fSize))
                    std::abort();
                const Ogre::Vector3 q = db.GetObjectPosition(object.m_nObjectID);
                if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) std::abort();
            }
        }
        db.GetTypeWeights();
        db.GetBigObjectTypes();
        db.GetSplineObjectGroups();
        db.GetObjectIDByName("%");
        if (sqlite3_stmt* statement = db.GetStatement("FindObjectsByName")) {
            sqlite3_reset(statement);
            sqlite3_bind_text(statement, 1, "en", -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(statement, 2, "%", -1, SQLITE_TRANSIENT);
            while (sqlite3_step(statement) == SQLITE_ROW) {
            }
            sqlite3_reset(statement);
        }
    } catch (const Ogre::Exception&) {
        // refused at opening: as good as answering
    }
    // The log lines of one input are not kept for the next.
    testing_support::OgreHarness::Get(testing_support::OgreMode::Headless).Log().Clear();
    return 0;
}
