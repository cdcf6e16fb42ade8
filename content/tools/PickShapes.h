// The invisible pick shapes of the sample content: outlines on the globe
// (coastlines, country borders, hand-drawn regions) filled, cut into small
// triangles that lie on the globe and written as scene files, with the
// objects-database rows that say what each shape is.
#pragma once

#include "Engine/Scene/Scene.pb.h"

#include <map>
#include <string>
#include <vector>

namespace content {

// Degrees; longitudes may run past +-180 where an outline crosses the date line.
struct GeoPoint {
    double lon = 0;
    double lat = 0;
    bool operator==(const GeoPoint& other) const { return lon == other.lon && lat == other.lat; }
    bool operator<(const GeoPoint& other) const { return lon < other.lon || (lon == other.lon && lat < other.lat); }
};

// A closed outline, stored without repeating its first point.
using Ring = std::vector<GeoPoint>;

// One segment of a multi-segment text dump: a header line starting with '>'
// and lines of "lon lat".
struct Segment {
    std::string header;
    std::vector<GeoPoint> points;
};

// Throws std::runtime_error naming the line on a point line that is not two numbers.
std::vector<Segment> ParseSegments(const std::string& text);

// The shore level a header names ("..., Level 2"); -1 when it names none.
int ShoreLevel(const std::string& header);

// Segments cut at bin edges joined into closed rings: a segment ends where
// the next one starts. Segments that close on themselves are rings already;
// chains that never close are dropped and counted in open.
std::vector<Ring> ChainSegments(const std::vector<Segment>& segments, int* open = nullptr);

// A ring with its longitudes made continuous (no step over 180 degrees); a
// ring that goes once around a pole is closed through that pole. Without its
// repeated last point.
Ring NormaliseRing(const std::vector<GeoPoint>& points);

// The ring simplified (Douglas-Peucker in degrees); fewer than three points
// left means nothing is left.
Ring SimplifyRing(const Ring& ring, double toleranceDegrees);

// Signed area in square degrees (anticlockwise positive).
double RingArea(const Ring& ring);

// Whether the point lies inside the ring (also tried 360 degrees east and west).
bool RingContains(const Ring& ring, const GeoPoint& point);

// The part of the ring east (keepEast) or west of a meridian.
Ring ClipRing(const Ring& ring, double meridian, bool keepEast);

struct GeoTriangle {
    GeoPoint a, b, c;
};

// The union of the rings filled with triangles (the rings' orientation does
// not matter), then split until no edge spans more than maxEdgeDegrees of arc.
std::vector<GeoTriangle> FillRings(const std::vector<Ring>& rings, double maxEdgeDegrees);

// A lat/lon rectangle as a ring (south, north, west, east in degrees), with
// points every few degrees along its sides.
Ring RectangleRing(double south, double north, double west, double east);

// Area in km^2 of the triangles on the Earth.
double TrianglesArea(const std::vector<GeoTriangle>& triangles);
// Their area-weighted centre on the globe.
GeoPoint TrianglesCentre(const std::vector<GeoTriangle>& triangles);

// Adds the triangles as root entities of the scene: name + "01", "02" ...
// (99 at most), one a 30-degree tile of the globe and at most 65,535
// vertices, every vertex at the given radius; clockwise seen from outside.
// The scene gains the material when it lacks it.
void AddPickMesh(ScenePack::Scene& scene, const std::string& name, const std::string& material,
                 const std::vector<GeoTriangle>& triangles, float radius);

// ---------------------------------------------------------------------------
// The committed table of pick shapes (content/objects/pick_shapes.txt):
// "kind|name|parameters|en|de|fr|ru" lines, '#' comments.

struct PickShapeEntry {
    std::string kind;  // continent, island, lake, ocean, zone, language
    std::string name;  // scene name without prefix or counter
    std::vector<std::string> parameters;
    std::map<std::string, std::string> labels;  // language -> label
};

// Throws std::runtime_error naming the line on a malformed one.
std::vector<PickShapeEntry> ParsePickShapeTable(const std::string& text);

// The inputs: the shore dump (GSHHG, "Level" headers), the country dumps of
// the continents by code (AF, AN, AS, EU, NA, OC, SA) and of the languages by name.
struct PickShapeSources {
    std::vector<Segment> shore;
    std::map<std::string, std::vector<Segment>> continents;
    std::map<std::string, std::vector<Segment>> languages;
};

struct PickShapeOutput {
    std::map<std::string, ScenePack::Scene> scenes;  // file name -> scene
    std::string sql;                                  // objects-database rows, one transaction
    std::vector<std::string> warnings;                // entries that found no outline
};

// The scene name of an entry: kind prefix + name.
std::string PickShapeSceneName(const PickShapeEntry& entry);

PickShapeOutput BuildPickShapes(const std::vector<PickShapeEntry>& table, const PickShapeSources& sources);

}  // namespace content
