// The start theme's people: small stand-in figures standing on the globe near
// cities, each with a texture per map type, an invisible pick box and the
// objects-database rows that name it.
#pragma once

#include "content/tools/ContentImage.h"
#include "Engine/Scene/Scene.pb.h"

#include <map>
#include <string>
#include <vector>

namespace content {

struct Person {
    std::string name;                              // "People_<name>", no spaces or underscores
    std::string countryCode;
    double latitude = 0;                           // where the figure stands
    double longitude = 0;
    std::map<std::string, std::string> countries;  // language -> country name
    std::map<std::string, std::string> cities;     // language -> city name
};

// Lines "<name> <country code>" ('#' starts a comment). Throws on a malformed line.
std::vector<std::pair<std::string, std::string>> ParsePeopleList(const std::string& text);

// Degrees south of its city where a figure stands, clear of the city's mark.
constexpr double kPeopleOffsetDegrees = 2.0;
// A figure's height in scene units (the globe's radius is 18,550).
constexpr float kFigureHeight = 900.0f;

struct PeopleOutput {
    ScenePack::Scene scene;                 // people.SSS
    std::map<std::string, Image> textures;  // file name -> picture
    std::string sql;
};

// Figures "People_<name>", pick boxes "HPPL_<name>", textures
// "People_<name>_<map letter>P.png" for the map letters G, P, N and L.
PeopleOutput BuildPeople(const std::vector<Person>& people);

}  // namespace content
