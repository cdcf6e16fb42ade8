/*
 * Makes the sample forest and the caches that hold it merged. BuildTreesScene plants trees around
 * the points of ForestAreas, each as four named objects: leaves, branches and two trunks.
 * MergeTreeScene loads such a scene from "trees.SSS", sorts its entities by name into three
 * managers and builds their geometry, and BuildTreeCaches writes the managers out. The object
 * names are the link between the two halves, so a prefix changed in one must change in the other.
 * Template materials, the leaf texture and the tuning have to be in place before the merge.
 */
#include "content/tools/TreesBuilder.h"

#include "Engine/GlobeGeometry.h"
#include "Engine/MaterialClone.h"
#include "Engine/SceneLoader.h"
#include "Engine/TuningControl.h"
#include "Project/population/TreesEntityManager.h"
#include "content/tools/Dice.h"
#include "content/tools/GlobeBuilder.h"
#include "content/tools/SceneMeshes.h"
#include "content/tools/TreeCacheWriter.h"

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numbers>
#include <regex>
#include <stdexcept>

namespace content {

// Both leaf materials name this file as their map, and BuildTreeCaches creates a texture under the
// same name.
const char* const kLeafTexture = "Trees_leaves.png";

namespace {

// Used when the options give no positive number. With the ten areas it makes 400 trees, or 1600
// objects.
constexpr int kTreesPerArea = 40;
constexpr float kPi = std::numbers::pi_v<float>;

// Vertices in the tree's own frame (X east, Y north, Z up): position,
// normal, texture coordinates.
struct TreeMesh {
    // Eight floats a vertex, in the order Vertex appends them; the index arithmetic there rests on
    // this number.
    std::vector<float> floats;
    std::vector<std::uint32_t> indices;

    std::uint32_t Vertex(const Ogre::Vector3& p, const Ogre::Vector3& n, float u, float v) {
        floats.insert(floats.end(), {p.x, p.y, p.z, n.x, n.y, n.z, u, v});
        // The index of the vertex just added: after the first one there are 8 floats, and 8 / 8 -
        // 1 is 0.
        return static_cast<std::uint32_t>(floats.size() / 8 - 1);
    }

    // A cone of the given sides from a ring at base to an apex, facing out.
    void Cone(int sides, float radius, float base, float apex) {
        // The upward part of a side's normal for an outward part of 1. A radius of 70 rising from
        // 70 to 200 gives 70 / 130, about 0.54; an apex level with the base would divide by zero.
        const float slope = radius / (apex - base);
        for (int i = 0; i < sides; ++i) {
            const float a0 = 2 * kPi * i / sides, a1 = 2 * kPi * (i + 1) / sides, am = (a0 + a1) / 2;
            const Ogre::Vector3 p0(radius * std::cos(a0), radius * std::sin(a0), base);
            const Ogre::Vector3 p1(radius * std::cos(a1), radius * std::sin(a1), base);
            const Ogre::Vector3 normal = Ogre::Vector3(std::cos(am), std::sin(am), slope).normalisedCopy();
            // The texture goes round the cone twice: with 8 sides the first spans u from 0 to
            // 0.25.
            const float u0 = 2.0f * i / sides, u1 = 2.0f * (i + 1) / sides;
            // Sides share no vertices, because each has one flat normal taken at its middle angle.
            // Eight sides make 24 vertices.
            const std::uint32_t a = Vertex(p0, normal, u0, 1), b = Vertex(p1, normal, u1, 1),
                                c = Vertex({0, 0, apex}, normal, (u0 + u1) / 2, 0);
            // The corners run clockwise seen from outside, as they do in Cylinder; a face wound
            // the other way would show its opposite side.
            indices.insert(indices.end(), {a, c, b});
        }
    }

    // An open cylinder from bottom to top, facing out.
    void Cylinder(int sides, float radius, float bottom, float top) {
        for (int i = 0; i < sides; ++i) {
            const float a0 = 2 * kPi * i / sides, a1 = 2 * kPi * (i + 1) / sides;
            // Normals point straight out at each corner, so neighbouring sides agree along their
            // common edge and the shading runs smoothly round, unlike the flat sides of Cone.
            const Ogre::Vector3 n0(std::cos(a0), std::sin(a0), 0), n1(std::cos(a1), std::sin(a1), 0);
            const std::uint32_t a = Vertex(n0 * radius + Ogre::Vector3(0, 0, bottom), n0, 0, 1),
                                b = Vertex(n1 * radius + Ogre::Vector3(0, 0, bottom), n1, 1, 1),
                                c = Vertex(n1 * radius + Ogre::Vector3(0, 0, top), n1, 1, 0),
                                d = Vertex(n0 * radius + Ogre::Vector3(0, 0, top), n0, 0, 0);
            indices.insert(indices.end(), {a, c, b, a, d, c});
        }
    }

    // A vertical quad through the axis at the angle, drawn from both sides by its material.
    void CrossQuad(float angle, float half, float bottom, float top) {
        const Ogre::Vector3 along(std::cos(angle), std::sin(angle), 0);
        // The direction along the quad turned by 90 degrees; both faces of the quad share this one
        // normal.
        const Ogre::Vector3 normal(-along.y, along.x, 0);
        const std::uint32_t a = Vertex(-along * half + Ogre::Vector3(0, 0, bottom), normal, 0, 1),
                            b = Vertex(along * half + Ogre::Vector3(0, 0, bottom), normal, 1, 1),
                            c = Vertex(along * half + Ogre::Vector3(0, 0, top), normal, 1, 0),
                            d = Vertex(-along * half + Ogre::Vector3(0, 0, top), normal, 0, 0);
        indices.insert(indices.end(), {a, b, c, a, c, d});
    }
};

void AddMaterial(ScenePack::Scene& scene, const std::string& name, float r, float g, float b, const char* texture) {
    ScenePack::Material* material = scene.add_materials();
    material->set_name(name);
    SetColour(material->mutable_diffuse(), r, g, b, 1);
    SetColour(material->mutable_ambient(), r, g, b, 1);
    SetColour(material->mutable_specular(), 0, 0, 0, 1);
    SetColour(material->mutable_self_illumination(), 0, 0, 0, 1);
    material->set_extra_value(0.0f);
    // A texture decides the rest: with one, the material is two-sided and alpha-tested, as the
    // open leaf quads need; without one, it is plain and one-sided.
    material->set_two_sided(texture != nullptr);
    if (!texture) return;
    material->set_alpha_reject(128);
    ScenePack::TextureMap* map = material->add_maps();
    map->set_slot("DiffuseAlpha");
    map->set_uv_set(0);
    // The size LeafImage gives the picture; keep the two equal.
    map->set_width(64);
    map->set_height(64);
    map->add_files(texture);
}

// An object on the globe's surface at the point, turned by heading degrees about its up axis.
void AddPlacedTree(ScenePack::Scene& scene, const std::string& name, const std::string& material,
                   const TreeMesh& mesh, double latitude, double longitude, float heading) {
    Ogre::Vector3 base;
    LatLongToPosition(base, static_cast<float>(latitude), kEarthRadius, static_cast<float>(longitude));
    // The globe's centre is the origin, so the direction to the point is also its up axis.
    const Ogre::Vector3 up = base.normalisedCopy();
    Ogre::Vector3 east = Ogre::Vector3(0, 0, 1).crossProduct(up);
    // Where up is parallel to Z the cross product vanishes and could not be normalised, so a fixed
    // axis stands in for east.
    if (east.squaredLength() < 1e-6f) east = Ogre::Vector3::UNIT_X;
    east.normalise();
    const Ogre::Vector3 north = up.crossProduct(east);
    const float turn = heading * kPi / 180.0f;
    // Heading turns from east towards north: at 90 degrees x is north and y points west. Taking y
    // from up and x keeps the three axes at right angles and right-handed.
    const Ogre::Vector3 x = east * std::cos(turn) + north * std::sin(turn);
    const Ogre::Vector3 y = up.crossProduct(x);

    ScenePack::GeomObject* object = AddSceneObject(scene, name);
    // Row-major with the translation in the last row.
    ScenePack::Matrix* matrix = object->mutable_properties()->mutable_keys(0)->mutable_matrix();
    // A mesh point (a, b, c) lands at a * x + b * y + c * up + base, so the tree's foot, at height
    // 0, stands on the surface.
    const Ogre::Vector3 rows[4] = {x, y, up, base};
    for (int r = 0; r < 4; ++r) {
        matrix->set_m(4 * r + 0, rows[r].x);
        matrix->set_m(4 * r + 1, rows[r].y);
        matrix->set_m(4 * r + 2, rows[r].z);
        matrix->set_m(4 * r + 3, r == 3 ? 1.0f : 0.0f);
    }
    AddMeshFrame(object, material, mesh.floats, mesh.indices);
}

// A template material with one texture unit named "Diffuse", when missing.
void EnsureTemplate(const std::string& name, bool alphaTested) {
    auto& materials = Ogre::MaterialManager::getSingleton();
    // A material that already has the name is kept as it is, which also makes repeated calls
    // harmless.
    if (materials.getByName(name, Ogre::RGN_AUTODETECT)) return;
    Ogre::MaterialPtr material = materials.create(name, Ogre::RGN_DEFAULT);
    Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
    pass->createTextureUnitState()->setName("Diffuse");
    if (alphaTested) {
        // Alpha above 128 is drawn. Culling is off because the leaf quads are seen from both
        // sides.
        pass->setAlphaRejectSettings(Ogre::CMPF_GREATER, 128);
        pass->setCullingMode(Ogre::CULL_NONE);
    }
}

}  // namespace

// Defined here, where the manager types are complete: destroying a unique_ptr needs the full type
// it points to.
TreeLayers::TreeLayers() = default;
TreeLayers::TreeLayers(TreeLayers&&) noexcept = default;
TreeLayers::~TreeLayers() = default;

// Loads the scene into the given scene manager and hands each tree entity to its layer, then
// builds the geometry of the three layers. The caller owns the managers through the result. The
// templates "TreeCrown" and "TreeTrunk" must exist by then, and tuning is passed to each manager.
TreeLayers MergeTreeScene(Ogre::SceneManager* scene, TuningControl* tuning, const std::string& group, bool intel) {
    TreeLayers layers;
    layers.crowns = std::make_unique<TreesEntityManager>(scene, tuning, "Trees");
    layers.crowns->SetIntelAdapter(intel);
    layers.branches = std::make_unique<TreesEntityManager>(scene, tuning, "Trees");
    layers.trunks = std::make_unique<EarthEntitiesManager>(scene, tuning, "Trunks", 3);

    CSceneLoader loader;
    loader.SetResourceGroup(group);
    loader.Load("trees.SSS", scene);
    // Must match the whole name: "Trees_barks12_LOD0" passes, while "Trees_barks12_LOD1" falls
    // through to the last branch below and joins no layer.
    static const std::regex kTrunk("Trees_barks[0-9]+_LOD0");
    // A copy of the child list, so the loop stays valid should the root's own list change while
    // entities are handed over.
    std::vector<Ogre::Node*> children(scene->getRootSceneNode()->getChildren().begin(),
                                      scene->getRootSceneNode()->getChildren().end());
    for (Ogre::Node* child : children) {
        const std::string& name = child->getName();
        // Relies on a node and its entity having the same name; nodes without such an entity are
        // passed over.
        if (name.rfind("Trees", 0) != 0 || !scene->hasEntity(name)) continue;
        Ogre::Entity* entity = scene->getEntity(name);
        if (entity->getNumSubEntities() != 1) std::fprintf(stderr, "%s has %zu sub-entities\n", name.c_str(), entity->getNumSubEntities());
        EarthEntitiesManager* layer = nullptr;
        const char* templateName = "TreeCrown";
        if (name.rfind("Trees_leaves", 0) == 0) {
            layer = layers.crowns.get();
        } else if (name.rfind("Trees_branches", 0) == 0) {
            layer = layers.branches.get();
        } else if (std::regex_match(name, kTrunk)) {
            layer = layers.trunks.get();
            templateName = "TreeTrunk";
        } else {
            continue;
        }
        if (entity->getNumSubEntities() > 0) {
            // Done before AddEntity, so the layer gets the entity with its material already dealt
            // with. Trees share their materials, so the same name comes by once for each tree.
            const Ogre::MaterialPtr& material = entity->getSubEntity(0)->getMaterial();
            CloneMaterial(templateName, material->getName(), material->getGroup());
        }
        layer->AddEntity(entity);
    }
    // Ogre draws lower queue groups first: trunks at 96, then branches at 97, then crowns at 98.
    // On each layer the queue and the level-of-detail switch are set before CreateGeometry.
    layers.crowns->SetRenderQueueGroup(98);
    layers.crowns->m_UseLODs = true;
    layers.crowns->CreateGeometry("Trees_leaves_EEM_");
    // With the intel flag the branches are still merged, but their layer is switched off.
    layers.branches->m_Enabled = !intel;
    layers.branches->SetRenderQueueGroup(97);
    layers.branches->m_UseLODs = true;
    layers.branches->CreateGeometry("Trees_braches_EEM_");
    layers.trunks->SetRenderQueueGroup(96);
    layers.trunks->m_UseLODs = true;
    layers.trunks->CreateGeometry("Trees_trunks_EEM_");
    return layers;
}

// The list is built once and shared by reference. Its order matters to BuildTreesScene, which
// draws its random numbers area by area: an area inserted in front changes the trees of those
// after it.
const std::vector<GeoPoint>& ForestAreas() {
    static const std::vector<GeoPoint> areas = {
        {"Amazon", -4.0, -63.0},         {"Congo", 1.0, 21.0},         {"Borneo", 1.0, 114.0},
        {"Siberian taiga", 60.0, 95.0},  {"Canadian boreal", 56.0, -105.0}, {"Scandinavia", 62.0, 16.0},
        {"Appalachians", 38.0, -82.0},   {"Central Europe", 49.0, 12.0}, {"Pacific Northwest", 46.0, -122.0},
        {"Indochina", 18.0, 101.0},
    };
    return areas;
}

Image LeafImage() {
    Image image(64, 64);
    Dice dice(48271);
    // Leaves: small rotated ellipses in shades of green, opaque; between them
    // nothing, which alpha rejection cuts away.
    for (int leaf = 0; leaf < 70; ++leaf) {
        // Six draws a leaf, in the order written here. Adding or moving one changes the whole
        // picture from that leaf on.
        const float cx = dice.Between(0, 64), cy = dice.Between(0, 64);
        const float angle = dice.Between(0, kPi), length = dice.Between(5, 9), width = dice.Between(2.5f, 4);
        const float shade = dice.Between(0.55f, 1.0f);
        const float c = std::cos(angle), s = std::sin(angle);
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                // Wrapped, so the texture tiles.
                float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
                // Takes the shorter way round the tile. For a leaf centred at 62 and pixel 1, dx
                // is 1.5 - 62 = -60.5; the rounded quotient is -1, so dx becomes 3.5 and the leaf
                // continues across the edge.
                dx -= 64 * std::round(dx / 64);
                dy -= 64 * std::round(dy / 64);
                // The offset in the leaf's own axes, each divided by its half-length, so the
                // ellipse is where the squares add up to at most 1. A length of 9 therefore covers
                // 18 pixels.
                const float u = (dx * c + dy * s) / length, v = (-dx * s + dy * c) / width;
                if (u * u + v * v > 1) continue;
                std::uint8_t* p = image.Pixel(x, y);
                // Shade stays between 0.55 and 1, so green runs from 82 to 150 and no channel
                // overflows. A later leaf paints over an earlier one.
                p[0] = static_cast<std::uint8_t>(40 * shade);
                p[1] = static_cast<std::uint8_t>(150 * shade);
                p[2] = static_cast<std::uint8_t>(35 * shade);
                p[3] = 255;
            }
        }
    }
    return image;
}

ScenePack::Scene BuildTreesScene(const TreesOptions& options) {
    const int perArea = options.treesPerArea > 0 ? options.treesPerArea : kTreesPerArea;
    ScenePack::Scene scene;
    // The objects below refer to these three materials by name, so the spellings must agree.
    AddMaterial(scene, "Trees_Leaves", 0.35f, 0.75f, 0.30f, kLeafTexture);
    AddMaterial(scene, "Trees_Branches", 0.30f, 0.60f, 0.25f, kLeafTexture);
    AddMaterial(scene, "Trees_Bark", 0.36f, 0.25f, 0.16f, nullptr);
    Dice dice(16807);
    int tree = 0;
    for (const GeoPoint& area : ForestAreas()) {
        for (int i = 0; i < perArea; ++i) {
            const double latitude = area.latitude + dice.Between(-2.0f, 2.0f);
            // Degrees of longitude shrink with the cosine of the latitude, so the spread is
            // widened to keep an area about as wide as it is high: at 60 degrees the 2 degrees
            // become 4. The floor of 0.3 limits this to about 6.7 degrees near the poles.
            const double longitude =
                area.longitude + dice.Between(-2.0f, 2.0f) / std::max(0.3, std::cos(area.latitude * std::numbers::pi / 180.0));
            const float heading = dice.Between(0, 360);
            const float scale = dice.Between(0.8f, 1.2f);
            TreeMesh crown, branches, trunk, plainTrunk;
            // Two tiers, and leaves inside them that only a near view sees
            // between the others: the lower levels drop those first.
            crown.Cone(8, 70 * scale, 70 * scale, 200 * scale);
            crown.Cone(8, 50 * scale, 140 * scale, 260 * scale);
            crown.Cone(6, 25 * scale, 110 * scale, 190 * scale);
            // Three large quads 60 degrees apart; the two small ones below cross at a right angle.
            for (int q = 0; q < 3; ++q) branches.CrossQuad(q * kPi / 3, 55 * scale, 60 * scale, 230 * scale);
            for (int q = 0; q < 2; ++q) branches.CrossQuad(q * kPi / 2, 12 * scale, 80 * scale, 130 * scale);
            // The trunk ends at 90, above the crown's lower edge at 70, so no gap shows between
            // them. Every length carries the same scale, which keeps this true for each tree.
            trunk.Cylinder(8, 12 * scale, 0, 90 * scale);
            plainTrunk.Cylinder(4, 12 * scale, 0, 90 * scale);
            // Counted before the names are made, so numbers start at 1 and run on across areas,
            // which keeps the names unique.
            ++tree;
            char name[64];
            std::snprintf(name, sizeof name, "Trees_leaves%04d", tree);
            AddPlacedTree(scene, name, "Trees_Leaves", crown, latitude, longitude, heading);
            std::snprintf(name, sizeof name, "Trees_branches%04d", tree);
            AddPlacedTree(scene, name, "Trees_Branches", branches, latitude, longitude, heading);
            std::snprintf(name, sizeof name, "Trees_barks%d_LOD0", tree);
            AddPlacedTree(scene, name, "Trees_Bark", trunk, latitude, longitude, heading);
            std::snprintf(name, sizeof name, "Trees_barks%d_LOD1", tree);
            AddPlacedTree(scene, name, "Trees_Bark", plainTrunk, latitude, longitude, heading);
        }
    }
    return scene;
}

// The keys begin with "Trees", the name MergeTreeScene gives the crowns and the branches; the
// trunks are created as "Trunks" and have no values here. BuildTreeCaches sets these before it
// creates a manager.
void SetTreeTuning(TuningControl& tuning) {
    tuning.SetParameter("Trees.LOD.1.RadiusFactor", 0.5f);
    tuning.SetParameter("Trees.LOD.1.ReduceByCenters", 0.0f);
    tuning.SetParameter("Trees.LOD.2.RadiusFactor", 0.8f);
    tuning.SetParameter("Trees.LOD.2.ReduceByCenters", 0.0f);
}

// Merges the scene twice, without and with the intel flag, and writes three caches from the first
// pass and one from the second. A failure throws; files finished before it stay in the folder.
void BuildTreeCaches(Ogre::SceneManager* sceneManager, const std::string& group, const std::string& folder) {
    if (!Ogre::TextureManager::getSingletonPtr()) throw std::runtime_error("the tree caches need a texture manager");
    EnsureTemplate("Diffuse", false);
    EnsureTemplate("DiffuseAlpha", true);
    EnsureTemplate("TreeCrown", true);
    EnsureTemplate("TreeTrunk", false);
    // Known to the texture search without decoding it.
    auto& textures = Ogre::TextureManager::getSingleton();
    if (!textures.getByName(kLeafTexture, Ogre::RGN_AUTODETECT)) textures.create(kLeafTexture, group);

    TuningControl tuning;
    SetTreeTuning(tuning);
    {
        // The block ends the life of these layers before the second merge, which uses the same
        // prefixes for its geometry.
        TreeLayers layers = MergeTreeScene(sceneManager, &tuning, group, false);
        if (layers.crowns->m_Records.empty() || layers.trunks->m_Records.empty())
            throw std::runtime_error("trees.SSS holds no trees");
        WriteTreeCache(*layers.crowns, folder + "/TreesCrowns.bin");
        WriteTreeCache(*layers.branches, folder + "/TreesBranches.bin");
        WriteTreeCache(*layers.trunks, folder + "/TreesTrunks.bin");
    }
    // Only the crowns are written from this pass, since the flag turns the branches off and
    // MergeTreeScene treats the trunks alike in both.
    TreeLayers intel = MergeTreeScene(sceneManager, &tuning, group, true);
    WriteTreeCache(*intel.crowns, folder + "/TreesCrownsIntel.bin");
}

}  // namespace content
