/*
 * Opens the objects database read-only through the program's own SQLite file system and keeps one
 * prepared statement per query, stored under a text key. The constructor runs in a fixed order:
 * register the file system, open the connection, prepare the statements, then load the size ranges
 * and named ids that later queries rely on. A query takes the shared lock, asks GetStatement for
 * its key, binds the parameters and steps through the rows. The statements share one connection,
 * and each key has a single statement, so two runs of the same key cannot overlap.
 */
#include "ObjectsDB/ObjectsDB.h"

#include <OgreException.h>
#include <sqlite3.h>

#include "platform/Log.h"
#include "FileUtils/FileUtils.h"
#include "ObjectsDB/OgreVfs.h"
#include "desktop/Text.h"

// Storage for the pointer that Ogre::Singleton sets when the object is constructed and clears when
// it is destroyed; one instance may exist at a time.
template <>
CObjectsDB* Ogre::Singleton<CObjectsDB>::msSingleton = nullptr;

namespace {

// "file:" URI of a path: the characters that would start a query or fragment,
// or an escape, are percent-encoded so the path is taken as it stands.
std::string FileUri(const std::string& path) {
    std::string uri = "file:";
    for (char c : path) {
        // For example "maps#1.db" becomes "file:maps%231.db"; left as it was, SQLite would take
        // "#1.db" for a fragment and open "maps".
        switch (c) {
            case '?': uri += "%3f"; break;
            case '#': uri += "%23"; break;
            case '%': uri += "%25"; break;
            default: uri += c;
        }
    }
    return uri;
}

}  // namespace

// The v2 form tolerates statements that are still open: the connection then lingers until the last
// of them is finalised.
void SqliteConnectionCloser::operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }

void SqliteStatementFinalizer::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

// A local static is built on first use, whatever the order of static initialisation. It has to be
// recursive because queries call one another with the lock held, as GetObjectInfo does with
// GetObjectType.
std::recursive_mutex& CObjectsDB::Mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

CObjectsDB::CObjectsDB(const std::string& dbName, const std::string& language) : m_Language(language) {
    objectsdb::RegisterOgreVfs();

    std::string path = GetResourceFilePath(dbName);
    if (path.empty()) path = GetDataFolderName() + "/" + dbName;
    const std::string uri = FileUri(path);

    sqlite3* connection = nullptr;
    // Without the URI flag the escapes in the path might be taken literally. Read-only also means
    // that a missing file is an error and not a new, empty database.
    const int result = sqlite3_open_v2(uri.c_str(), &connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                                       objectsdb::kOgreVfsName);
    // Even a failed open may hand back a handle that needs closing.
    m_pConnection.reset(connection);
    // The text comes from the result code and not from the connection, which can be null here. The
    // handle already has its owner, so the throw below closes it.
    if (result != SQLITE_OK) {
        platform::LogMessage(FormatString("SQLite error: %s", sqlite3_errstr(result)));
        OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, "sqlite3_open_v2 failed.", __FILE__);
    }
    PrepareStatements();
    LoadTypeSizeRanges();
    LoadNamedIds();
}

CObjectsDB::~CObjectsDB() = default;

void CObjectsDB::PrepareStatements() {
    // Running this again is allowed, but it finalises every statement first, so pointers obtained
    // earlier from GetStatement must not be used afterwards.
    FinalizeStatements();
    // The query methods bind by parameter number and read by column position. A change to the
    // order of columns or question marks here needs the same change there, and the queries with
    // objects.* and labelProps.* depend on the column order of the tables as well.
    static const std::pair<const char*, const char*> kStatements[] = {
        {"CountEarthObjects", "SELECT COUNT(*) FROM objects WHERE typeID = ?;"},
        {"FindObjectsByName",
         "SELECT objects.id, objects.typeID, objectLabels.label FROM objects, objectLabels WHERE objects.id = "
         "objectLabels.objectID AND objectLabels.lang = ? AND objectLabels.label LIKE ? ORDER BY "
         "objectLabels.label COLLATE NOCASE;"},
        {"GetAllowedTypesForModeAndMap",
         "SELECT allowedTypesForMap.typeID FROM allowedTypesForMap, allowedTypesForMode WHERE "
         "allowedTypesForMap.typeID = allowedTypesForMode.typeID AND (allowedTypesForMap.mapID = ? OR "
         "allowedTypesForMap.mapID = 0) AND allowedTypesForMode.modeID = ?;"},
        {"GetBigObjectTypes", "SELECT id FROM objectTypes WHERE alwaysBig = 1;"},
        {"GetConstellationImage", "SELECT image FROM constellationImages WHERE objectID = ?;"},
        {"GetDefaultScaleForType", "SELECT defaultScale FROM objectTypes WHERE id = ?;"},
        {"GetEarthObject",
         "SELECT objectLabels.label, objects.*, labelProps.* FROM objects, objectLabels, labelProps WHERE "
         "objects.id = ? AND objectLabels.objectID = objects.id AND objectLabels.lang = ? AND "
         "labelProps.objectID = objects.id;"},
        {"GetEarthObjects",
         "SELECT objectLabels.label, objects.*, labelProps.* FROM objects, objectLabels, labelProps WHERE "
         "objects.typeID = ? AND objectLabels.objectID = objects.id AND objectLabels.lang = ? AND "
         "labelProps.objectID = objects.id ORDER BY objects.id;"},
        {"GetFlagAndCoatOfArms", "SELECT * FROM stateSymbols WHERE objectID = ?;"},
        {"GetImageNameForObject", "SELECT image FROM objectTypes WHERE id = ?;"},
        {"GetInfoColorForType", "SELECT infoColor FROM objectTypes WHERE id = ?;"},
        {"GetObjectCustomProperty", "SELECT customProp FROM objects WHERE id = ?;"},
        {"GetObjectCustonProp", "SELECT customProp FROM objects WHERE id = ?;"},
        {"GetObjectIDByName",
         "SELECT objects.id FROM objects, objectLabels WHERE objects.id = objectLabels.objectID AND "
         "objectLabels.lang = ? AND objectLabels.label = ?;"},
        {"GetObjectInfo",
         "SELECT objectLabels.label, descriptions.short, descriptions.long FROM objectLabels, descriptions WHERE "
         "objectLabels.objectID = ? AND objectLabels.lang = ? AND descriptions.objectID = objectLabels.objectID "
         "AND descriptions.lang = objectLabels.lang;"},
        {"GetObjectPosition",
         "SELECT objects.latitude, objects.longitude, objects.elevation FROM objects WHERE objects.id = ?;"},
        {"GetObjectSize", "SELECT size, typeID FROM objects WHERE objects.id = ?;"},
        {"GetObjectType", "SELECT typeID FROM objects WHERE id = ?;"},
        {"GetObjectTypeList", "SELECT id FROM objectTypes;"},
        {"GetPhotos", "SELECT photo FROM photos WHERE objectID = ?;"},
        {"GetSceneObjectIDs",
         "SELECT objectLinks.objectID FROM objectLinks, sceneObjects WHERE objectLinks.sceneObjectID = "
         "sceneObjects.id AND sceneObjects.objectName = ?;"},
        {"GetSceneObjectName",
         "SELECT sceneObjects.objectName FROM sceneObjects, objectLinks WHERE sceneObjects.id = "
         "objectLinks.sceneObjectID AND objectLinks.objectID = ?;"},
        {"GetSplineObjectGroups", "SELECT name, prefix, sss, typeID, italic, createHelpers FROM splineObjectGroups;"},
        {"GetSplineObjectIDs", "SELECT objectID FROM splineObjects WHERE splineObjectName = ?;"},
        {"GetTypeID", "SELECT id FROM objectTypes WHERE typeName = ?;"},
        {"GetTypeSizeThreshold", "SELECT sizeThreshold FROM objectTypes WHERE id = ?;"},
        {"GetTypeWeights", "SELECT id, weight, splineWeight FROM objectTypes;"},
        {"GetWeatherID", "SELECT geoNamesID FROM weatherIDs WHERE objectID = ?;"},
        {"GetWeatherIDs", "SELECT objectID, geoNamesID FROM weatherIDs;"},
        {"HasPhotos", "SELECT COUNT(photo) FROM photos WHERE objectID = ?;"},
    };
    // Only the pointer is stored; it refers to a string literal, which lives as long as the
    // program.
    for (const auto& [key, sql] : kStatements) m_Statements[key].sql = sql;

    for (auto& [key, entry] : m_Statements) {
        sqlite3_stmt* statement = nullptr;
        const int result = sqlite3_prepare_v2(m_pConnection.get(), entry.sql, -1, &statement, nullptr);
        entry.statement.reset(statement);
        // SQLite reports success with a null statement for SQL that holds nothing to run, so the
        // pointer is checked besides the result.
        if (result != SQLITE_OK || !entry.statement) {
            platform::LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, sqlite3_errmsg(m_pConnection.get())));
            OGRE_EXCEPT(Ogre::Exception::ERR_CANNOT_WRITE_TO_FILE, "Can not prepare statement.", __FILE__);
        }
    }
}

void CObjectsDB::FinalizeStatements() { m_Statements.clear(); }

sqlite3_stmt* CObjectsDB::GetStatement(const std::string& key) const {
    auto it = m_Statements.find(key);
    if (it == m_Statements.end()) {
        platform::LogMessage(FormatString("%s: Statement \"%s\" not found!", __PRETTY_FUNCTION__, key.c_str()));
        return nullptr;
    }
    // Reset rewinds the statement but keeps its old bindings, so a caller has to bind each
    // parameter anew. Asking for a key while its rows are still being read starts that run over;
    // nested queries must therefore use different keys.
    sqlite3_reset(it->second.statement.get());
    return it->second.statement.get();
}
