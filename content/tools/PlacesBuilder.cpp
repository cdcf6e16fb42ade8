/*
 * Turns a list of cities into one SQL transaction that fills the objects tables with places.
 * BuildPlacesSql first finds each country's capital, then picks and sorts the cities to show, and
 * only then hands out ids, so the same input gives the same ids. Countries follow, summed up from
 * all their listed cities, shown or not. Both kinds pass through WritePlace, which writes the rows
 * in each language and falls back to English where a translation lacks. The work holds pointers
 * into the caller's city list, which must stay unchanged during the call.
 */
#include "content/tools/PlacesBuilder.h"

#include "content/tools/ContentFiles.h"
#include "content/tools/GlobeBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <stdexcept>

namespace content {

namespace {

// Cities count up from 10001 and countries from 50001, so the two ranges stay apart for up to
// 40000 shown cities.
constexpr int kFirstCityId = 10001;
constexpr int kFirstCountryId = 50001;
constexpr double kPi = 3.14159265358979323846;

// A number with thousands separators in each language's manner.
std::string GroupedNumber(std::uint64_t value, const std::string& separator) {
    std::string digits = std::to_string(value);
    std::string out;
    // A separator goes in wherever a multiple of three digits is left. For 1234567 that is at i =
    // 1 (six left) and i = 4 (three left), giving 1,234,567; the test i > 0 keeps 123456 from
    // starting with one.
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}

// A language without its own line here gets the English wording.
std::string PopulationLine(const std::string& language, std::uint64_t population) {
    if (language == "de") return "Einwohner: " + GroupedNumber(population, ".");
    if (language == "fr") return "Population\u00a0: " + GroupedNumber(population, "\u00a0");
    if (language == "ru") return "Население: " + GroupedNumber(population, "\u00a0");
    return "Population: " + GroupedNumber(population, ",");
}

// Four decimals of a degree are about 11 metres on the ground.
std::string Coordinate(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// A missing or empty translation gives the English name; without an English entry the result is
// empty, not an error.
std::string Name(const std::map<std::string, std::string>& names, const std::string& language) {
    const auto found = names.find(language);
    if (found != names.end() && !found->second.empty()) return found->second;
    const auto english = names.find("en");
    return english != names.end() ? english->second : std::string();
}

// BuildPlacesSql fills this by position, so the order of the fields matters.
struct Place {
    int id;
    const char* type;
    double size, latitude, longitude;
    // For a city 2 is a capital, 1 a megapolis and 0 any other; countries have 0.
    int customProp;
    std::map<std::string, std::string> labels, shortTexts, longTexts;
};

void WritePlace(std::ostringstream& sql, const Place& place) {
    // The population is cast to an integer because a stream prints a double with six digits by
    // default: 12345678 would come out as 1.23457e+07.
    sql << "INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES (" << place.id
        << ", (SELECT id FROM objectTypes WHERE typeName = " << SqlQuote(place.type) << "), "
        << static_cast<std::uint64_t>(place.size) << ", " << Coordinate(place.latitude) << ", "
        << Coordinate(place.longitude) << ", " << kEarthRadius << ", " << place.customProp << ");\n";
    // A country goes by "HS_" and its English name, the name its pick shape
    // and caption keys use; other places have none.
    const std::string name = std::string(place.type) == "COUNTRY" ? "HS_" + Name(place.labels, "en") : std::string();
    sql << "INSERT INTO labelProps (objectID, styleKey, captionHidden, captionLeft, alternateFade) VALUES ("
        << place.id << ", " << SqlQuote(name) << ", 0, 0, 0);\n";
    for (const std::string& language : PlaceLanguages()) {
        sql << "INSERT INTO objectLabels (objectID, lang, label) VALUES (" << place.id << ", " << SqlQuote(language)
            << ", " << SqlQuote(Name(place.labels, language)) << ");\n";
        sql << "INSERT INTO descriptions (objectID, lang, short, long) VALUES (" << place.id << ", "
            << SqlQuote(language) << ", " << SqlQuote(Name(place.shortTexts, language)) << ", "
            << SqlQuote(Name(place.longTexts, language)) << ");\n";
    }
}

// The population-weighted mean direction of the cities, as latitude and
// longitude (so a country across the date line stays whole).
void WeightedCentre(const std::vector<const City*>& cities, double& latitude, double& longitude) {
    // Adds up unit vectors instead of averaging degrees. Two equal cities on the equator at 179
    // and -179 degrees meet at the date line, where a plain mean would put them at longitude 0.
    double x = 0, y = 0, z = 0;
    for (const City* city : cities) {
        // The weight is at least 1, so a city listed with population 0 still counts and a country
        // of such cities still gets a centre.
        const double weight = std::max<double>(1.0, static_cast<double>(city->population));
        const double phi = city->latitude * kPi / 180, lambda = city->longitude * kPi / 180;
        x += weight * std::cos(phi) * std::cos(lambda);
        y += weight * std::cos(phi) * std::sin(lambda);
        z += weight * std::sin(phi);
    }
    // The sum needs no division by the total weight: atan2 depends only on the ratio of its
    // arguments.
    latitude = std::atan2(z, std::sqrt(x * x + y * y)) * 180 / kPi;
    longitude = std::atan2(y, x) * 180 / kPi;
}

}  // namespace

const std::vector<std::string>& PlaceLanguages() {
    static const std::vector<std::string> languages = {"en", "de", "fr", "ru"};
    return languages;
}

// Doubles each single quote, as SQL asks: O'Higgins becomes 'O''Higgins'. A NUL is refused because
// it would end the script early for a reader that takes it as a C string.
std::string SqlQuote(const std::string& text) {
    if (text.find('\0') != std::string::npos) throw std::runtime_error("text with a NUL character");
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

std::map<std::string, std::string> ParseCapitals(const std::string& text) {
    std::map<std::string, std::string> capitals;
    ForEachDataLine(text, [&](const std::string& line, int number) {
        const size_t tab = line.find('\t');
        // The code must be exactly two bytes and the name not empty; a line without a tab fails
        // too, as npos is not 2. If a code comes twice, the later line wins.
        if (tab != 2 || tab + 1 >= line.size())
            throw std::runtime_error("capitals line " + std::to_string(number) + ": expected \"CC<tab>Name\"");
        capitals[line.substr(0, tab)] = line.substr(tab + 1);
    });
    return capitals;
}

std::string BuildPlacesSql(const std::vector<City>& cities, const std::map<std::string, std::string>& capitals,
                           std::vector<std::string>* missing, std::uint64_t minimumPopulation) {
    // The capital of each country: the most populous city of the listed name.
    std::map<std::string, const City*> capitalOf;
    for (const City& city : cities) {
        const auto listed = capitals.find(city.countryCode);
        if (listed == capitals.end() || Name(city.names, "en") != listed->second) continue;
        // The new map entry starts as null and is filled at once by the next line, so capitalOf
        // never keeps a null pointer. Of equally large namesakes the first listed stays.
        const City*& best = capitalOf[city.countryCode];
        if (!best || city.population > best->population) best = &city;
    }
    if (missing)
        for (const auto& [code, name] : capitals)
            if (!capitalOf.count(code)) missing->push_back(code + " " + name);

    // Shown cities in a fixed order: by country code, then most populous first.
    std::vector<const City*> shown;
    std::map<std::string, std::vector<const City*>> byCountry;
    for (const City& city : cities) {
        // Every city goes into its country's group, even one too small to be shown, so the
        // country's population and centre take it in. A group exists only once it has a member,
        // which makes members.front() valid later.
        byCountry[city.countryCode].push_back(&city);
        const auto capital = capitalOf.find(city.countryCode);
        // Compares addresses, not names, so a smaller city with the capital's name in the same
        // country is not taken for the capital.
        const bool isCapital = capital != capitalOf.end() && capital->second == &city;
        if (city.population >= minimumPopulation || isCapital) shown.push_back(&city);
    }
    auto order = [](const City* a, const City* b) {
        if (a->countryCode != b->countryCode) return a->countryCode < b->countryCode;
        if (a->population != b->population) return a->population > b->population;
        return Name(a->names, "en") < Name(b->names, "en");
    };
    // Cities equal in country, population and English name keep their order in the list, so ids do
    // not shift between runs.
    std::stable_sort(shown.begin(), shown.end(), order);

    std::ostringstream sql;
    sql << "BEGIN;\n";
    int id = kFirstCityId;
    for (const City* city : shown) {
        const auto capital = capitalOf.find(city->countryCode);
        const bool isCapital = capital != capitalOf.end() && capital->second == city;
        // Being a capital goes before size: a capital of nine million gets 2, not 1.
        Place place{id++, "CITY", static_cast<double>(city->population), city->latitude, city->longitude,
                    isCapital ? 2 : (city->population >= kMegapolis ? 1 : 0), city->names, {}, {}};
        // The balloon shows the short text: the city's own name, then its country's.
        for (const std::string& language : PlaceLanguages()) {
            place.shortTexts[language] = Name(city->names, language) + ", " + Name(city->countryNames, language);
            place.longTexts[language] = PopulationLine(language, city->population);
        }
        WritePlace(sql, place);
    }

    id = kFirstCountryId;
    // The map is sorted by country code, so country ids follow that order. The label comes from
    // the first listed city's country names.
    for (const auto& [code, members] : byCountry) {
        Place place{id++, "COUNTRY", 0, 0, 0, 0, members.front()->countryNames, {}, {}};
        std::uint64_t population = 0;
        for (const City* city : members) population += city->population;
        place.size = static_cast<double>(population);
        WeightedCentre(members, place.latitude, place.longitude);
        // The country's own name, then its capital's.
        const auto capital = capitalOf.find(code);
        for (const std::string& language : PlaceLanguages())
            place.shortTexts[language] = Name(place.labels, language) +
                                         (capital != capitalOf.end() ? ", " + Name(capital->second->names, language) : "");
        WritePlace(sql, place);
    }
    sql << "COMMIT;\n";
    return sql.str();
}

}  // namespace content
