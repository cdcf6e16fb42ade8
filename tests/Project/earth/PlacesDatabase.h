// A small objects database of ten named places, written by the tests of the
// object groups: a capital, a city and a megapolis, two islands (one minor),
// an archipelago, a country, a station, a lake and an ocean, with the modes
// "Orbisle" and "Lumbrae" and countries pickable on the political map only;
// the sky grid's type is pickable in "Lumbrae".
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace earth_tests {

// Type ids of the database.
enum PlaceType { kCityType = 1, kIslandType, kArchipelagoType, kCountryType, kContinentType, kGridObjectType,
                 kVehicleType, kOceanType, kStationType, kLakeType, kSkyGridObjectType };

inline const char* const kPlacesSql = R"sql(
INSERT INTO objectTypes (id, typeName, alwaysBig) VALUES
  (1, 'CITY', 0), (2, 'ISLAND', 0), (3, 'ARCHIPELAGO', 0), (4, 'COUNTRY', 1), (5, 'CONTINENT', 1),
  (6, 'GRIDOBJECT', 0), (7, 'VEHICLE', 0), (8, 'OCEAN', 1), (9, 'ANTARCTICSTATION', 0), (10, 'LAKE', 0),
  (11, 'GRIDOBJECTLUMBRAE', 0);
INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES
  (1, 1, 2000000, 48.86, 2.35, 100, 2),   -- Paris, a capital
  (2, 1, 500000, 45.76, 4.84, 100, 0),    -- Lyon
  (3, 1, 24000000, 31.23, 121.47, 100, 1),-- Shanghai, a megapolis
  (4, 2, 5, 43.0, 9.8, 100, 1),           -- Capraia, a minor island
  (5, 2, 25000, 37.6, 14.0, 100, 0),      -- Sicily
  (6, 3, 2300, 38.7, -27.2, 100, 0),      -- Azores
  (7, 4, 550000, 46.2, 2.2, 100, 0),      -- France
  (8, 9, 1, -78.46, 106.84, 100, 0),      -- Vostok
  (9, 10, 31000, 53.5, 108.0, 100, 0),    -- Baikal
  (10, 8, 1, 0.0, -30.0, 100, 0);         -- Atlantic
INSERT INTO objectLabels (objectID, lang, label) VALUES
  (1, 'en', 'Paris'), (2, 'en', 'Lyon'), (3, 'en', 'Shanghai'), (4, 'en', 'Capraia'), (5, 'en', 'Sicily'),
  (6, 'en', 'Azores'), (7, 'en', 'France'), (8, 'en', 'Vostok'), (9, 'en', 'Baikal'), (10, 'en', 'Atlantic');
INSERT INTO labelProps (objectID) VALUES (1), (2), (3), (4), (5), (6), (7), (8), (9), (10);
INSERT INTO weatherIDs (objectID, geoNamesID) VALUES (1, 2988507), (8, 7777);
INSERT INTO modes (id, name) VALUES (1, 'Orbisle'), (2, 'Lumbrae');
INSERT INTO maps (id, name) VALUES (1, 'Geographical'), (2, 'Political');
INSERT INTO allowedTypesForMode (typeID, modeID) VALUES
  (1, 1), (2, 1), (3, 1), (4, 1), (6, 1), (7, 1), (8, 1), (1, 2), (4, 2), (8, 2), (11, 2);
-- Countries can be picked on the political map only.
INSERT INTO allowedTypesForMap (typeID, mapID) VALUES (1, 0), (2, 0), (3, 0), (4, 2), (6, 0), (7, 0), (8, 0), (11, 0);
)sql";

inline void WritePlacesDatabase(const std::filesystem::path& file) {
    std::ifstream schemaFile(ORBISLE_SOURCE_DIR "/content/objects/schema.sql");
    std::stringstream schema;
    schema << schemaFile.rdbuf();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    for (const std::string& sql : {schema.str(), std::string(kPlacesSql)}) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
    }
    sqlite3_close(db);
}

}  // namespace earth_tests
