// Fixtures of the currents and the captions along paths: a small objects
// database, scene files with ribbons, pick bands and rows of path points, a
// striped ribbon texture and the content's materials, all written by the
// tests into the resource folder.
#pragma once

#include "tests/Project/places/StaticText3DFixtures.h"
#include "tests/support/SceneFixtures.h"

#include <OgreVector.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace caption_path_fixtures {

// Labels use the letters of the test font only.
inline const char* const kDatabaseSql = R"sql(
INSERT INTO objectTypes (id, typeName) VALUES (1, 'CURRENT'), (2, 'ROUTE');
INSERT INTO objects (id, typeID, customProp) VALUES
  (1, 1, 0), (2, 1, 1), (3, 1, 0), (4, 1, 0), (11, 2, 0), (12, 2, 3), (13, 2, 0);
INSERT INTO objectLabels (objectID, lang, label) VALUES
  (1, 'en', 'HELLO'), (2, 'en', 'ABBA'), (3, 'en', 'BEE'), (4, 'en', 'HOLE'),
  (11, 'en', 'HALO'), (12, 'en', 'BALL'), (13, 'en', 'HOLA'),
  (1, 'de', 'HALLO'), (11, 'de', 'HALLO'), (13, 'de', 'HOLA');
INSERT INTO descriptions (objectID, lang, short, long) SELECT objectID, lang, label, '' FROM objectLabels;
INSERT INTO sceneObjects (id, objectName) VALUES
  (1, 'HCUR_Alpha'), (2, 'HCUR_North Alpha'), (3, 'HCUR_Bet'), (4, 'HCUR_Gamma');
INSERT INTO objectLinks (objectID, sceneObjectID) VALUES (1, 1), (2, 2), (3, 3), (4, 4);
INSERT INTO splineObjects (splineObjectName, objectID) VALUES
  ('G_R', 11), ('G_S', 12), ('Side_Way', 13), ('G_Flat', 11);
)sql";

inline void WriteDatabase(const std::filesystem::path& file) {
    std::ifstream schemaFile(ORBISLE_SOURCE_DIR "/content/objects/schema.sql");
    std::stringstream schema;
    schema << schemaFile.rdbuf();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    for (const std::string& sql : {schema.str(), std::string(kDatabaseSql)}) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
    }
    sqlite3_close(db);
}

inline std::string ReadContentFile(const std::string& name) {
    std::ifstream in(std::string(ORBISLE_SOURCE_DIR "/content/materials/") + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The content's files that the currents and the captions draw with.
inline std::vector<std::string> ContentMaterialFiles() {
    return {"Currents.material", "Currents.vert",   "Currents.frag",         "StaticText3D.material",
            "StaticText3D.vert", "StaticText3D.frag", "StaticText3DShadow.frag"};
}

// A 32-bit TGA of 4 x 16 texels, rows from the top: opaque white in the top
// half, transparent black in the bottom half.
inline std::string HalfStripeTga() {
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 4;
    tga[14] = 16;
    tga[16] = 32;
    tga[17] = 0x28;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 4; ++x) tga += y < 8 ? std::string(4, '\xFF') : std::string(4, '\0');
    return tga;
}

// An opaque white TGA of 4 x 4 texels.
inline std::string WhiteTga() {
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 4;
    tga[14] = 4;
    tga[16] = 32;
    tga[17] = 0x28;
    for (int i = 0; i < 16; ++i) tga += std::string(4, '\xFF');
    return tga;
}

// An object without geometry at a place: a path point.
inline void AddPoint(ScenePack::Scene& scene, const std::string& name, const Ogre::Vector3& position) {
    scene_fixtures::AddObject(scene, name, "Scene Root", {{0, scene_fixtures::Transform(position)}});
}

// A row of path points "Dummy_" + key + "_" + i for the positions in order.
inline void AddRow(ScenePack::Scene& scene, const std::string& key, const std::vector<Ogre::Vector3>& points,
                   int firstIndex = 1) {
    for (size_t i = 0; i < points.size(); ++i)
        AddPoint(scene, "Dummy_" + key + "_" + std::to_string(firstIndex + static_cast<int>(i)), points[i]);
}

// A square of half edge `half` in the plane z = depth, facing +z, with two
// texture sets: both run u 0..1 across x and v 0..1 down y.
inline void AddRibbon(ScenePack::Scene& scene, const std::string& name, const std::string& material, float half,
                      float depth) {
    ScenePack::GeomObject* object = scene_fixtures::AddObject(scene, name, "Scene Root", {{0, scene_fixtures::Transform({0, 0, 0})}});
    ScenePack::MeshFrame* frame = object->add_frames();
    frame->set_time(0);
    ScenePack::Mesh* mesh = frame->add_meshes();
    mesh->set_material(material);
    mesh->set_fvf(0x212);
    const std::vector<float> vertices = {
        -half, half,  depth, 0, 0, 1, 0, 0, 0, 0,  //
        half,  half,  depth, 0, 0, 1, 1, 0, 1, 0,  //
        half,  -half, depth, 0, 0, 1, 1, 1, 1, 1,  //
        -half, -half, depth, 0, 0, 1, 0, 1, 0, 1,
    };
    mesh->set_vertex_count(4);
    mesh->set_vertices(scene_fixtures::Floats(vertices));
    mesh->set_index_count(6);
    mesh->set_indices(scene_fixtures::Indices16({0, 2, 1, 0, 3, 2}));
}

// The ribbon material of two slots (the white ribbon, the half stripes on
// the second texture set) and a one-slot material for pick bands.
inline void AddRibbonMaterials(ScenePack::Scene& scene) {
    ScenePack::Material* ribbon = scene_fixtures::AddMaterial(scene, "Ribbon", Ogre::ColourValue::White, true);
    scene_fixtures::AddMap(ribbon, "DiffuseAlpha", {"RibbonWhite.tga"}, 0);
    scene_fixtures::AddMap(ribbon, "Alpha", {"RibbonStripes.tga"}, 1);
    ScenePack::Material* band = scene_fixtures::AddMaterial(scene, "Band", Ogre::ColourValue::White, true);
    scene_fixtures::AddMap(band, "DiffuseAlpha", {"RibbonWhite.tga"}, 0);
}

// Evenly spaced points from a to b.
inline std::vector<Ogre::Vector3> Line(const Ogre::Vector3& a, const Ogre::Vector3& b, int count) {
    std::vector<Ogre::Vector3> points;
    for (int i = 0; i < count; ++i) points.push_back(a + (b - a) * (static_cast<float>(i) / (count - 1)));
    return points;
}

}  // namespace caption_path_fixtures
