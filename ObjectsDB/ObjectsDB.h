// The objects database: named places and things on and around the globe, read
// from the SQLite file "objects.db" among the engine's resources.
#pragma once

#include <OgreColourValue.h>
#include <OgreSingleton.h>
#include <OgreVector.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace Ogre {
class Billboard;
class SceneNode;
}

// Filled in by the Earth scene, which owns these objects.
class CEarthObjectsGroup;
class CPathCaptions;
class TextureFont;
struct WeatherLocation;

// Owned SQLite handles: a connection is closed and a statement finalised when
// its owner goes, also on the way out of a failed constructor.
struct SqliteConnectionCloser {
    void operator()(sqlite3* connection) const;
};
struct SqliteStatementFinalizer {
    void operator()(sqlite3_stmt* statement) const;
};
using SqliteConnection = std::unique_ptr<sqlite3, SqliteConnectionCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteStatementFinalizer>;

// One placed object as the object groups hold it.
struct EarthObject {
    EarthObject() = default;
    EarthObject(const Ogre::Vector3& position, std::string styleKey, std::wstring label, bool captioned, float size);

    struct TextHandle {
        int batch = 0;
        int index = 0;
    };

    std::string m_StyleKey;
    Ogre::Vector3 m_Position = Ogre::Vector3::ZERO;
    Ogre::Vector3 m_SecondPosition = Ogre::Vector3::ZERO;
    std::wstring m_Label;
    Ogre::Billboard* m_pBillboard = nullptr;
    // The place's weather mark, made and owned by the Earth scene, or null.
    WeatherLocation* m_pWeatherLocation = nullptr;
    // A minor object: drawn only when its group is told to show minor ones.
    bool m_bMinor = false;
    bool m_bCaptionOnLeft = false;
    bool m_bAlternateFade = false;
    bool m_bOwnStyle = false;
    float m_fSize = 0.0f;
    bool m_bHasBillboard = false;
    bool m_bCaptioned = false;
    int m_nObjectID = 0;
    int m_nCustomProperty = 0;
    float m_ScreenRect[4] = {0, 0, 0, 0};
    // The screen rectangle of the object's point mark as its group last
    // placed it (x, y, width, height in pixels); empty without a mark.
    float m_PointRect[4] = {0, 0, 0, 0};
    bool m_bFlag2 = false;
    int m_nVisible = 1;
    bool m_bCovered[2] = {false, false};
    std::uint32_t m_nValue = 0;
    float m_Fade[2] = {0, 0};
    float m_fScale = 1.0f;
    TextHandle m_TextHandle;
    CEarthObjectsGroup* m_pGroup = nullptr;
    // The animation controller that moves the object, or null.
    Ogre::Controller<Ogre::Real>* m_pController = nullptr;
    // A click may select the object even while its caption is not shown.
    bool m_bPickableWithoutCaption = false;
    // The caption's alpha of the last frame, as the group computed it.
    float m_fAlpha = 0.0f;
    // A scene node standing at the object, moved with its displayed position; or null.
    Ogre::SceneNode* m_pSceneNode = nullptr;

    // The object's name: the key its group makes the object's tuning keys
    // from and the name the scene's pick shapes go by.
    const std::string& Name() const { return m_StyleKey; }
};

// Type, label and descriptions of an object.
struct ObjectInfo {
    int typeID = 0;
    std::wstring label;
    std::wstring shortDescription;
    std::wstring longDescription;
};

// Weight of an object type; weight + splineWeightDelta is the weight of path-shaped objects.
struct TypeWeight {
    int weight = 0;
    int splineWeightDelta = 0;
};

// A group of path-shaped objects (routes, currents) and the scene file that holds them.
struct SplineObjectGroup {
    CPathCaptions* m_pCaptions = nullptr;  // set by the Earth scene
    std::string sss;
    std::string name;
    std::string prefix;
    int typeID = 0;
    TextureFont* m_pFont = nullptr;        // set by the Earth scene
    bool italic = false;
    bool createHelpers = false;
};

class CObjectsDB : public Ogre::Singleton<CObjectsDB> {
public:
    // Opens the database read-only and prepares every statement; throws
    // Ogre::Exception when it cannot.
    CObjectsDB(const std::string& dbName, const std::string& language);
    virtual ~CObjectsDB();

    // The lock that every query holds; callers of GetStatement hold it from
    // before the call until they have read the results.
    static std::recursive_mutex& Mutex();

    // The language tag the labels are read in ("en", "de", ...).
    const std::string& GetLanguage() const { return m_Language; }

    void PrepareStatements();
    void FinalizeStatements();
    // The statement of that key, reset; null (with a log line) for an unknown key.
    sqlite3_stmt* GetStatement(const std::string& key) const;

    int GetTypeID(const std::string& typeName);
    bool GetEarthObject(int objectID, EarthObject& object, bool flag);
    std::vector<EarthObject> GetEarthObjects(int typeID, bool flag);
    std::vector<EarthObject> GetEarthObjects(const std::string& typeName, bool flag);
    int GetObjectType(int objectID);
    std::unordered_set<int> GetObjectTypeList();
    ObjectInfo GetObjectInfo(int objectID, bool afterBar);
    Ogre::Vector3 GetObjectPosition(int objectID);
    int GetObjectCustomProperty(int objectID);
    int GetObjectCustonProp(int objectID);
    std::unordered_set<int> GetSceneObjectIDs(const std::string& sceneObjectName);
    std::wstring GetSceneObjectLabel(const std::string& sceneObjectName, bool flag);
    std::unordered_set<int> GetSplineObjectIDs(const std::string& splineName);
    int GetObjectIDByName(const std::string& label);
    int GetWeatherID(int objectID);
    // Every object's weather id, by object id (one query, for many places).
    std::unordered_map<int, int> GetWeatherIDs();
    std::map<int, TypeWeight> GetTypeWeights();
    float GetObjectSize(int objectID);
    std::unordered_set<int> GetBigObjectTypes();
    Ogre::ColourValue GetInfoColorForType(int typeID);
    std::unordered_set<int> GetAllowedTypesForModeAndMap(const std::string& mode, const std::string& map);
    std::vector<SplineObjectGroup> GetSplineObjectGroups();
    float NormalizeSize(int typeID, float size);

    void LoadTypeSizeRanges();
    void LoadNamedIds();

private:
    struct Statement {
        const char* sql = nullptr;
        SqliteStatement statement;
    };
    struct SizeRange {
        float minimum = 0.0f;
        float maximum = 0.0f;
    };

    // UTF-8 text of a column as wide text; false (with a log line) when it is not UTF-8.
    bool ReadWideColumn(sqlite3_stmt* statement, int column, std::wstring& out, const char* caller) const;
    // An object of a row of the earth-object query (label, objects.*, labelProps.*).
    // False for a row that gives no object; `nonFinite` is set when that is
    // because one of its numbers is not finite (as a float).
    bool ReadEarthObject(sqlite3_stmt* statement, EarthObject& object, const char* caller, bool& nonFinite);

    // Type ids looked up on first use.
    struct CachedTypeIds {
        std::unordered_set<int> starAndPlanet;
        int city = 0, archipelago = 0, island = 0, country = 0, state = 0;
    };
    const CachedTypeIds& TypeIds();

    // Declared before the statements, so that it is closed after them.
    SqliteConnection m_pConnection;
    std::string m_Language;
    std::map<std::string, Statement> m_Statements;
    std::map<int, SizeRange> m_SizeRanges;
    std::map<std::string, int> m_Modes;
    std::map<std::string, int> m_Maps;
    std::optional<CachedTypeIds> m_TypeIds;
};
