// Trees drawn through merged meshes whose lower levels of detail are not
// meshes of their own: each tree drops the triangles that lie inside an
// ellipsoid around its core, so every level is a shorter index list into the
// same vertex buffer, chosen tree by tree.
#pragma once

#include "Project/population/EarthEntitiesManager.h"

#include <OgreVector.h>

#include <string>
#include <vector>

// How a level of detail thins a tree.
struct TreeLODParams {
    float radiusFactor = 0.0f;     // size of the removal ellipsoid relative to the tree's box
    bool reduceByCenters = false;  // judge a triangle by its centroid instead of by its vertices
};

class TreesEntityManager : public EarthEntitiesManager {
public:
    static constexpr unsigned kLODCount = 3;

    TreesEntityManager(Ogre::SceneManager* sceneManager, TuningControl* tuning, const std::string& name);
    ~TreesEntityManager() override;

    // Sorts the leaves outward on Intel adapters and rebuilds the index
    // lists of LODs 1 and 2 from LOD 0.
    void BuildLODs() override;
    // Trees have no level-of-detail entities of their own.
    void PrepareLODs(const std::list<Ogre::Entity*>&) override {}

    // Rebuilds index list lod of the record from its list 0.
    void ReduceRecordLOD(EntityRecord& record, unsigned lod);
    // Orders every record's LOD-0 triangles by the distance of their centroids
    // from the tree's own origin, nearest first.
    void SortTrianglesOutward();

    // Whether a point of the tree's own space lies inside the removal
    // ellipsoid of the box with the factor: centred on the middle of the
    // box's floor, half the box wide and deep and its whole height tall, all
    // scaled by the factor. A point on the surface is inside; a factor of 0
    // (or less) holds nothing.
    static bool IsInsideEllipsoid(const Ogre::Vector3& point, const Ogre::AxisAlignedBox& box, float factor);

    std::vector<TreeLODParams> m_LODReduction;

private:
    // The positions of the vertex buffer of a group's merged LOD-0 mesh;
    // empty when the group has none or its positions aren't three floats.
    std::vector<Ogre::Vector3> GroupPositions(std::int32_t group) const;
    void ReduceRecordLOD(EntityRecord& record, unsigned lod, const std::vector<Ogre::Vector3>& positions) const;
    static void SortRecordOutward(EntityRecord& record, const std::vector<Ogre::Vector3>& positions);
};
