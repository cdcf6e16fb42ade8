/*
 * Turns a list of people into scene meshes, materials, textures and a database script, and also
 * parses the list's text and finds land near a city to stand on. Each person's position becomes a
 * local set of axes on the globe, on which boxes are stacked as the figure and a larger box is
 * laid round it for picking. Names tie the results together: the mesh, material and texture names
 * are built from the person's name, and the script refers to the pick box by its object name. A
 * person's place in the list decides the ids and some of the colours.
 */
#include "content/tools/PeopleBuilder.h"
#include "content/tools/SceneMeshes.h"

#include "Engine/GlobeGeometry.h"
#include "content/tools/ContentFiles.h"
#include "content/tools/GlobeBuilder.h"
#include "content/tools/PlacesBuilder.h"

#include <OgreVector.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <set>
#include <sstream>
#include <stdexcept>

namespace content {

namespace {

// The person at index 0 gets 65001 and 75001, the next 65002 and 75002, so reordering the list
// changes the ids.
constexpr int kFirstPeopleId = 65001;
constexpr int kFirstSceneObjectId = 75001;
const char* const kMapLetters[] = {"G", "P", "N", "L"};
const char* const kThemeLetter = "P";

// The axes have unit length and are at right angles to each other; base is the point on the
// globe's surface under the feet.
struct Frame {
    Ogre::Vector3 base, up, east, north;
};

Frame FrameAt(double latitude, double longitude) {
    Frame frame;
    const float lat = static_cast<float>(latitude), lon = static_cast<float>(longitude);
    LatLongToPosition(frame.base, lat, kEarthRadius, lon);
    frame.up = frame.base.normalisedCopy();
    Ogre::Vector3 pole(0, 0, 1);
    frame.east = pole.crossProduct(frame.up);
    // At a pole the cross product vanishes and could not be normalised, so a fixed direction
    // stands in for east.
    if (frame.east.squaredLength() < 1e-6f) frame.east = Ogre::Vector3(1, 0, 0);
    frame.east.normalise();
    frame.north = frame.up.crossProduct(frame.east);
    return frame;
}

// A box of the figure: half width along east, half depth along north, from
// height bottom to top; v runs down the figure's whole height.
void AddBox(std::vector<float>& floats, std::vector<std::uint32_t>& indices, const Frame& f, float halfWidth,
            float halfDepth, float bottom, float top) {
    const Ogre::Vector3 axes[3] = {f.east, f.north, f.up};
    const float half[3] = {halfWidth, halfDepth, (top - bottom) / 2};
    const Ogre::Vector3 centre = f.base + f.up * ((top + bottom) / 2);
    // Each of the six faces gets four vertices of its own, since the corners shared by
    // neighbouring faces need different normals; a box adds 24 vertices and 36 indices.
    for (int axis = 0; axis < 3; ++axis) {
        for (int sign : {1, -1}) {
            const Ogre::Vector3 normal = axes[axis] * static_cast<float>(sign);
            const Ogre::Vector3 s = axes[(axis + 1) % 3], t = axes[(axis + 2) % 3];
            const float hs = half[(axis + 1) % 3], ht = half[(axis + 2) % 3];
            // A vertex is eight floats: position, normal, u and v. Counting from the present size
            // lets several boxes share one mesh.
            const auto first = static_cast<std::uint32_t>(floats.size() / 8);
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& c : corners) {
                const Ogre::Vector3 p = centre + normal * half[axis] + s * (c[0] * hs) + t * (c[1] * ht);
                const float height = (p - f.base).dotProduct(f.up);
                const float u = 0.25f + 0.5f * (c[0] + 1) / 2;
                // Measured from the feet and not from the box, so stacked boxes share one picture:
                // v is 1 at the ground and 0 at kFigureHeight. It drops just below 0 on the pick
                // box, which is taller but has no texture.
                const float v = 1.0f - height / kFigureHeight;
                floats.insert(floats.end(), {p.x, p.y, p.z, normal.x, normal.y, normal.z, u, v});
            }
            // Wound clockwise as seen from outside the box.
            std::uint32_t q[4] = {first, first + 1, first + 2, first + 3};
            const Ogre::Vector3 p0(&floats[q[0] * 8]), p1(&floats[q[1] * 8]), p2(&floats[q[2] * 8]);
            // A positive product means the corners run counter-clockwise seen from outside;
            // swapping the second and fourth reverses both triangles.
            if ((p1 - p0).crossProduct(p2 - p0).dotProduct(normal) > 0) std::swap(q[1], q[3]);
            indices.insert(indices.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
        }
    }
}


void SetColour(ScenePack::Color* c, float value) {
    c->set_r(value);
    c->set_g(value);
    c->set_b(value);
    c->set_a(1);
}

// An empty texture name gives a plain two-sided material without a map, as the pick boxes use; a
// textured one is one-sided and glows a little by itself.
void AddMaterial(ScenePack::Scene& scene, const std::string& name, const std::string& texture) {
    ScenePack::Material* m = scene.add_materials();
    m->set_name(name);
    SetColour(m->mutable_diffuse(), 1);
    SetColour(m->mutable_ambient(), 1);
    SetColour(m->mutable_specular(), 0);
    SetColour(m->mutable_self_illumination(), texture.empty() ? 0.0f : 0.35f);
    m->set_extra_value(0.0f);
    m->set_two_sided(texture.empty());
    if (texture.empty()) return;
    ScenePack::TextureMap* map = m->add_maps();
    map->set_slot("Diffuse");
    map->set_flags(0x28);
    map->set_uv_set(0);
    map->add_files(texture);
}

// Top to bottom: hair, face, shirt, trousers, shoes. The shirt's colour
// follows the map: its own on the geographical map, a colour of the country
// on the political one, green on the vegetation map, the language map's amber.
Image FigureImage(int index, const std::string& countryCode, const std::string& map) {
    static const std::uint8_t shirts[][3] = {{200, 40, 40}, {40, 90, 200}, {230, 180, 30}, {40, 160, 90},
                                             {150, 60, 170}, {230, 110, 30}, {30, 160, 170}, {220, 220, 220}};
    std::uint8_t shirt[3];
    if (map == "G") {
        for (int i = 0; i < 3; ++i) shirt[i] = shirts[index % 8][i];
    } else if (map == "P") {
        // Needs a code of two characters, as ParsePeopleList demands. "DE" hashes to 68 * 31 + 69
        // = 2177, which gives the shirt 189, 140, 91; each channel stays within 70 to 239, and
        // people of one country share a colour.
        const unsigned hash = static_cast<unsigned char>(countryCode[0]) * 31u + static_cast<unsigned char>(countryCode[1]);
        for (int i = 0; i < 3; ++i) shirt[i] = static_cast<std::uint8_t>(70 + (hash * (i * 53 + 17)) % 170);
    } else if (map == "N") {
        shirt[0] = 60, shirt[1] = 170, shirt[2] = 60;
    } else {
        shirt[0] = 240, shirt[1] = 160, shirt[2] = 20;
    }
    const std::uint8_t skins[][3] = {{240, 200, 170}, {200, 150, 110}, {150, 100, 70}, {110, 70, 50}};
    const std::uint8_t* skin = skins[index % 4];
    Image image(16, 32);
    for (int y = 0; y < image.height; ++y) {
        // Taken at the row's centre. Of the 32 rows, 0 and 1 are hair, 2 to 9 face, 10 to 18
        // shirt, 19 to 29 trousers, 30 and 31 shoes. The 0.40 limit matches the top of the legs
        // box in BuildPeople.
        const float height = 1.0f - (y + 0.5f) / image.height;  // of the figure, 0 at the feet
        const std::uint8_t* colour;
        static const std::uint8_t hair[3] = {40, 30, 20}, trousers[3] = {40, 50, 90}, shoes[3] = {30, 25, 20};
        if (height > 0.94f)
            colour = hair;
        else if (height > 0.70f)
            colour = skin;
        else if (height > 0.40f)
            colour = shirt;
        else if (height > 0.06f)
            colour = trousers;
        else
            colour = shoes;
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t* p = image.Pixel(x, y);
            p[0] = colour[0], p[1] = colour[1], p[2] = colour[2], p[3] = 255;
        }
    }
    return image;
}

// Four decimals are ample: 0.0001 degrees is about 0.03 scene units on the globe, against a figure
// 180 high.
std::string Coordinate(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// Any language without a line of its own gets the English wording. The French colon follows a
// no-break space, so the two cannot be split at a line end.
std::string Label(const std::string& language, const std::string& country) {
    if (language == "de") return "Menschen: " + country;
    if (language == "fr") return "Habitants\u00a0: " + country;
    if (language == "ru") return "Жители: " + country;
    return "People: " + country;
}

// An empty text counts as missing and falls back to English; without an English entry the result
// is empty.
std::string Text(const std::map<std::string, std::string>& texts, const std::string& language) {
    const auto found = texts.find(language);
    if (found != texts.end() && !found->second.empty()) return found->second;
    const auto english = texts.find("en");
    return english != texts.end() ? english->second : std::string();
}

// Whether the box round the point is land of the day imagery throughout.
bool LandAround(const Image& day, double latitude, double longitude, double clearance) {
    // Degrees of longitude shrink towards the poles, so the box is widened to keep its ground
    // width: at latitude 60 a clearance of 0.3 becomes 0.6. The lower limit of 0.2 caps the
    // widening at five times.
    const double across = clearance / std::max(0.2, std::cos(latitude * std::numbers::pi / 180.0));
    return AllLand(day, static_cast<float>(latitude - clearance), static_cast<float>(latitude + clearance),
                   static_cast<float>(longitude - across), static_cast<float>(longitude + across));
}

}  // namespace

GeoPosition PlaceFigureOnLand(const Image& day, double cityLatitude, double cityLongitude) {
    constexpr double kDistanceStep = 0.2;
    constexpr int kBearingStep = 15;
    // The small tolerance keeps the farthest ring in the search although adding 0.2 repeatedly is
    // inexact. The rings run 0.8, 1.0 and so on to 3.0.
    for (double distance = kFigureNearestDegrees; distance <= kFigureFarthestDegrees + 1e-9;
         distance += kDistanceStep) {
        // South first, then turning both ways round to north.
        for (int turn = 0; turn <= 180; turn += kBearingStep) {
            // Side 1 turns west and side -1 east, so the bearings tried are 180, 195, 165, 210,
            // 150 and so on.
            for (const int side : {1, -1}) {
                // Due south and due north are the same on both sides, so they are tried once.
                if (side < 0 && (turn == 0 || turn == 180)) continue;
                const double bearing = (180.0 + side * turn) * std::numbers::pi / 180.0;
                GeoPosition at;
                at.latitude = cityLatitude + distance * std::cos(bearing);
                // Also keeps the cosine divided by below well away from zero.
                if (std::fabs(at.latitude) > 85.0) continue;
                at.longitude = cityLongitude + distance * std::sin(bearing) /
                                                   std::cos(at.latitude * std::numbers::pi / 180.0);
                // Brings a step over the date line back into range: 180.5 becomes -179.5.
                if (at.longitude > 180.0) at.longitude -= 360.0;
                if (at.longitude < -180.0) at.longitude += 360.0;
                if (LandAround(day, at.latitude, at.longitude, kFigureClearanceDegrees)) return at;
            }
        }
    }
    char message[96];
    std::snprintf(message, sizeof message, "no land for a figure within %.1f degrees of %.2f, %.2f",
                  kFigureFarthestDegrees, cityLatitude, cityLongitude);
    throw std::runtime_error(message);
}

std::vector<std::pair<std::string, std::string>> ParsePeopleList(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> people;
    std::set<std::string> names;
    ForEachDataLine(text, [&](const std::string& line, int number) {
        std::istringstream fields(line);
        std::string name, code, rest;
        fields >> name >> code;
        const std::string where = "people line " + std::to_string(number);
        // A missing code is caught by its size and a third field by the extra read. The underscore
        // is refused because it separates the parts of the texture names.
        if (code.size() != 2 || (fields >> rest) || name.find('_') != std::string::npos)
            throw std::runtime_error(where + ": expected \"<name without _> <country code>\"");
        // Names must be unique since textures, materials and scene objects are all named after
        // them.
        if (!names.insert(name).second) throw std::runtime_error(where + ": " + name + " twice");
        people.emplace_back(name, code);
    });
    return people;
}

PeopleOutput BuildPeople(const std::vector<Person>& people) {
    PeopleOutput output;
    // Added once; every pick box refers to this material by name.
    AddMaterial(output.scene, "Pick shape", "");
    std::ostringstream sql;
    sql << "BEGIN;\n";
    int index = 0;
    for (const Person& person : people) {
        const std::string base = "People_" + person.name;
        for (const char* map : kMapLetters)
            output.textures[base + "_" + map + kThemeLetter + ".png"] = FigureImage(index, person.countryCode, map);
        // The material names the geographical variant; the loader and the
        // map switch find the others by the map letter.
        AddMaterial(output.scene, base, base + "_G.dds");

        const Frame frame = FrameAt(person.latitude, person.longitude);
        std::vector<float> floats;
        std::vector<std::uint32_t> indices;
        // Stout, so that the figure still reads as one where it is small.
        constexpr float h = kFigureHeight;
        // With h at 180 the legs reach 72, the body 129.6 and the head 180, each box starting
        // where the one below ends.
        AddBox(floats, indices, frame, 0.10f * h, 0.07f * h, 0, 0.40f * h);             // legs
        AddBox(floats, indices, frame, 0.17f * h, 0.10f * h, 0.40f * h, 0.72f * h);     // body
        AddBox(floats, indices, frame, 0.12f * h, 0.12f * h, 0.72f * h, h);             // head
        AddMeshObject(output.scene, base, base, floats, indices);

        std::vector<float> boxFloats;
        std::vector<std::uint32_t> boxIndices;
        // Wider, deeper and slightly taller than all three boxes of the figure, so that it
        // encloses them with a margin.
        AddBox(boxFloats, boxIndices, frame, 0.24f * h, 0.16f * h, 0, 1.05f * h);
        AddMeshObject(output.scene, "HPPL_" + person.name, "Pick shape", boxFloats, boxIndices);

        const int id = kFirstPeopleId + index;
        // The type is looked up by name when the script runs, so the database must already hold
        // the PEOPLE type. The elevation is that of the figure's middle, 90 units above the
        // surface.
        sql << "INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES (" << id
            << ", (SELECT id FROM objectTypes WHERE typeName = 'PEOPLE'), 0, " << Coordinate(person.latitude) << ", "
            << Coordinate(person.longitude) << ", " << kEarthRadius + kFigureHeight / 2 << ", 0);\n";
        sql << "INSERT INTO labelProps (objectID, styleKey, captionHidden, captionLeft, alternateFade) VALUES (" << id
            << ", '', 1, 0, 0);\n";
        for (const std::string& language : PlaceLanguages()) {
            sql << "INSERT INTO objectLabels (objectID, lang, label) VALUES (" << id << ", " << SqlQuote(language)
                << ", " << SqlQuote(Label(language, Text(person.countries, language))) << ");\n";
            // The short text repeats the label; the long one is the city's name.
            sql << "INSERT INTO descriptions (objectID, lang, short, long) VALUES (" << id << ", "
                << SqlQuote(language) << ", " << SqlQuote(Label(language, Text(person.countries, language))) << ", "
                << SqlQuote(Text(person.cities, language)) << ");\n";
        }
        // The name must be exactly that of the pick box added above, since this row and the link
        // below are what connect it to the person's object.
        sql << "INSERT INTO sceneObjects (id, objectName) VALUES (" << kFirstSceneObjectId + index << ", "
            << SqlQuote("HPPL_" + person.name) << ");\n";
        sql << "INSERT INTO objectLinks (objectID, sceneObjectID) VALUES (" << id << ", "
            << kFirstSceneObjectId + index << ");\n";
        ++index;
    }
    sql << "COMMIT;\n";
    output.sql = sql.str();
    return output;
}

}  // namespace content
