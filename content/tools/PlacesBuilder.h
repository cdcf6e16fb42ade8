// The places of the sample objects database: the large cities and capitals
// of a city list, and each country at its cities' population-weighted centre,
// written as SQL rows with labels and descriptions in the four languages.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace content {

// The label languages, in the order rows are written.
const std::vector<std::string>& PlaceLanguages();

struct City {
    std::map<std::string, std::string> names;         // language -> name
    std::map<std::string, std::string> countryNames;  // language -> country name
    std::string countryCode;
    double latitude = 0;
    double longitude = 0;
    std::uint64_t population = 0;
};

// Country code -> English city name, from lines "CC<tab>Name" ('#' starts a
// comment line). Throws std::runtime_error on a malformed line.
std::map<std::string, std::string> ParseCapitals(const std::string& text);

constexpr std::uint64_t kLargeCity = 1000000;
constexpr std::uint64_t kMegapolis = 5000000;

// The SQL inserting the places (one transaction). Objects of the types
// "CITY" and "COUNTRY" are looked up by type name, so the types must exist.
// A capital the list names but the cities lack is reported in missing.
// Cities of at least minimumPopulation people are shown, and every capital
// (0 shows every city of the list).
std::string BuildPlacesSql(const std::vector<City>& cities, const std::map<std::string, std::string>& capitals,
                           std::vector<std::string>* missing = nullptr, std::uint64_t minimumPopulation = kLargeCity);

// A text as an SQL string literal.
std::string SqlQuote(const std::string& text);

}  // namespace content
