// Writes the SQL rows of the sample content's places from the GeoNames city
// list of libgeonames, with names in each label language:
//   make_places <capitals list> <out sql> [all]
// "all" writes every city of the list, not only the large ones and the capitals.
// The library is GPL-3: it serves this build-time tool only and is never part
// of the programs.
#include "content/tools/ContentFiles.h"
#include "content/tools/PlacesBuilder.h"

#include <geonames.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

// glibc's gettext keeps translations per catalogue generation; a new
// generation makes it honour a changed LANGUAGE.
extern "C" int _nl_msg_cat_cntr;

namespace {

std::vector<content::City> ReadCities() {
    const int count = geonames_get_n_cities();
    std::vector<content::City> cities(static_cast<size_t>(count));
    for (const std::string& language : content::PlaceLanguages()) {
        setenv("LANGUAGE", language.c_str(), 1);
        ++_nl_msg_cat_cntr;
        for (int i = 0; i < count; ++i) {
            GeonamesCity* entry = geonames_get_city(i);
            content::City& city = cities[static_cast<size_t>(i)];
            city.names[language] = geonames_city_get_name(entry);
            city.countryNames[language] = geonames_city_get_country(entry);
            city.countryCode = geonames_city_get_country_code(entry);
            city.latitude = geonames_city_get_latitude(entry);
            city.longitude = geonames_city_get_longitude(entry);
            city.population = geonames_city_get_population(entry);
            geonames_city_free(entry);
        }
    }
    return cities;
}

}  // namespace

int main(int argc, char** argv) {
    const bool every = argc == 4 && std::string(argv[3]) == "all";
    if (argc != 3 && !every) {
        std::fprintf(stderr, "usage: make_places <capitals list> <out sql> [all]\n");
        return 2;
    }
    // Translated names come as UTF-8 whatever the caller's locale.
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    std::setlocale(LC_ALL, "");
    try {
        const auto capitals = content::ParseCapitals(content::ReadWholeFile(argv[1]));
        std::vector<std::string> missing;
        const std::string sql = content::BuildPlacesSql(ReadCities(), capitals, &missing, every ? 0 : content::kLargeCity);
        for (const std::string& entry : missing) std::fprintf(stderr, "make_places: no city for capital %s\n", entry.c_str());
        content::WriteFileAtomically(argv[2], sql);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_places: %s\n", e.what());
        return 1;
    }
    return 0;
}
