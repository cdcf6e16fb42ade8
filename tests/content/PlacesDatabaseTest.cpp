// The places' SQL read back by the engine's objects database: which cities
// are shown, their kind (capital, megapolis), their place on the globe and
// their labels, and the countries at their cities' weighted centre.
#include "content/tools/ContentFiles.h"
#include "content/tools/GlobeBuilder.h"
#include "content/tools/PlacesBuilder.h"
#include "Engine/GlobeGeometry.h"
#include "ObjectsDB/ObjectsDB.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

#include "tests/support/OgreFixture.h"

namespace {

using testing_support::OgreTest;

content::City MakeCity(const std::string& code, double latitude, double longitude, std::uint64_t population,
                       std::map<std::string, std::string> names) {
    content::City city;
    city.countryCode = code;
    city.latitude = latitude;
    city.longitude = longitude;
    city.population = population;
    city.names = std::move(names);
    for (const std::string& language : content::PlaceLanguages()) city.countryNames[language] = "Land " + code;
    return city;
}

std::vector<content::City> FixtureCities() {
    return {
        // A capital far below a million people, its name with a quote.
        MakeCity("TD", 12.1, 15.05, 721000, {{"en", "N'Djamena"}, {"fr", "N'Djaména"}, {"ru", "Нджамена"}}),
        MakeCity("TD", 10.0, 17.0, 90000, {{"en", "Village"}}),
        // A city of six million, and one of two million in the same country.
        MakeCity("XX", 0.0, 0.0, 6000000, {{"en", "Bigtown"}, {"de", "Großstadt"}}),
        MakeCity("XX", 0.0, 10.0, 2000000, {{"en", "Midtown"}}),
        // Just large enough, with a Cyrillic name; and one just too small.
        MakeCity("RU", 55.0, 82.9, 1000000, {{"en", "Novosibirsk"}, {"ru", "Новосибирск"}}),
        MakeCity("RU", 56.0, 60.6, 999999, {{"en", "Smallburg"}}),
    };
}

class PlacesDatabaseTest : public OgreTest {
protected:
    void SetUp() override {
        OgreTest::SetUp();
        const std::string objects = std::string(ORBISLE_SOURCE_DIR) + "/content/objects/";
        std::string sql = content::ReadWholeFile(objects + "schema.sql") + content::ReadWholeFile(objects + "types.sql") +
                          content::ReadWholeFile(objects + "earth_places.sql");
        sql += content::BuildPlacesSql(FixtureCities(), {{"TD", "N'Djamena"}, {"XX", "Nowhere"}});
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((ResourceDir() / "objects.db").c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
        MountResources();
    }

    static std::map<std::wstring, EarthObject> ByLabel(const std::vector<EarthObject>& objects) {
        std::map<std::wstring, EarthObject> byLabel;
        for (const EarthObject& object : objects) byLabel[object.m_Label] = object;
        return byLabel;
    }
};

TEST_F(PlacesDatabaseTest, CitiesCarryTheirKindPlaceAndLabels) {
    std::map<std::wstring, EarthObject> cities;
    {
        CObjectsDB db("objects.db", "ru");
        cities = ByLabel(db.GetEarthObjects("CITY", false));
    }
    // Labels fall back to English where a language has no name of its own.
    const std::map<std::wstring, int> expected = {
        {L"Нджамена", 2}, {L"Bigtown", 1}, {L"Midtown", 0}, {L"Новосибирск", 0}};
    ASSERT_EQ(cities.size(), expected.size());
    for (const auto& [label, customProp] : expected) {
        ASSERT_TRUE(cities.count(label));
        const EarthObject& city = cities.at(label);
        EXPECT_EQ(city.m_nCustomProperty, customProp);
        EXPECT_NEAR(city.m_Position.length(), content::kEarthRadius, 0.5f);
    }
    Ogre::Vector3 expectedPosition;
    LatLongToPosition(expectedPosition, 55.0f, content::kEarthRadius, 82.9f);
    EXPECT_LT(cities.at(L"Новосибирск").m_Position.distance(expectedPosition), 1.0f);

    CObjectsDB english("objects.db", "en");
    const auto englishCities = ByLabel(english.GetEarthObjects("CITY", false));
    EXPECT_TRUE(englishCities.count(L"N'Djamena"));
    const ObjectInfo info = english.GetObjectInfo(englishCities.at(L"Bigtown").m_nObjectID, false);
    EXPECT_EQ(info.shortDescription, L"Bigtown, Land XX") << "a city's balloon names the city first";
    EXPECT_EQ(info.longDescription, L"Population: 6,000,000");
}

TEST_F(PlacesDatabaseTest, CountriesSitAtTheirCitiesWeightedCentre) {
    CObjectsDB db("objects.db", "de");
    const auto countries = ByLabel(db.GetEarthObjects("COUNTRY", true));
    ASSERT_EQ(countries.size(), 3u);
    // Six million at 0 E and two million at 10 E: a quarter of the way.
    Ogre::Vector3 centre;
    LatLongToPosition(centre, 0.0f, content::kEarthRadius, 2.5f);
    EXPECT_LT(countries.at(L"Land XX").m_Position.distance(centre), 40.0f);
    EXPECT_EQ(db.GetEarthObjects("OCEAN", false).size(), 5u);
    EXPECT_EQ(db.GetEarthObjects("POLE", false).size(), 2u);
    EXPECT_EQ(db.GetObjectTypeList().size(), 25u);
}

}  // namespace
