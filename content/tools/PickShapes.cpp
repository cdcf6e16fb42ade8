/*
 * Turns outlines given in longitudes and latitudes into triangle meshes on the globe, together
 * with the SQL that ties the meshes to labelled objects. ParsePickShapeTable checks the rows
 * first; BuildPickShapes then reads their parameters by index, finds the rings for each row's
 * kind, fills them through FillRings and passes the triangles to AddPickMesh. The ring functions
 * treat degrees as plane coordinates, so shore and dump outlines go through NormaliseRing before
 * they are simplified, measured or cut. Area and centre, in contrast, are worked out from unit
 * vectors on the sphere. A row that yields no triangles ends as a warning and takes no ids.
 */
#include "content/tools/PickShapes.h"
#include "content/tools/SceneMeshes.h"

#include "Engine/GlobeGeometry.h"
#include "content/tools/ContentFiles.h"
#include "content/tools/GlobeBuilder.h"
#include "content/tools/PlacesBuilder.h"

#include <GL/glu.h>
#include <OgreVector.h>
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

namespace content {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthKm = 6371.0;
// The pick meshes' tiles, degrees a side.
constexpr double kTileDegrees = 30.0;

// Unit vector with z towards the north pole and x towards longitude 0 on the equator, so lon 90,
// lat 0 gives (0, 1, 0). Longitudes beyond 180 need no wrapping here because sine and cosine
// repeat.
std::array<double, 3> Direction(const GeoPoint& p) {
    const double phi = p.lat * kPi / 180, lambda = p.lon * kPi / 180;
    return {std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda), std::sin(phi)};
}

std::array<double, 3> Cross(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double Dot(const std::array<double, 3>& a, const std::array<double, 3>& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double Length(const std::array<double, 3>& a) { return std::sqrt(Dot(a, a)); }

// Arc between two points, degrees.
double ArcDegrees(const GeoPoint& a, const GeoPoint& b) {
    // The arctangent of cross and dot product stays accurate for very short arcs, where an
    // arccosine of the dot product would lose its digits.
    const auto u = Direction(a), v = Direction(b);
    return std::atan2(Length(Cross(u, v)), Dot(u, v)) * 180 / kPi;
}

// The mean in plane degrees, not the middle of the great circle. The longitudes must be
// continuous: 179 and 181 give 180, but 179 and -179 would give 0. Swapping a and b gives exactly
// the same point, which Subdivide relies on.
GeoPoint Middle(const GeoPoint& a, const GeoPoint& b) { return {(a.lon + b.lon) / 2, (a.lat + b.lat) / 2}; }

// Splits edges longer than the limit at their lat/lon middles. The decision
// and the middle depend on the edge alone, so neighbours split their shared
// edge alike and the mesh has no cracks.
void Subdivide(const GeoTriangle& t, double limit, std::vector<GeoTriangle>& out, int depth = 0) {
    // With a limit of 12, an edge of 20 degrees along the equator is cut once into two of 10. The
    // depth bound ends the recursion even if an edge stays over the limit.
    const bool ab = ArcDegrees(t.a, t.b) > limit, bc = ArcDegrees(t.b, t.c) > limit, ca = ArcDegrees(t.c, t.a) > limit;
    if ((!ab && !bc && !ca) || depth > 24) {
        out.push_back(t);
        return;
    }
    const GeoPoint mab = Middle(t.a, t.b), mbc = Middle(t.b, t.c), mca = Middle(t.c, t.a);
    std::vector<GeoTriangle> parts;
    // In each case below the parts run the same way round as t, and an unsplit edge stays whole in
    // one part.
    if (ab && bc && ca) {
        parts = {{t.a, mab, mca}, {mab, t.b, mbc}, {mca, mbc, t.c}, {mab, mbc, mca}};
    } else if (ab && bc) {
        // With two long edges the corner between them is cut off, and the four-sided rest is
        // divided by a diagonal. The diagonal lies inside t, so no neighbour has to match it.
        parts = {{mab, t.b, mbc}, {t.a, mab, mbc}, {t.a, mbc, t.c}};
    } else if (bc && ca) {
        parts = {{mbc, t.c, mca}, {t.b, mbc, mca}, {t.b, mca, t.a}};
    } else if (ca && ab) {
        parts = {{mca, t.a, mab}, {t.c, mca, mab}, {t.c, mab, t.b}};
    } else if (ab) {
        parts = {{t.a, mab, t.c}, {mab, t.b, t.c}};
    } else if (bc) {
        parts = {{t.b, mbc, t.a}, {mbc, t.c, t.a}};
    } else {
        parts = {{t.c, mca, t.b}, {mca, t.a, t.b}};
    }
    // The parts are tested again, since a half can still be too long and the new inner edges have
    // not been measured yet.
    for (const GeoTriangle& part : parts) Subdivide(part, limit, out, depth + 1);
}

// The GLU tessellator's callbacks collect triangles.
struct Tessellation {
    // Holds both the ring points and the points TessCombine makes. GLU keeps the raw pointers
    // until the polygon ends, and a vector would move its elements as it grows.
    std::deque<std::array<GLdouble, 3>> vertices;  // stable addresses while the tessellator runs
    // Corners of the triangle being gathered; TessVertex empties it at the third.
    std::vector<GeoPoint> current;
    std::vector<GeoTriangle> triangles;
    // Set by TessError and read by Tessellate after the polygon has ended, so that no exception
    // has to pass through the C library.
    bool failed = false;
};

// Takes the corners in threes. This works because an edge flag callback is registered, which makes
// GLU send separate triangles; with fans or strips the grouping would be wrong.
void TessVertex(void* vertex, void* data) {
    auto* tess = static_cast<Tessellation*>(data);
    const auto* v = static_cast<const GLdouble*>(vertex);
    tess->current.push_back({v[0], v[1]});
    if (tess->current.size() == 3) {
        tess->triangles.push_back({tess->current[0], tess->current[1], tess->current[2]});
        tess->current.clear();
    }
}

void TessBegin(GLenum, void* data) { static_cast<Tessellation*>(data)->current.clear(); }
void TessEdgeFlag(GLboolean, void*) {}  // asks the tessellator for plain triangles
void TessError(GLenum, void* data) { static_cast<Tessellation*>(data)->failed = true; }

// GLU calls this where edges cross or points fall together and a new vertex is needed. Without it,
// outlines that cross themselves or each other would end in an error. The blending weights are
// ignored, as a vertex carries nothing but its position.
void TessCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* data) {
    auto* tess = static_cast<Tessellation*>(data);
    tess->vertices.push_back({coords[0], coords[1], 0.0});
    *out = tess->vertices.back().data();
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    // Text of nothing but blanks has to leave here, since substr would throw on a start of npos.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) parts.push_back(part);
    // getline yields nothing after a closing separator, so the empty last field is added by hand:
    // "a|" gives "a" and "". Otherwise a table row with an empty last label would come out one
    // field short. Empty text gives no fields at all.
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

// The whole text has to be one finite number. "12x" fails because stod stops after two characters,
// "nan" and "inf" because of the finite test, and a value out of range because stod throws.
double ParseNumber(const std::string& text, const std::string& where) {
    size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || !std::isfinite(value))
        throw std::runtime_error(where + ": \"" + text + "\" is not a number");
    return value;
}

std::string GroupedNumber(std::uint64_t value, const std::string& separator) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A separator goes before a digit when the digits left are a multiple of three: 1234567
        // gets one at index 1 and one at index 4, giving 1,234,567. The test on i keeps 123456
        // from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}

// Three significant digits: pick shapes are rough.
std::uint64_t RoundedArea(double km2) {
    // Also keeps zero away from the logarithm below.
    if (km2 < 1) return 0;
    // For 1234567 the logarithm's floor is 6, the scale 10 to the 4th, and the result 123 times
    // 10000, or 1230000. Below 1000 the scale stays at 1, so 57.6 becomes 58.
    const double scale = std::pow(10.0, std::max(0.0, std::floor(std::log10(km2)) - 2));
    return static_cast<std::uint64_t>(std::llround(km2 / scale) * static_cast<long long>(scale));
}

// A language other than de, fr and ru gets the English text and the comma grouping.
std::string AreaLine(const std::string& language, double km2) {
    const std::uint64_t area = RoundedArea(km2);
    if (language == "de") return "Fläche: etwa " + GroupedNumber(area, ".") + " km²";
    if (language == "fr") return "Superficie\u00a0: environ " + GroupedNumber(area, "\u00a0") + " km²";
    if (language == "ru") return "Площадь: около " + GroupedNumber(area, "\u00a0") + " км²";
    return "Area: about " + GroupedNumber(area, ",") + " km²";
}

std::string CountriesLine(const std::string& language, size_t count) {
    const std::string n = std::to_string(count);
    if (language == "de") return "Amtssprache in " + n + (count == 1 ? " Land" : " Ländern");
    if (language == "fr") return "Langue officielle dans " + n + " pays";
    if (language == "ru") return "Официальный язык в " + n + (count == 1 ? " стране" : " странах");
    return "Official in " + n + (count == 1 ? " country" : " countries");
}

// The word that says what kind of thing a shape is.
std::string KindWord(const std::string& kind, const std::string& language) {
    // Besides table kinds this holds the words a zone may have as its first parameter. Oceans have
    // no entry because BuildPickShapes writes no description for them.
    static const std::map<std::string, std::map<std::string, std::string>> words = {
        {"continent", {{"en", "Continent"}, {"de", "Kontinent"}, {"fr", "Continent"}, {"ru", "Континент"}}},
        {"island", {{"en", "Island"}, {"de", "Insel"}, {"fr", "Île"}, {"ru", "Остров"}}},
        {"lake", {{"en", "Lake"}, {"de", "See"}, {"fr", "Lac"}, {"ru", "Озеро"}}},
        {"desert", {{"en", "Desert"}, {"de", "Wüste"}, {"fr", "Désert"}, {"ru", "Пустыня"}}},
        {"forest", {{"en", "Forest"}, {"de", "Wald"}, {"fr", "Forêt"}, {"ru", "Лес"}}},
        {"mountains",
         {{"en", "Mountain range"}, {"de", "Gebirge"}, {"fr", "Chaîne de montagnes"}, {"ru", "Горный хребет"}}},
        {"language", {{"en", "Language"}, {"de", "Sprache"}, {"fr", "Langue"}, {"ru", "Язык"}}},
    };
    const auto found = words.find(kind);
    if (found == words.end()) throw std::runtime_error("no word for the kind " + kind);
    // Throws for a language that has no word here, so a new language needs a column in this table.
    return found->second.at(language);
}

// What BuildPickShapes needs to know about a kind, whatever the row says.
struct KindInfo {
    // Put before the row's name to form the scene object name.
    const char* prefix;
    // Key of the scene in the output that takes the kind's meshes.
    const char* scene;
    // Looked up in objectTypes by the SQL, so a type of this name has to exist there when the
    // script runs.
    const char* type;
    // Ids count up from here in table order. The blocks lie 1000 apart, which leaves room for 1000
    // rows of a kind. Oceans have 0 because their id comes from the row.
    int firstId;
};

// The kinds a table may use. ParsePickShapeTable refuses others, so the later lookups with at()
// succeed for its rows. A new kind also needs a branch in BuildPickShapes, or its rows end as "no
// outline found", and one in ParsePickShapeTable unless it takes a single code.
const std::map<std::string, KindInfo>& Kinds() {
    static const std::map<std::string, KindInfo> kinds = {
        {"continent", {"HCN_", "continents.SSS", "CONTINENT", 60001}},
        {"island", {"HIS_", "islands.SSS", "ISLAND", 61001}},
        {"lake", {"HLK_", "lakes.SSS", "LAKE", 62001}},
        {"ocean", {"HOC_", "oceans.SSS", "OCEAN", 0}},
        {"zone", {"HNZ_", "natural_zones.SSS", "NATURALZONE", 63001}},
        {"language", {"HLG_", "languages.SSS", "LANGUAGE", 64001}},
    };
    return kinds;
}

const char* const kPickMaterial = "Pick shape";
// Counts on over all kinds together, one for each shape that got a mesh.
constexpr int kFirstSceneObjectId = 70001;
// Outlines are simplified to this many degrees, and filled with triangles
// whose edges span at most this many degrees of arc.
constexpr double kSimplifyDegrees = 0.4;
constexpr double kMaxEdgeDegrees = 12.0;
// Continent and language pieces smaller than this (square degrees) are left out.
constexpr double kSmallestPiece = 2.0;

// Fixed notation without an exponent; the fourth decimal is about 11 metres of latitude.
std::string Coordinate(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// The rings of dump segments, simplified, without the small pieces.
std::vector<Ring> PiecesOf(const std::vector<Segment>& segments) {
    std::vector<Ring> rings;
    for (const Segment& segment : segments) {
        // Normalising comes first: simplification measures plane distances, and a step from 180 to
        // -180 would look like an edge across the whole map.
        Ring ring = SimplifyRing(NormaliseRing(segment.points), kSimplifyDegrees);
        // The area's sign depends on which way the ring runs, hence the absolute value. A ring
        // that collapsed in the simplification arrives here empty and is dropped.
        if (ring.size() >= 3 && std::fabs(RingArea(ring)) >= kSmallestPiece) rings.push_back(std::move(ring));
    }
    return rings;
}

// The name must stand between blanks, so it does not match inside a longer word, nor at the very
// start or end of the header.
bool Names(const std::string& header, const std::string& country) {
    return header.find(" " + country + " ") != std::string::npos;
}

// The continents' pieces by code. The country dumps group the countries by
// continent; Greenland is counted to North America and Russia is cut at the
// Urals (60 degrees east) into its European and Asian parts.
std::map<std::string, std::vector<Ring>> ContinentPieces(const std::map<std::string, std::vector<Segment>>& dumps) {
    // The segments regrouped by the continent they count to, which can differ from the dump they
    // came in.
    std::map<std::string, std::vector<Segment>> owned;
    for (const auto& [code, segments] : dumps) {
        for (const Segment& segment : segments) {
            if (Names(segment.header, "Greenland")) {
                owned["NA"].push_back(segment);
            } else if (Names(segment.header, "Russian Federation")) {
                // Cutting compares plain longitudes, so a ring over the 180 degree line has to be
                // made continuous first.
                const Ring ring = NormaliseRing(segment.points);
                // A ring wholly on one side gives an empty ring for the other, which PiecesOf
                // drops later.
                owned["EU"].push_back({segment.header, ClipRing(ring, 60.0, false)});
                owned["AS"].push_back({segment.header, ClipRing(ring, 60.0, true)});
            } else {
                owned[code].push_back(segment);
            }
        }
    }
    std::map<std::string, std::vector<Ring>> pieces;
    for (const auto& [code, segments] : owned) pieces[code] = PiecesOf(segments);
    return pieces;
}

// The part of the ring on one side of a meridian (alongLatitude false) or a
// parallel; keepAbove keeps the east or north side. Sutherland-Hodgman.
Ring ClipAlong(const Ring& ring, bool alongLatitude, double line, bool keepAbove) {
    const auto value = [&](const GeoPoint& p) { return alongLatitude ? p.lat : p.lon; };
    // The line itself counts as inside for both sides, so two neighbouring parts share their
    // border.
    const auto inside = [&](const GeoPoint& p) { return keepAbove ? value(p) >= line : value(p) <= line; };
    Ring out;
    for (size_t i = 0; i < ring.size(); ++i) {
        const GeoPoint& a = ring[i];
        const GeoPoint& b = ring[(i + 1) % ring.size()];
        if (inside(a)) out.push_back(a);
        if (inside(a) != inside(b)) {
            // Share of the way from a to b at which the line is met. The divisor cannot be zero,
            // because one end is inside and the other is not. For (0, 0) to (10, 20) and the
            // meridian 4 it is 0.4, which gives the point (4, 8).
            const double t = (line - value(a)) / (value(b) - value(a));
            // The cut coordinate is set to the line itself rather than interpolated, so the parts
            // on both sides get exactly the same point.
            if (alongLatitude)
                out.push_back({a.lon + t * (b.lon - a.lon), line});
            else
                out.push_back({line, a.lat + t * (b.lat - a.lat)});
        }
    }
    // Fewer than three points enclose nothing; callers test for the empty ring.
    return out.size() >= 3 ? out : Ring{};
}

// Fills the rings (their union) with the GLU tessellator.
std::vector<GeoTriangle> Tessellate(const std::vector<Ring>& rings) {

    // Declared before the tessellator so that it outlives it, as GLU holds pointers into its
    // vertices.
    Tessellation tess;
    std::unique_ptr<GLUtesselator, void (*)(GLUtesselator*)> tessellator(gluNewTess(), gluDeleteTess);
    if (!tessellator) throw std::runtime_error("no polygon tessellator");
    GLUtesselator* t = tessellator.get();
    // The _DATA variants pass on the pointer given to gluTessBeginPolygon as their last argument;
    // that is how the callbacks reach tess.
    gluTessCallback(t, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&TessBegin));
    gluTessCallback(t, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&TessVertex));
    gluTessCallback(t, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(&TessEdgeFlag));
    gluTessCallback(t, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&TessCombine));
    gluTessCallback(t, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(&TessError));
    // Every ring counts once whichever way it runs: the fill is the union.
    gluTessProperty(t, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    // States that the outlines lie flat with z upwards, which also fixes that counterclockwise
    // rings count as +1.
    gluTessNormal(t, 0, 0, 1);
    gluTessBeginPolygon(t, &tess);
    for (const Ring& ring : rings) {
        if (ring.size() < 3) continue;
        // Clockwise rings are read backwards. Otherwise a clockwise ring over a counterclockwise
        // one would add up to zero under the nonzero rule and leave a hole. For the same reason a
        // ring inside another one cannot cut a hole.
        const bool reverse = RingArea(ring) < 0;
        gluTessBeginContour(t);
        for (size_t i = 0; i < ring.size(); ++i) {
            const GeoPoint& p = ring[reverse ? ring.size() - 1 - i : i];
            tess.vertices.push_back({p.lon, p.lat, 0.0});
            // The same address serves as position and as vertex data, so TessVertex gets the
            // coordinates back as its argument.
            gluTessVertex(t, tess.vertices.back().data(), tess.vertices.back().data());
        }
        gluTessEndContour(t);
    }
    gluTessEndPolygon(t);
    // Checked after the polygon has ended, because GLU does the filling, and reports its errors,
    // in that call too.
    if (tess.failed) throw std::runtime_error("the outlines could not be filled");

    return tess.triangles;
}

}  // namespace

// A line starting with ">" opens a segment and is kept whole as its header; the lines after it are
// its points.
std::vector<Segment> ParseSegments(const std::string& text) {
    std::vector<Segment> segments;
    ForEachDataLine(text, [&](const std::string& line, int number) {
        if (line[0] == '>') {
            segments.push_back({line, {}});
            return;
        }
        std::istringstream fields(line);
        std::string lon, lat, rest;
        fields >> lon >> lat;
        const std::string where = "line " + std::to_string(number);
        // A missing latitude leaves lat empty, and a third field is refused as well.
        if (lat.empty() || (fields >> rest)) throw std::runtime_error(where + ": expected \"lon lat\"");
        // Points before the first header go into a segment with a bare ">" as header, for which
        // ShoreLevel returns -1.
        if (segments.empty()) segments.push_back({">", {}});
        segments.back().points.push_back({ParseNumber(lon, where), ParseNumber(lat, where)});
    });
    return segments;
}

// Reads the number after the last "Level " in the header, so one ending in "Level 2" gives 2.
// Returns -1 if there is none or if anything but digits and blanks follows, as in "Level 1-2".
int ShoreLevel(const std::string& header) {
    const size_t at = header.rfind("Level ");
    if (at == std::string::npos) return -1;
    const std::string digits = header.substr(at + 6);
    if (digits.empty() || digits.find_first_not_of("0123456789 \t") != std::string::npos) return -1;
    return std::atoi(digits.c_str());
}

// Joins open segments end to start into rings. End points have to be exactly equal, and a segment
// is followed in its own direction, never backwards. The rings still repeat their first point at
// the end; NormaliseRing removes it. The count of unclosed chains is written if open is not null.
std::vector<Ring> ChainSegments(const std::vector<Segment>& segments, int* open) {
    std::vector<Ring> rings;
    // Several segments may start at the same point, hence the multimap.
    std::multimap<GeoPoint, size_t> byStart;
    std::vector<bool> used(segments.size(), false);
    for (size_t i = 0; i < segments.size(); ++i) {
        const auto& points = segments[i].points;
        if (points.size() < 2) {
            // A segment without an edge is marked used so that it does not count as an unclosed
            // chain.
            used[i] = true;
            continue;
        }
        if (points.front() == points.back()) {
            rings.push_back(points);
            used[i] = true;
        } else {
            byStart.emplace(points.front(), i);
        }
    }
    int unclosed = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (used[i]) continue;
        used[i] = true;
        std::vector<GeoPoint> chain = segments[i].points;
        bool closed = false;
        // Pieces A to B, B to C and C to A become one ring in two steps. The loop ends because
        // each further step uses up a segment.
        for (;;) {
            if (chain.back() == chain.front()) {
                closed = true;
                break;
            }
            auto [first, last] = byStart.equal_range(chain.back());
            auto next = std::find_if(first, last, [&](const auto& entry) { return !used[entry.second]; });
            // No unused segment goes on from here. The chain is dropped, and its segments stay
            // used, so it counts as one unclosed chain however many it joined.
            if (next == last) break;
            used[next->second] = true;
            const auto& points = segments[next->second].points;
            // The first point is left out, as it is already the end of the chain.
            chain.insert(chain.end(), points.begin() + 1, points.end());
        }
        if (closed)
            rings.push_back(std::move(chain));
        else
            ++unclosed;
    }
    if (open) *open = unclosed;
    return rings;
}

// Makes the longitudes continuous by moving each point to within 180 degrees of the one before:
// 179, -179 becomes 179, 181. Longitudes may therefore leave the range -180 to 180. Repeated
// points are dropped, and the result does not repeat its first point.
Ring NormaliseRing(const std::vector<GeoPoint>& points) {
    Ring ring;
    for (const GeoPoint& point : points) {
        GeoPoint p = point;
        if (!ring.empty()) {
            while (p.lon - ring.back().lon > 180) p.lon -= 360;
            while (p.lon - ring.back().lon < -180) p.lon += 360;
        }
        if (ring.empty() || !(p == ring.back())) ring.push_back(p);
    }
    if (ring.size() < 2) return {};
    const double step = ring.back().lon - ring.front().lon;
    // The closing point repeats the first one. The longitude gets a tolerance because shifting by
    // 360 can round it.
    if (std::fabs(step) < 1e-9 && ring.back().lat == ring.front().lat) {
        ring.pop_back();
    } else if (std::fabs(std::fabs(step) - 360) < 1e-6) {
        // Once around a pole: close the ring through it.
        const double pole = ring.front().lat + ring.back().lat < 0 ? -90 : 90;
        const GeoPoint last = ring.back(), first = ring.front();
        ring.pop_back();
        ring.push_back(last);
        // A coast from (-180, -70) round to (180, -70) gets the corners (180, -90) and (-180,
        // -90). In plane degrees it then encloses the strip between the coast and the pole, which
        // clipping, area and filling can handle.
        ring.push_back({last.lon, pole});
        ring.push_back({first.lon, pole});
    }
    // Fewer than three points give an empty ring, which callers test for.
    return ring.size() >= 3 ? ring : Ring{};
}

Ring SimplifyRing(const Ring& ring, double toleranceDegrees) {
    namespace bg = boost::geometry;
    using Point = bg::model::d2::point_xy<double>;
    bg::model::linestring<Point> line, simple;
    for (const GeoPoint& p : ring) line.push_back({p.lon, p.lat});
    // The first point is repeated so that the closing edge is simplified too. Both ends of a line
    // are kept by the simplification, so the ring's first point stays.
    if (!ring.empty()) line.push_back({ring.front().lon, ring.front().lat});
    bg::simplify(line, simple, toleranceDegrees);
    Ring out;
    // Leaves out the repeated end point again. Writing i + 1 on the left keeps an empty result
    // from wrapping below zero.
    for (size_t i = 0; i + 1 < simple.size(); ++i) out.push_back({simple[i].x(), simple[i].y()});
    return out.size() >= 3 ? out : Ring{};
}

// Shoelace sum in square plane degrees, not corrected for latitude: a square of 10 by 10 gives 100
// at the equator and near a pole alike. Positive for counterclockwise rings, with longitude to the
// right and latitude up.
double RingArea(const Ring& ring) {
    double twice = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const GeoPoint& a = ring[i];
        const GeoPoint& b = ring[(i + 1) % ring.size()];
        twice += a.lon * b.lat - b.lon * a.lat;
    }
    return twice / 2;
}

bool RingContains(const Ring& ring, const GeoPoint& point) {
    // Normalised rings can run beyond 180. A ring from 170 to 190 contains the point -175 once it
    // is shifted to 185.
    for (double shift : {0.0, 360.0, -360.0}) {
        const double x = point.lon + shift, y = point.lat;
        bool inside = false;
        for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
            const GeoPoint& a = ring[i];
            const GeoPoint& b = ring[j];
            // Counts crossings of a ray towards the east. An edge counts if exactly one end lies
            // above y, so a corner at that height is not counted twice, and level edges are
            // skipped before they could divide by zero.
            if ((a.lat > y) != (b.lat > y) && x < (b.lon - a.lon) * (y - a.lat) / (b.lat - a.lat) + a.lon)
                inside = !inside;
        }
        if (inside) return true;
    }
    return false;
}

// Longitudes are compared as they stand, so the meridian has to be given in the same turn as the
// ring.
Ring ClipRing(const Ring& ring, double meridian, bool keepEast) { return ClipAlong(ring, false, meridian, keepEast); }

std::vector<GeoTriangle> FillRings(const std::vector<Ring>& rings, double maxEdgeDegrees) {
    // Filled cell by cell of a lat/lon grid, so that no triangle is much
    // larger than a cell; both sides of a cell edge cut it at the same points.
    const double cell = std::max(1.0, std::floor(maxEdgeDegrees / 1.5));
    double west = 1e9, east = -1e9, south = 1e9, north = -1e9;
    struct Box {
        double west, east, south, north;
    };
    std::vector<Box> boxes;
    for (const Ring& ring : rings) {
        // An empty ring keeps these reversed bounds and is passed over by the box test below.
        Box box{1e9, -1e9, 1e9, -1e9};
        for (const GeoPoint& p : ring) {
            box = {std::min(box.west, p.lon), std::max(box.east, p.lon), std::min(box.south, p.lat), std::max(box.north, p.lat)};
        }
        boxes.push_back(box);
        west = std::min(west, box.west);
        east = std::max(east, box.east);
        south = std::min(south, box.south);
        north = std::max(north, box.north);
    }
    std::vector<GeoTriangle> out;
    if (rings.empty()) return out;
    // The grid starts at a multiple of the cell size, not at the outline: a west of -13 with cells
    // of 8 starts at -16. Shapes filled with the same limit thus share their grid lines.
    for (double x = std::floor(west / cell) * cell; x < east; x += cell) {
        for (double y = std::floor(south / cell) * cell; y < north; y += cell) {
            std::vector<Ring> parts;
            for (size_t i = 0; i < rings.size(); ++i) {
                const Box& box = boxes[i];
                // Saves clipping rings that miss the cell or merely touch its edge.
                if (box.east <= x || box.west >= x + cell || box.north <= y || box.south >= y + cell) continue;
                Ring part = ClipAlong(rings[i], false, x, true);
                part = ClipAlong(part, false, x + cell, false);
                part = ClipAlong(part, true, y, true);
                part = ClipAlong(part, true, y + cell, false);
                if (!part.empty()) parts.push_back(std::move(part));
            }
            if (parts.empty()) continue;
            // A cell's parts are filled together, so overlapping rings give one layer of
            // triangles.
            for (const GeoTriangle& triangle : Tessellate(parts)) Subdivide(triangle, maxEdgeDegrees, out);
        }
    }
    return out;
}

// Runs counterclockwise when south is below north and west below east. A rectangle over the 180
// degree line needs an east above 180: 160 to 200 spans 40 degrees, whereas 160 to -160 would span
// the other 320.
Ring RectangleRing(double south, double north, double west, double east) {
    Ring ring;
    // Steps of at most 5 degrees and at least one: 0 to 12 makes three steps of 4.
    const auto steps = [](double from, double to) { return std::max(1, static_cast<int>(std::ceil(std::fabs(to - from) / 5))); };
    const int across = steps(west, east), up = steps(south, north);
    // Each side leaves out its last corner, which the next side starts with.
    for (int i = 0; i < across; ++i) ring.push_back({west + (east - west) * i / across, south});
    for (int i = 0; i < up; ++i) ring.push_back({east, south + (north - south) * i / up});
    for (int i = 0; i < across; ++i) ring.push_back({east - (east - west) * i / across, north});
    for (int i = 0; i < up; ++i) ring.push_back({west, north - (north - south) * i / up});
    // At a pole the side is one point.
    Ring unique;
    for (const GeoPoint& p : ring)
        if (unique.empty() || !(std::fabs(p.lat) == 90 && unique.back().lat == p.lat)) unique.push_back(p);
    return unique;
}

double TrianglesArea(const std::vector<GeoTriangle>& triangles) {
    double area = 0;
    for (const GeoTriangle& t : triangles) {
        const auto a = Direction(t.a), b = Direction(t.b), c = Direction(t.c);
        // Spherical excess (Van Oosterom and Strackee).
        const double numerator = std::fabs(Dot(a, Cross(b, c)));
        const double denominator = 1 + Dot(a, b) + Dot(b, c) + Dot(c, a);
        // The arctangent is half the triangle's solid angle, hence the factor 2. For an eighth of
        // the globe both arguments are 1, which gives pi / 2, an eighth of 4 pi. The numerator is
        // taken absolute, so the direction of a triangle does not matter.
        area += 2 * std::atan2(numerator, denominator);
    }
    return area * kEarthKm * kEarthKm;
}

// Averages the corner vectors weighted by area and turns the sum back into a direction. This works
// across the 180 degree line and at the poles, where averaging longitudes would not. For a curved
// or scattered shape the centre can lie outside it.
GeoPoint TrianglesCentre(const std::vector<GeoTriangle>& triangles) {
    std::array<double, 3> sum{0, 0, 0};
    for (const GeoTriangle& t : triangles) {
        const auto a = Direction(t.a), b = Direction(t.b), c = Direction(t.c);
        std::array<double, 3> ab{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, ac{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // Twice the flat triangle's area; constant factors drop out, as the sum's direction is
        // what counts.
        const double weight = Length(Cross(ab, ac));
        for (int i = 0; i < 3; ++i) sum[i] += weight * (a[i] + b[i] + c[i]);
    }
    const double length = Length(sum);
    // An empty list, or triangles that balance out round the globe, has no centre and gives a
    // default point.
    if (length <= 0) return {};
    // Rounding could push the quotient slightly past 1, for which asin would return NaN.
    return {std::atan2(sum[1], sum[0]) * 180 / kPi, std::asin(std::clamp(sum[2] / length, -1.0, 1.0)) * 180 / kPi};
}

void AddPickMesh(ScenePack::Scene& scene, const std::string& name, const std::string& material,
                 const std::vector<GeoTriangle>& triangles, float radius) {
    // The material is made once a scene; later shapes find it by name.
    const bool hasMaterial = std::any_of(scene.materials().begin(), scene.materials().end(),
                                         [&](const ScenePack::Material& m) { return m.name() == material; });
    if (!hasMaterial) {
        ScenePack::Material* m = scene.add_materials();
        m->set_name(material);
        for (ScenePack::Color* c : {m->mutable_diffuse(), m->mutable_ambient()}) {
            c->set_r(1);
            c->set_g(1);
            c->set_b(1);
            c->set_a(1);
        }
        for (ScenePack::Color* c : {m->mutable_specular(), m->mutable_self_illumination()}) {
            c->set_r(0);
            c->set_g(0);
            c->set_b(0);
            c->set_a(1);
        }
        m->set_extra_value(0.0f);
        m->set_two_sided(true);
    }

    // One entity a tile of the globe: the picker takes the first triangle a
    // ray meets in a mesh, near side or far, so no mesh may reach round the
    // globe far enough for a ray to pass through it twice.
    std::map<std::pair<int, int>, std::vector<GeoTriangle>> tiles;
    for (const GeoTriangle& t : triangles) {
        const double lon = (t.a.lon + t.b.lon + t.c.lon) / 3, lat = (t.a.lat + t.b.lat + t.c.lat) / 3;
        // The mean of the corners picks the tile and triangles are not cut, so a mesh can reach a
        // little past its tile. floor is needed because a bare cast would put -5 and 5 degrees
        // into the same tile.
        tiles[{static_cast<int>(std::floor(lat / kTileDegrees)), static_cast<int>(std::floor(lon / kTileDegrees))}]
            .push_back(t);
    }
    // Runs on over all tiles of the shape, so the pieces' names stay distinct.
    int counter = 1;
    for (const auto& [tile, tileTriangles] : tiles) {
        // A further turn starts a new mesh with its own vertices when the last one was full.
        for (size_t next = 0; next < tileTriangles.size();) {
            std::vector<float> floats;
            std::vector<std::uint32_t> indices;
            // Index of each point already in this mesh, so triangles share corners that are
            // exactly equal.
            std::map<GeoPoint, std::uint32_t> keys;
            const auto vertex = [&](const GeoPoint& p) {
                const auto found = keys.find(p);
                if (found != keys.end()) return found->second;
                Ogre::Vector3 position;
                const float lat = static_cast<float>(p.lat), lon = static_cast<float>(p.lon);
                LatLongToPosition(position, lat, radius, lon);
                const Ogre::Vector3 normal = position.normalisedCopy();
                // Eight floats a vertex: position, normal and two zeros. The normal is the
                // direction from the globe's centre.
                const auto index = static_cast<std::uint32_t>(floats.size() / 8);
                floats.insert(floats.end(), {position.x, position.y, position.z, normal.x, normal.y, normal.z, 0.0f, 0.0f});
                keys.emplace(p, index);
                return index;
            };
            // A triangle can add three vertices, so room for three is asked for beforehand. The
            // highest index is then 65534, which fits into 16 bits.
            for (; next < tileTriangles.size() && keys.size() + 3 < 65536; ++next) {
                const GeoTriangle& t = tileTriangles[next];
                // All three corners are added before their positions are read, as adding one can
                // move the array.
                std::uint32_t a = vertex(t.a), b = vertex(t.b), c = vertex(t.c);
                const Ogre::Vector3 pa(&floats[a * 8]), pb(&floats[b * 8]), pc(&floats[c * 8]);
                const Ogre::Vector3 normal = (pb - pa).crossProduct(pc - pa);
                // Triangles without area are left out, since they have no facing to test.
                if (normal.squaredLength() <= 0.0f) continue;
                // Clockwise as seen from outside the globe, as the globe's own meshes.
                if (normal.dotProduct(pa + pb + pc) > 0.0f) std::swap(b, c);
                indices.insert(indices.end(), {a, b, c});
            }
            // If nothing but such triangles was left, no mesh is added and no number is used up.
            if (indices.empty()) continue;
            // The suffix has two digits, 01 to 99.
            if (counter > 99) throw std::runtime_error(name + ": more than 99 pieces");
            char suffix[8];
            std::snprintf(suffix, sizeof suffix, "%02d", counter++);
            AddMeshObject(scene, name + suffix, material, floats, indices);
        }
    }
}

// Throws at the first bad row with its line number in most messages. The rows keep the order of
// the text, on which the ids in BuildPickShapes depend.
std::vector<PickShapeEntry> ParsePickShapeTable(const std::string& text) {
    std::vector<PickShapeEntry> entries;
    std::set<std::string> names;
    ForEachDataLine(text, [&](const std::string& line, int number) {
        if (Trim(line).empty() || Trim(line)[0] == '#') return;
        const std::string where = "pick shapes line " + std::to_string(number);
        const std::vector<std::string> fields = Split(line, '|');
        if (fields.size() != 3 + PlaceLanguages().size())
            throw std::runtime_error(where + ": expected \"kind|name|parameters|en|de|fr|ru\"");
        PickShapeEntry entry;
        entry.kind = Trim(fields[0]);
        entry.name = Trim(fields[1]);
        if (!Kinds().count(entry.kind)) throw std::runtime_error(where + ": unknown kind \"" + entry.kind + "\"");
        if (entry.name.empty() || entry.name.find_first_of(" \t") != std::string::npos)
            throw std::runtime_error(where + ": a name without spaces is needed");
        // The key includes the kind, so a lake and an island may share a name.
        if (!names.insert(entry.kind + "|" + entry.name).second)
            throw std::runtime_error(where + ": " + entry.name + " twice");
        std::istringstream parameters(fields[2]);
        for (std::string token; parameters >> token;) entry.parameters.push_back(token);
        for (size_t i = 0; i < PlaceLanguages().size(); ++i) {
            const std::string label = Trim(fields[3 + i]);
            // Oceans may leave labels empty because no label rows are written for them.
            if (label.empty() && entry.kind != "ocean") throw std::runtime_error(where + ": a label is empty");
            // The label columns have to stand in the order of PlaceLanguages.
            entry.labels[PlaceLanguages()[i]] = label;
        }
        // Check the numbers now, so a typing error stops the build here.
        const auto numbers = [&](size_t from) {
            for (size_t i = from; i < entry.parameters.size(); ++i) ParseNumber(entry.parameters[i], where);
        };
        if (entry.kind == "island" || entry.kind == "lake") {
            // Latitude comes first here, whereas the points of a zone are written longitude first.
            if (entry.parameters.size() != 2) throw std::runtime_error(where + ": expected \"lat lon\"");
            numbers(0);
        } else if (entry.kind == "ocean") {
            // The id plus four numbers a rectangle: 5 for one, 9 for two.
            if (entry.parameters.size() < 5 || (entry.parameters.size() - 1) % 4 != 0)
                throw std::runtime_error(where + ": expected \"<object id> (south north west east)...\"");
            numbers(0);
        } else if (entry.kind == "zone") {
            // The word plus at least three points, which makes an odd count from 7 up.
            if (entry.parameters.size() < 7 || entry.parameters.size() % 2 != 1)
                throw std::runtime_error(where + ": expected \"<desert|forest|mountains> (lon lat)...\"");
            // Called for its exception on an unknown word; the result is not needed.
            KindWord(entry.parameters[0], "en");
            numbers(1);
        } else if (entry.parameters.size() != 1) {
            // Continents and languages come here. A language's single parameter is a list parted
            // by commas, so a blank after a comma would make it two and be refused.
            throw std::runtime_error(where + ": expected one code");
        }
        entries.push_back(std::move(entry));
    });
    return entries;
}

// The name without the piece number: a lake "Baikal" gives HLK_Baikal, and its meshes are
// HLK_Baikal01 and on.
std::string PickShapeSceneName(const PickShapeEntry& entry) { return Kinds().at(entry.kind).prefix + entry.name; }

PickShapeOutput BuildPickShapes(const std::vector<PickShapeEntry>& table, const PickShapeSources& sources) {
    PickShapeOutput output;
    // Creates the scene of each kind up front, so a kind without rows still has an empty one.
    for (const auto& [kind, info] : Kinds()) output.scenes[info.scene];

    // Coast rings by shore level: 1 land, 2 lakes.
    std::map<int, std::vector<Segment>> byLevel;
    for (const Segment& segment : sources.shore) byLevel[ShoreLevel(segment.header)].push_back(segment);
    std::map<int, std::vector<Ring>> shoreRings;
    // Chaining comes before normalising, as it needs the end points exactly as read; shifted
    // longitudes would no longer match.
    for (int level : {1, 2})
        for (const Ring& ring : ChainSegments(byLevel[level])) {
            Ring normal = NormaliseRing(ring);
            if (!normal.empty()) shoreRings[level].push_back(std::move(normal));
        }
    const std::map<std::string, std::vector<Ring>> continents = ContinentPieces(sources.continents);

    std::ostringstream sql;
    sql << "BEGIN;\n";
    // Next id of each kind; 0 means none has been given yet.
    std::map<std::string, int> nextId;
    int sceneObjectId = kFirstSceneObjectId;
    for (const PickShapeEntry& entry : table) {
        const KindInfo& info = Kinds().at(entry.kind);
        std::vector<Ring> rings;
        bool atReference = false;
        GeoPoint reference;
        std::string kindWord = entry.kind;
        if (entry.kind == "continent") {
            const auto found = continents.find(entry.parameters[0]);
            if (found != continents.end()) rings = found->second;
        } else if (entry.kind == "island" || entry.kind == "lake") {
            // The row has latitude first, GeoPoint longitude first, hence the swapped indices.
            reference = {std::stod(entry.parameters[1]), std::stod(entry.parameters[0])};
            atReference = true;
            // The smallest ring round the point wins, so of nested outlines the innermost is
            // taken. The pointer stays valid because the rings no longer change.
            const Ring* best = nullptr;
            for (const Ring& ring : shoreRings[entry.kind == "island" ? 1 : 2])
                if (RingContains(ring, reference) && (!best || std::fabs(RingArea(ring)) < std::fabs(RingArea(*best))))
                    best = &ring;
            if (best) {
                Ring simple = SimplifyRing(*best, kSimplifyDegrees / 2);  // islands and lakes keep more of their coast
                // A small island can collapse at this tolerance; its full outline is used then.
                rings.push_back(simple.empty() ? *best : simple);
            }
        } else if (entry.kind == "ocean") {
            // Starts after the object id; the four numbers have the order RectangleRing expects.
            for (size_t i = 1; i + 3 < entry.parameters.size(); i += 4)
                rings.push_back(RectangleRing(std::stod(entry.parameters[i]), std::stod(entry.parameters[i + 1]),
                                              std::stod(entry.parameters[i + 2]), std::stod(entry.parameters[i + 3])));
        } else if (entry.kind == "zone") {
            kindWord = entry.parameters[0];
            Ring ring;
            // The points are used as written, so an outline over the 180 degree line has to go on
            // past 180 in the table.
            for (size_t i = 1; i + 1 < entry.parameters.size(); i += 2)
                ring.push_back({std::stod(entry.parameters[i]), std::stod(entry.parameters[i + 1])});
            rings.push_back(ring);
        } else if (entry.kind == "language") {
            // Found by the row's name; its parameter is the country list counted further down.
            const auto found = sources.languages.find(entry.name);
            if (found != sources.languages.end()) rings = PiecesOf(found->second);
        }
        if (rings.empty()) {
            // Skipping happens before ids are given out, so later rows of the kind move up by one
            // id.
            output.warnings.push_back(entry.kind + " " + entry.name + ": no outline found");
            continue;
        }
        // The oceans are plain rectangles: larger triangles do.
        const std::vector<GeoTriangle> triangles = FillRings(rings, entry.kind == "ocean" ? 2 * kMaxEdgeDegrees : kMaxEdgeDegrees);
        if (triangles.empty()) {
            output.warnings.push_back(entry.kind + " " + entry.name + ": the outline has no area");
            continue;
        }
        const std::string sceneName = PickShapeSceneName(entry);
        AddPickMesh(output.scenes[info.scene], sceneName, kPickMaterial, triangles, kEarthRadius);

        int id = 0;
        if (entry.kind == "ocean") {
            // The oceans' rows are the hand-placed ones; only their shapes are new.
            id = static_cast<int>(std::stol(entry.parameters[0]));
        } else {
            // A reference, so the increment is stored in the map. A row inserted into the table
            // shifts the ids of the later rows of its kind.
            int& next = nextId[entry.kind];
            if (next == 0) next = info.firstId;
            id = next++;
            const double area = TrianglesArea(triangles);
            // An island or lake keeps the point from its row, which is known to lie within the
            // outline found for it.
            const GeoPoint centre = atReference ? reference : TrianglesCentre(triangles);
            // fmod leaves a value between -360 and 360, so one step is enough: 190 becomes -170
            // and -200 becomes 160.
            double lon = std::fmod(centre.lon, 360.0);
            if (lon > 180) lon -= 360;
            if (lon < -180) lon += 360;
            sql << "INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES (" << id
                << ", (SELECT id FROM objectTypes WHERE typeName = " << SqlQuote(info.type) << "), "
                << RoundedArea(area) << ", " << Coordinate(centre.lat) << ", " << Coordinate(lon) << ", "
                << kEarthRadius << ", 0);\n";
            sql << "INSERT INTO labelProps (objectID, styleKey, captionHidden, captionLeft, alternateFade) VALUES ("
                << id << ", '', 0, 0, 0);\n";
            for (const std::string& language : PlaceLanguages()) {
                // A language is described by the number of codes in its list, so "AT,CH,DE" counts
                // 3; the other kinds state their area.
                const std::string longText = entry.kind == "language"
                                                 ? CountriesLine(language, Split(entry.parameters[0], ',').size())
                                                 : AreaLine(language, area);
                sql << "INSERT INTO objectLabels (objectID, lang, label) VALUES (" << id << ", " << SqlQuote(language)
                    << ", " << SqlQuote(entry.labels.at(language)) << ");\n";
                sql << "INSERT INTO descriptions (objectID, lang, short, long) VALUES (" << id << ", "
                    << SqlQuote(language) << ", " << SqlQuote(entry.labels.at(language)) << ", "
                    << SqlQuote(KindWord(kindWord, language) + ". " + longText) << ");\n";
            }
        }
        // Written for oceans too: their shape is linked to the object that already exists.
        sql << "INSERT INTO sceneObjects (id, objectName) VALUES (" << sceneObjectId << ", " << SqlQuote(sceneName)
            << ");\n";
        sql << "INSERT INTO objectLinks (objectID, sceneObjectID) VALUES (" << id << ", " << sceneObjectId << ");\n";
        ++sceneObjectId;
    }
    sql << "COMMIT;\n";
    output.sql = sql.str();
    return output;
}

}  // namespace content
