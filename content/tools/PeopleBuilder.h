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

// A figure's height in scene units (the globe's radius is 18,550): about 60
// pixels of a 1080-line picture at the closest zoom, 18 on the tour and 4
// from furthest out, where a figure on the limb stays a speck on its outline.
constexpr float kFigureHeight = 180.0f;

// How far from its city a figure stands, in degrees of arc: at least the
// nearest, clear of the city's mark and caption, at most the farthest.
constexpr double kFigureNearestDegrees = 0.8;
constexpr double kFigureFarthestDegrees = 3.0;
// Land the figure keeps round its feet, in degrees: its footprint and more,
// so that it is seen standing on the land and not on the coast.
constexpr double kFigureClearanceDegrees = 0.3;

struct GeoPosition {
    double latitude = 0;
    double longitude = 0;
};

// Where a figure stands by its city on the land of the day imagery (a world
// map, north up, 180 W at its left edge): due south of it where that is land
// with the clearance all round, else at the first such place turning east and
// west from south, the nearest distance first. Throws when no such place lies
// within the farthest distance.
GeoPosition PlaceFigureOnLand(const Image& day, double cityLatitude, double cityLongitude);

struct PeopleOutput {
    ScenePack::Scene scene;                 // people.SSS
    std::map<std::string, Image> textures;  // file name -> picture
    std::string sql;
};

// Figures "People_<name>", pick boxes "HPPL_<name>", textures
// "People_<name>_<map letter>P.png" for the map letters G, P, N and L.
PeopleOutput BuildPeople(const std::vector<Person>& people);

}  // namespace content
