// The queries of the objects database. Each holds the database lock for its
// whole run, binds all its parameters again and reads columns by position. A
// query never throws: bad data gives the query's default and a log line.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "Engine/GlobeGeometry.h"
#include "platform/Log.h"
#include "ObjectsDB/ObjectsDB.h"
#include "desktop/Text.h"
#include "platform/Utf8.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// A NULL column comes back as a null pointer, which must not reach the string constructor, so it
// reads as empty text. The result is a copy because SQLite's buffer lasts only until the statement
// is stepped or reset.
std::string TextColumn(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's string need not outlive
    // the call. The length of -1 means up to the terminating zero.
    sqlite3_bind_text(statement, index, text.c_str(), -1, SQLITE_TRANSIENT);
}

// Only the first bar counts: "a|b|c" gives "b|c", "a|" gives empty text, and a label without a bar
// is returned unchanged.
std::wstring AfterFirstBar(std::wstring label) {
    if (const size_t bar = label.find(L'|'); bar != std::wstring::npos) label.erase(0, bar + 1);
    return label;
}

// One step of a statement: true for a row; false when it is done or failed. A
// failure (a corrupt database, say) is logged once per statement run, so no
// loop over rows can go on past it.
bool StepRow(sqlite3_stmt* statement) {
    const int result = sqlite3_step(statement);
    if (result == SQLITE_ROW) return true;
    if (result != SQLITE_DONE) {
        // The connection is taken from the statement, so this also serves statements that are not
        // in the class's own table.
        sqlite3* connection = sqlite3_db_handle(statement);
        platform::LogMessage(FormatString("SQLite error: %s (%s)", sqlite3_errstr(result),
                                          connection ? sqlite3_errmsg(connection) : ""));
    }
    return false;
}

// Runs a statement and collects column 0 of every row.
std::unordered_set<int> IntColumnSet(sqlite3_stmt* statement) {
    // Duplicates collapse and the row order is lost. A NULL reads as 0 and enters the set as such.
    // When a step fails midway, the ids read up to then are still returned.
    std::unordered_set<int> result;
    while (StepRow(statement)) result.insert(sqlite3_column_int(statement, 0));
    return result;
}

// One line for the rows of a query that were skipped for numbers that are
// not finite.
void LogNonFiniteRows(const char* caller, int count, int firstObjectID) {
    platform::LogMessage(FormatString("%s: %i row(s) with a position, elevation or size that is not finite skipped "
                                      "(object %i first).",
                                      caller, count, firstObjectID));
}

}  // namespace

bool CObjectsDB::ReadWideColumn(sqlite3_stmt* statement, int column, std::wstring& out, const char* caller) const {
    // A NULL column is decoded as empty text. The caller's name serves the log line only, so that
    // the line tells which query met the bad bytes.
    std::string text = TextColumn(statement, column);
    if (platform::TryDecodeUtf8(text, out)) return true;
    platform::LogMessage(FormatString("%s: Text is not valid UTF-8.", caller));
    return false;
}

const CObjectsDB::CachedTypeIds& CObjectsDB::TypeIds() {
    Lock lock(Mutex());
    // The ids are looked up once and then kept, so the returned reference stays good for the life
    // of the database object. Each GetTypeID call takes the lock again, which the recursive mutex
    // allows. A name that the table lacks is kept as 0.
    if (!m_TypeIds) {
        CachedTypeIds ids;
        ids.starAndPlanet = {GetTypeID("STAR"), GetTypeID("PLANET")};
        ids.city = GetTypeID("CITY");
        ids.archipelago = GetTypeID("ARCHIPELAGO");
        ids.island = GetTypeID("ISLAND");
        ids.country = GetTypeID("COUNTRY");
        ids.state = GetTypeID("STATE");
        m_TypeIds = ids;
    }
    return *m_TypeIds;
}

int CObjectsDB::GetTypeID(const std::string& typeName) {
    Lock lock(Mutex());
    sqlite3_stmt* statement = GetStatement("GetTypeID");
    BindText(statement, 1, typeName);
    // 0 stands for a type name that is not in the table, and for a failed step.
    return StepRow(statement) ? sqlite3_column_int(statement, 0) : 0;
}

EarthObject::EarthObject(const Ogre::Vector3& position, std::string styleKey, std::wstring label, bool captioned,
                         float size)
    : m_StyleKey(std::move(styleKey)),
      m_Position(position),
      m_Label(std::move(label)),
      m_fSize(size),
      m_bCaptioned(captioned) {}

bool CObjectsDB::GetEarthObject(int objectID, EarthObject& object, bool /*flag*/) {
    Lock lock(Mutex());
    sqlite3_stmt* statement = GetStatement("GetEarthObject");
    sqlite3_bind_int(statement, 1, objectID);
    BindText(statement, 2, m_Language);
    // The query joins three tables, so an object without a label in m_Language or without a
    // labelProps row gives no row here. Whenever the result is false, object keeps what it held
    // before.
    if (!StepRow(statement)) return false;
    bool nonFinite = false;
    const bool read = ReadEarthObject(statement, object, __PRETTY_FUNCTION__, nonFinite);
    if (nonFinite) LogNonFiniteRows(__PRETTY_FUNCTION__, 1, objectID);
    return read;
}

bool CObjectsDB::ReadEarthObject(sqlite3_stmt* statement, EarthObject& object, const char* caller, bool& nonFinite) {
    nonFinite = false;
    // On first use this runs the GetTypeID statement, which has a key of its own and so leaves the
    // row being read here undisturbed.
    const auto& starAndPlanet = TypeIds().starAndPlanet;
    std::wstring label;
    if (!ReadWideColumn(statement, 0, label, caller)) return false;
    label = AfterFirstBar(std::move(label));
    // Positions count through the label, then objects.*, then labelProps.*. A column added to the
    // objects table would shift those of labelProps; column 8 is passed over.
    const int id = sqlite3_column_int(statement, 1);
    const int typeID = sqlite3_column_int(statement, 2);
    const float size = static_cast<float>(sqlite3_column_double(statement, 3));
    const float latitude = static_cast<float>(sqlite3_column_double(statement, 4));
    const float longitude = static_cast<float>(sqlite3_column_double(statement, 5));
    const float elevation = static_cast<float>(sqlite3_column_double(statement, 6));
    const int customProp = sqlite3_column_int(statement, 7);
    std::string styleKey = TextColumn(statement, 9);
    const int captionHidden = sqlite3_column_int(statement, 10);
    const int captionOnLeft = sqlite3_column_int(statement, 11);
    const int alternateFade = sqlite3_column_int(statement, 12);

    // A place nowhere (a number beyond the float range, or not a number)
    // would give its billboard no bounds.
    if (!std::isfinite(size) || !std::isfinite(latitude) || !std::isfinite(longitude) || !std::isfinite(elevation)) {
        // The flag lets the caller count such rows and log them in one line. A stored 1e39, for
        // instance, is a valid double but beyond the range of a float.
        nonFinite = true;
        return false;
    }
    const float normalized = NormalizeSize(typeID, size);
    // An elevation of zero or less, which includes a NULL read as 0, rejects the object unless it
    // is a star or a planet. This is an ordinary outcome: nonFinite stays false and nothing is
    // logged.
    if (elevation <= std::numeric_limits<float>::epsilon() && !starAndPlanet.count(typeID)) return false;

    Ogre::Vector3 position;
    LatLongToPosition(position, latitude, elevation, longitude);
    // Finite inputs can still overflow while the position is computed, so the result is checked as
    // well.
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) {
        nonFinite = true;
        return false;
    }
    // The whole object is replaced, so no field of an earlier use survives. Label and style key
    // are moved from here and must not be read below. A NULL in the hidden column reads as 0,
    // which makes the object captioned.
    object = EarthObject(position, std::move(styleKey), std::move(label), captionHidden == 0, normalized);
    object.m_nObjectID = id;
    object.m_nCustomProperty = customProp;
    object.m_bCaptionOnLeft = captionOnLeft != 0;
    object.m_bAlternateFade = alternateFade != 0;
    return true;
}

std::vector<EarthObject> CObjectsDB::GetEarthObjects(int typeID, bool /*flag*/) {
    // One query for the whole type, in the order of the ids: the rows that
    // reading each object on its own would give.
    Lock lock(Mutex());
    // Fills the type id cache before the row loop, so that the lookups do not run in the middle of
    // it.
    TypeIds();
    // Room for every object of the type at once: a city list of tens of
    // thousands would otherwise be moved from block to block as it grows.
    std::vector<EarthObject> objects;
    sqlite3_stmt* count = GetStatement("CountEarthObjects");
    sqlite3_bind_int(count, 1, typeID);
    // The count ignores labels and labelProps, so it is only a hint for the capacity and the
    // vector may end up shorter. The lower bound of 0 keeps a negative int from turning into an
    // enormous size.
    if (StepRow(count)) objects.reserve(static_cast<std::size_t>(std::max(sqlite3_column_int(count, 0), 0)));
    // The single row was fetched but the statement not run to its end; the reset finishes it
    // before the long query starts.
    sqlite3_reset(count);
    sqlite3_stmt* statement = GetStatement("GetEarthObjects");
    sqlite3_bind_int(statement, 1, typeID);
    BindText(statement, 2, m_Language);
    int skipped = 0, firstSkipped = 0;
    while (StepRow(statement)) {
        // Each row is read straight into a new last element, which is removed again when the row
        // is rejected. The reference must not be used after pop_back.
        EarthObject& object = objects.emplace_back();
        bool nonFinite = false;
        if (!ReadEarthObject(statement, object, "bool CObjectsDB::GetEarthObject(int, EarthObject&, bool)", nonFinite)) {
            // The increment yields 0 only for the first bad row, so only that id is kept; the
            // statement still stands on the row, so column 1 can be read. With rows 5, 9 and 12,
            // of which 9 and 12 are not finite, skipped ends at 2 and firstSkipped at 9. Rows
            // rejected for their text or elevation are not counted.
            if (nonFinite && skipped++ == 0) firstSkipped = sqlite3_column_int(statement, 1);
            objects.pop_back();
        }
    }
    if (skipped > 0) LogNonFiniteRows(__PRETTY_FUNCTION__, skipped, firstSkipped);
    return objects;
}

std::vector<EarthObject> CObjectsDB::GetEarthObjects(const std::string& typeName, bool flag) {
    // An unknown type name arrives as id 0, so the result then holds whatever objects carry that
    // type id.
    return GetEarthObjects(GetTypeID(typeName), flag);
}

int CObjectsDB::GetObjectType(int objectID) {
    Lock lock(Mutex());
    sqlite3_stmt* statement = GetStatement("GetObjectType");
    sqlite3_bind_int(statement, 1, objectID);
    // 0 covers an unknown object, a NULL type and a failed step alike.
    return StepRow(statement) ? sqlite3_column_int(statement, 0) : 0;
}

std::unordered_set<int> CObjectsDB::GetObjectTypeList() {
    Lock lock(Mutex());
    return IntColumnSet(GetStatement("GetObjectTypeList"));
}

ObjectInfo CObjectsDB::GetObjectInfo(int objectID, bool afterBar) {
    Lock lock(Mutex());
    ObjectInfo info;
    sqlite3_stmt* statement = GetStatement("GetObjectInfo");
    sqlite3_bind_int(statement, 1, objectID);
    BindText(statement, 2, m_Language);
    if (!StepRow(statement)) return info;

    // The row is read into a second object so that the caller gets all or nothing: if one of the
    // three texts is not valid UTF-8, the untouched defaults go back, with typeID 0.
    ObjectInfo read;
    if (!ReadWideColumn(statement, 0, read.label, __PRETTY_FUNCTION__) ||
        !ReadWideColumn(statement, 1, read.shortDescription, __PRETTY_FUNCTION__) ||
        !ReadWideColumn(statement, 2, read.longDescription, __PRETTY_FUNCTION__))
        return info;
    if (afterBar) read.label = AfterFirstBar(std::move(read.label));
    // This runs another statement while the one above still stands on its row. That works because
    // the keys differ and the texts have already been copied.
    read.typeID = GetObjectType(objectID);
    return read;
}

Ogre::Vector3 CObjectsDB::GetObjectPosition(int objectID) {
    Lock lock(Mutex());
    sqlite3_stmt* statement = GetStatement("GetObjectPosition");
    sqlite3_bind_int(statement, 1, objectID);
    // ZERO is returned for an unknown object as well as for one whose position is not finite; only
    // the second case is logged. Unlike GetEarthObject, no elevation is rejected here, so an
    // object at elevation 0 still gets its position.
    Ogre::Vector3 position = Ogre::Vector3::ZERO;
    if (StepRow(statement)) {
        const float latitude = static_cast<float>(sqlite3_column_double(statement, 0));
        const float longitude = static_cast<float>(sqlite3_column_double(statement, 1));
        // The query yields latitude, longitude, elevation, while the function takes elevation
        // before longitude; hence the crossed order.
        LatLongToPosition(position, latitude, static_cast<float>(sqlite3_column_double(statement, 2)), longitude);
        if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) {
            LogNonFiniteRows(__PRETTY_FUNCTION__, 1, objectID);
            position = Ogre::Vector3::ZERO;
        }
    }
    return position;
}

int CObjectsDB::GetObjectCustomProperty(int objectID) {
    Lock lock(Mutex());
    sqlite3_stmt* statement = GetStatement("GetObjectCustomProperty");
    sqlite3_bind_int(statement, 1, objectID);
    // A NULL property and an unknown object both give 0.
    return StepRow(statement) ? sqlite3_column_int(statement, 0) : 0;
}

int CObjectsDB::GetObjectCustonProp(int objectID) {
    Lock lock(Mutex());
    // The SQL is the same as that of GetObjectCustomProperty, but under its own key, so the two
    // have separate statements.
    sqlite3_stmt* statement = GetStatement("GetObjectCustonProp");
    sqlite3_bind_int(statement, 1, objectID);
    return StepRow(statement) ? sqlite3_column_int(statement, 0) : 0;
}

std::unordered_set<int> CObjectsDB::GetSceneObjectIDs(const std::string& sceneObjectName) {
    Lock lock(Mutex());
    sqlite3_stmt* statement = GetStatement("GetSceneObjectIDs");
    BindText(statement, 1, sceneObjectName);
    // One scene object may be linked to several objects, hence a set; a name without links gives
    // an empty one.
    return IntColumnSet(statement);
}

std::wstring CObjectsDB::GetSceneObjectLabel(const std::string& sceneObjectName, bool /*flag*/) {
    // No lock is taken here, since each of the two queries locks for itself.
    std::unordered_set<int> ids = GetSceneObjectIDs(sceneObjectName);
    // With several linked objects, which one supplies the label is left to the order of the hash
    // set. The scene name stands in only when no object is linked; a linked object whose info
    // cannot be read gives an empty label.
    if (!ids.empty()) return GetObjectInfo(*ids.begin(), true).label;
    return Utf8ToWide(sceneObjectName);
}

std::unordered_set<int> CObjectsDB::GetSplineObjectIDs(const std::string& splineName) {
    Lock lock(Mutex());
    sqlite3_stmt* statement = GetStatement("GetSplineObjectIDs");
    BindText(statement, 1, splineName);
    std::unordered_set<int> ids = IntColumnSet(statement);
    // A name with no entry among the spline objects is tried as a scene object name, under the
    // same lock.
    return ids.empty() ? GetSceneObjectIDs(splineName) : ids;
}

int CObjectsDB::GetObjectIDByName(const std::string& label) {
    Lock lock(Mutex());
    sqlite3_stmt* statement = GetStatement("GetObjectIDByName");
    // The language is fixed, so callers pass the English label whatever m_Language is. The stored
    // label is compared whole, including a part before a bar that other methods cut off.
    BindText(statement, 1, "en");
    BindText(statement, 2, label);
    return StepRow(statement) ? sqlite3_column_int(statement, 0) : 0;
}

int CObjectsDB::GetWeatherID(int objectID) {
    Lock lock(Mutex());
    sqlite3_stmt* statement = GetStatement("GetWeatherID");
    sqlite3_bind_int(statement, 1, objectID);
    // Here -1 marks an object without a weather id, where most other lookups return 0.
    return StepRow(statement) ? sqlite3_column_int(statement, 0) : -1;
}

std::unordered_map<int, int> CObjectsDB::GetWeatherIDs() {
    Lock lock(Mutex());
    // Insertion with emplace keeps the first pair when an object is listed twice.
    std::unordered_map<int, int> ids;
    sqlite3_stmt* statement = GetStatement("GetWeatherIDs");
    while (StepRow(statement)) ids.emplace(sqlite3_column_int(statement, 0), sqlite3_column_int(statement, 1));
    return ids;
}

std::map<int, TypeWeight> CObjectsDB::GetTypeWeights() {
    Lock lock(Mutex());
    std::map<int, TypeWeight> weights;
    sqlite3_stmt* statement = GetStatement("GetTypeWeights");
    while (StepRow(statement)) {
        const int weight = sqlite3_column_int(statement, 1);
        // The table stores the spline weight as a full value, while the result holds the
        // difference: weight 10 and splineWeight 14 give {10, 4}. A NULL would read as 0 and give
        // -10, so it is recognised by its type and becomes a difference of 0. The type has to be
        // asked for before the value is converted.
        const bool noSplineWeight = sqlite3_column_type(statement, 2) == SQLITE_NULL;
        weights[sqlite3_column_int(statement, 0)] = {weight,
                                                     noSplineWeight ? 0 : sqlite3_column_int(statement, 2) - weight};
    }
    return weights;
}

float CObjectsDB::GetObjectSize(int objectID) {
    Lock lock(Mutex());
    sqlite3_stmt* statement = GetStatement("GetObjectSize");
    sqlite3_bind_int(statement, 1, objectID);
    // An unknown object has size 0; otherwise the result lies in 0 to 1, scaled by the range of
    // the object's own type.
    if (!StepRow(statement)) return 0.0f;
    const float size = static_cast<float>(sqlite3_column_double(statement, 0));
    return NormalizeSize(sqlite3_column_int(statement, 1), size);
}

std::unordered_set<int> CObjectsDB::GetBigObjectTypes() {
    Lock lock(Mutex());
    return IntColumnSet(GetStatement("GetBigObjectTypes"));
}

Ogre::ColourValue CObjectsDB::GetInfoColorForType(int typeID) {
    Lock lock(Mutex());
    // White is the answer for an unknown type and for text that is not a colour.
    Ogre::ColourValue colour = Ogre::ColourValue::White;
    sqlite3_stmt* statement = GetStatement("GetInfoColorForType");
    sqlite3_bind_int(statement, 1, typeID);
    if (!StepRow(statement)) return colour;

    const std::string text = TextColumn(statement, 0);
    int value = 0;
    try {
        // The text is read as hexadecimal: "FF8000" gives red 255, green 128 and blue 0, so about
        // 1.0, 0.502 and 0.0 after the division. Empty text, text without leading hex digits and
        // values beyond int, such as "FFFFFFFF", throw and end in the handler.
        value = std::stoi(text, nullptr, 16);
    } catch (const std::exception&) {
        platform::LogMessage(FormatString("%s: Bad colour \"%s\" for type %i.", __PRETTY_FUNCTION__, text.c_str(), typeID));
        return colour;
    }
    colour.r = static_cast<float>((value >> 16) & 255) / 255.0f;
    colour.g = static_cast<float>((value >> 8) & 255) / 255.0f;
    colour.b = static_cast<float>(value & 255) / 255.0f;
    colour.a = 1.0f;
    return colour;
}

std::unordered_set<int> CObjectsDB::GetAllowedTypesForModeAndMap(const std::string& mode, const std::string& map) {
    Lock lock(Mutex());
    // Looked up with find, because operator[] would add an unknown name to the table.
    auto modeIt = m_Modes.find(mode);
    auto mapIt = m_Maps.find(map);
    const int modeID = modeIt == m_Modes.end() ? 0 : modeIt->second;
    const int mapID = mapIt == m_Maps.end() ? 0 : mapIt->second;
    // The two unknown cases differ. An unknown mode allows no types at all, while an unknown map
    // goes on with id 0 and so gets the types listed for map 0, which the query adds for known
    // maps too.
    if (modeID == 0) return {};
    sqlite3_stmt* statement = GetStatement("GetAllowedTypesForModeAndMap");
    sqlite3_bind_int(statement, 1, mapID);
    sqlite3_bind_int(statement, 2, modeID);
    return IntColumnSet(statement);
}

std::vector<SplineObjectGroup> CObjectsDB::GetSplineObjectGroups() {
    Lock lock(Mutex());
    std::vector<SplineObjectGroup> groups;
    sqlite3_stmt* statement = GetStatement("GetSplineObjectGroups");
    while (StepRow(statement)) {
        SplineObjectGroup group;
        // The positions follow the SELECT list, which is ordered differently from the fields of
        // the struct. The two pointers stay null here.
        group.name = TextColumn(statement, 0);
        group.prefix = TextColumn(statement, 1);
        group.sss = TextColumn(statement, 2);
        group.typeID = sqlite3_column_int(statement, 3);
        group.italic = sqlite3_column_int(statement, 4) != 0;
        group.createHelpers = sqlite3_column_int(statement, 5) != 0;
        groups.push_back(std::move(group));
    }
    return groups;
}

float CObjectsDB::NormalizeSize(int typeID, float size) {
    const CachedTypeIds& ids = TypeIds();
    // Maps a size to 0 to 1 in two steps: linear scaling within the type's range, then a curve for
    // some types. Without a range, or with equal ends that would mean a division by zero, the size
    // goes on unscaled and only the last clamp bounds it. A size of 200 in a range of 100 to 500
    // gives 0.25.
    float l = size;
    auto range = m_SizeRanges.find(typeID);
    if (range != m_SizeRanges.end() && range->second.minimum != range->second.maximum)
        l = (size - range->second.minimum) / (range->second.maximum - range->second.minimum);

    float r = l;
    if (typeID == ids.city) {
        // Steep and linear for the smallest cities, then a flat root curve; the two meet near l =
        // 0.056. For l = 0.01 the first term wins with 0.1 against 0.398, for l = 0.5 the second
        // with 0.871 against 5.
        r = std::min(10.0f * l, std::pow(l, 0.2f));
    } else if (typeID == ids.archipelago) {
        // The same idea with a root as the steep part: l = 0.01 gives 0.65 (against 0.724), l =
        // 0.25 gives about 0.91.
        r = std::min(6.5f * std::pow(l, 0.5f), std::pow(l, 0.07f));
    } else if (typeID == ids.island) {
        // The limits on u and the constants below belong together. At u = 0.00001 the minimum is
        // 5.5 * 0.01 = 0.055, so r is 0; at u = 0.4 it is about 0.95522, and less 0.055 and
        // divided by 0.90022 that is 1. Changing one number alone moves the ends of the curve. An
        // l above 0.4 counts as 0.4.
        float u = l >= 0.00001f ? l : 0.00001f;
        u = std::min(0.4f, u);
        r = (std::min(5.5f * std::pow(u, 0.4f), std::pow(u, 0.05f)) - 0.055f) / 0.90022f;
        r = std::clamp(r, 0.0f, 1.0f);
    } else if (typeID == ids.country || typeID == ids.state) {
        // A quarter sine wave lifts the middle of the range and keeps the ends: 0 stays 0, 0.5
        // becomes about 0.707, 1 stays 1.
        r = std::sin(l * Ogre::Math::PI / 2.0f);
    }
    return std::clamp(r, 0.0f, 1.0f);
}

namespace {

// The prepared statement, or null when it cannot be prepared.
SqliteStatement Prepare(sqlite3* connection, const std::string& sql) {
    // For statements that are used once and go with their owner. Failure is not an exception as in
    // PrepareStatements: the caller gets null and does without the data.
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return SqliteStatement(statement);
}

}  // namespace

void CObjectsDB::LoadTypeSizeRanges() {
    const SqliteStatement types = Prepare(m_pConnection.get(), "SELECT id FROM ObjectTypes;");
    // MIN and MAX are taken only over sizes that fit a float, so one absurd value cannot stretch
    // the range of its type or overflow the casts below.
    const SqliteStatement range =
        Prepare(m_pConnection.get(), "SELECT MIN(size), MAX(size) FROM objects WHERE typeID = ? AND abs(size) <= 3.4e38;");
    // With no ranges loaded, NormalizeSize works on the sizes as they are stored.
    if (!types || !range) return;
    while (StepRow(types.get())) {
        const int typeID = sqlite3_column_int(types.get(), 0);
        // SQLite refuses to bind to a statement that is still on a row, and the previous type left
        // it there, so the reset has to come first.
        sqlite3_reset(range.get());
        sqlite3_bind_int(range.get(), 1, typeID);
        if (!StepRow(range.get())) return;  // a damaged table: the types read so far stay
        // A type without objects still gives one row, of two NULLs, which read as 0 and 0. Equal
        // ends tell NormalizeSize not to scale.
        m_SizeRanges[typeID] = {static_cast<float>(sqlite3_column_double(range.get(), 0)),
                                static_cast<float>(sqlite3_column_double(range.get(), 1))};
    }
}

void CObjectsDB::LoadNamedIds() {
    // One loop fills both name-to-id tables. The table name is formatted into the SQL because
    // SQLite takes parameters for values only, not for names of tables.
    for (auto [table, target] : {std::pair{"modes", &m_Modes}, std::pair{"maps", &m_Maps}}) {
        const SqliteStatement statement = Prepare(m_pConnection.get(), FormatString("SELECT id, name FROM %s;", table));
        // A table that cannot be read leaves its map empty and the other is still loaded. Without
        // modes GetAllowedTypesForModeAndMap returns nothing; without maps it treats each map as
        // id 0. For a name listed twice the last id wins.
        if (!statement) continue;
        while (StepRow(statement.get()))
            (*target)[TextColumn(statement.get(), 1)] = sqlite3_column_int(statement.get(), 0);
    }
    platform::LogMessage(FormatString("%i, %i", static_cast<int>(m_Modes.size()), static_cast<int>(m_Maps.size())));
}
