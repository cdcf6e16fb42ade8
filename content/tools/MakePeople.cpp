// Writes the start theme's people, each standing on land near the capital of
// its country as the GeoNames city list of libgeonames places it, the land
// read from the day imagery:
//   make_people <people list> <capitals list> <out dir> <out sql>
//               tiles <N1> .. <N4> <S1> .. <S4> | map <day map>
// The library is GPL-3: it serves this build-time tool only.
#include "content/tools/ContentFiles.h"
#include "content/tools/PeopleBuilder.h"
#include "content/tools/PlacesBuilder.h"

#include <geonames.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

// glibc's gettext keeps translations per catalogue generation; a new
// generation makes it honour a changed LANGUAGE.
extern "C" int _nl_msg_cat_cntr;

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: make_people <people list> <capitals list> <out dir> <out sql> "
                             "tiles <N1> .. <N4> <S1> .. <S4> | map <day map>\n");
        return 2;
    }
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    std::setlocale(LC_ALL, "");
    try {
        const auto list = content::ParsePeopleList(content::ReadWholeFile(argv[1]));
        const auto capitals = content::ParseCapitals(content::ReadWholeFile(argv[2]));
        const content::Image day = content::LoadDayImagery(std::vector<std::string>(argv + 5, argv + argc));
        std::vector<content::Person> people;
        std::vector<int> entries;
        for (const auto& [name, code] : list) {
            const auto capital = capitals.find(code);
            if (capital == capitals.end()) throw std::runtime_error("no capital listed for " + code);
            // The most populous city of the capital's name in that country.
            int best = -1;
            std::uint64_t population = 0;
            setenv("LANGUAGE", "en", 1);
            ++_nl_msg_cat_cntr;
            for (int i = 0; i < geonames_get_n_cities(); ++i) {
                GeonamesCity* city = geonames_get_city(i);
                if (code == geonames_city_get_country_code(city) && capital->second == geonames_city_get_name(city) &&
                    (best < 0 || static_cast<std::uint64_t>(geonames_city_get_population(city)) > population)) {
                    best = i;
                    population = static_cast<std::uint64_t>(geonames_city_get_population(city));
                }
                geonames_city_free(city);
            }
            if (best < 0) throw std::runtime_error("no city " + capital->second + " in " + code);
            content::Person person;
            person.name = name;
            person.countryCode = code;
            GeonamesCity* city = geonames_get_city(best);
            const double latitude = geonames_city_get_latitude(city), longitude = geonames_city_get_longitude(city);
            geonames_city_free(city);
            try {
                const content::GeoPosition at = content::PlaceFigureOnLand(day, latitude, longitude);
                person.latitude = at.latitude;
                person.longitude = at.longitude;
            } catch (const std::exception& error) {
                throw std::runtime_error(name + ": " + error.what());
            }
            people.push_back(person);
            entries.push_back(best);
        }
        for (const std::string& language : content::PlaceLanguages()) {
            setenv("LANGUAGE", language.c_str(), 1);
            ++_nl_msg_cat_cntr;
            for (size_t i = 0; i < people.size(); ++i) {
                GeonamesCity* city = geonames_get_city(entries[i]);
                people[i].cities[language] = geonames_city_get_name(city);
                people[i].countries[language] = geonames_city_get_country(city);
                geonames_city_free(city);
            }
        }
        const content::PeopleOutput output = content::BuildPeople(people);
        std::string bytes;
        if (!output.scene.SerializeToString(&bytes)) throw std::runtime_error("cannot serialise people.SSS");
        const std::string out = argv[3];
        content::WriteFileAtomically(out + "/people.SSS", bytes);
        for (const auto& [name, image] : output.textures) content::SavePngAtomically(image, out + "/" + name);
        content::WriteFileAtomically(argv[4], output.sql);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_people: %s\n", e.what());
        return 1;
    }
    return 0;
}
