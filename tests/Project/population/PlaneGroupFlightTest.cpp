// A group of planes on the stand-in scene: how many start and when, how they
// retire, what clones get, and the contrail mesh the group writes from its
// planes' trails.
#include "Project/materials/EarthMaterialManager.h"
#include "tests/Project/population/PlaneGroupTestAccess.h"
#include "tests/Project/population/PlaneGroupFixture.h"

#include <OgreEntity.h>
#include <OgreMeshManager.h>
#include <OgreSubEntity.h>
#include <OgreTextureUnitState.h>

#include <cmath>

namespace {

using namespace plane_fixtures;

// Each row of the table is flown frame by frame: the count in the air may rise by one a frame at
// most, and the end state must match both the flying count and the pool. With a limit of 3 and two
// scene planes, frames 1 and 2 start those two, frame 3 adds a clone, and frames 4 to 8 change
// nothing.
TEST_F(PlaneGroupTest, AtMostOnePlaneStartsAFrameUpToTheLimit) {
    struct Case {
        const char* group;
        std::vector<std::string> planes;
        int maxActive;
        int frames;
        size_t flying;
        size_t pool;
    };
    const std::vector<std::string> two{"Plane_Jet_01", "Plane_Jet_02"};
    const std::vector<std::string> three{"Plane_Jet_01", "Plane_Jet_02", "Plane_Jet_03"};
    for (const Case& c : {Case{"Jet", two, 30, 1, 1, 2}, Case{"Jet", two, 30, 2, 2, 2},
                          // Then clones, one a frame.
                          Case{"Jet", two, 30, 5, 5, 5}, Case{"Jet", two, 3, 8, 3, 3},
                          // A unique group flies its scene planes only.
                          Case{"unique", three, 30, 8, 3, 3}, Case{"Jet", two, 0, 5, 0, 2}}) {
        // MakeGroup loads the scene only once, so each row takes up the same scene nodes. The
        // group of the row before is destroyed first, which leaves one group at a time moving
        // them.
        m_Groups.clear();
        CPlaneGroup& group = MakeGroup(c.group, c.planes);
        Inside(group).Tuning().maxActivePlanes = c.maxActive;
        size_t previous = 0;
        for (int frame = 0; frame < c.frames; ++frame) {
            Frame(group, 0.1f);
            // A bound and not an equality: once the limit is reached, or a unique group has run
            // out of scene planes, a frame starts nothing.
            EXPECT_LE(Flying(group), previous + 1) << c.group << " frame " << frame;
            previous = Flying(group);
        }
        EXPECT_EQ(Flying(group), c.flying) << c.group << " max " << c.maxActive << " frames " << c.frames;
        // The pool also counts planes that do not fly. With a limit of 0 the two scene planes stay
        // in it while none is in the air.
        EXPECT_EQ(group.GetPlanes().size(), c.pool) << c.group << " max " << c.maxActive << " frames " << c.frames;
    }
}

TEST_F(PlaneGroupTest, AClonedPlaneGetsMaterialSetsTheTuningAndTheCallback) {
    CEarthMaterialManager materials(SceneManager(), &m_Tuning, nullptr, nullptr);
    std::vector<CPlane*> created;
    // MakeGroup is no use here, as it adds the planes before it returns: the material manager and
    // the callback must be in place before AddPlane, which already reports the scene plane.
    auto& group = *m_Groups.emplace_back(std::make_unique<CPlaneGroup>("Jet"));
    // The same values as SampleFlight, but given through the tree, because this group is linked to
    // a tuning control and its clones must be too.
    m_Tuning.SetParameter("Airplane.Radius.Low", 18850.0f);
    m_Tuning.SetParameter("Airplane.Radius.High", 19050.0f);
    m_Tuning.SetParameter("Airplane.Speed.Low", 0.5f);
    m_Tuning.SetParameter("Airplane.Speed.High", 0.8f);
    m_Tuning.SetParameter("Airplane.AngleSpeed", 12.0f);
    group.LinkParameters(&m_Tuning);
    Inside(group).SceneManager() = SceneManager();
    Inside(group).MaterialManager() = &materials;
    Inside(group).OnPlaneCreated() = [&created](CPlane* plane) { created.push_back(plane); };
    const std::filesystem::path folder = ResourceDir() / "planes";
    std::filesystem::create_directories(folder);
    // One plane of each model: the scene has no second jet, so the name "Plane_Jet_02" is free and
    // a second plane in the pool can only be a clone.
    LoadPlanesScene(m_Loader, SceneManager(), folder.string(), 1, false);
    group.AddPlane(SceneManager()->getSceneNode("Plane_Jet_01"));
    ASSERT_EQ(created.size(), 1u);
    // The read falls back to 0, so a 1 shows that adding the scene plane set the key.
    EXPECT_EQ(m_Tuning.GetParameter("Airplane.Plane_Jet.TextureCount", 0.0f).m_Value, 1.0f) << "the scene plane's keys";

    // The first frame starts the idle scene plane and the pool stays at one. The second finds none
    // idle and has to clone.
    Frame(group, 0.1f);
    EXPECT_EQ(group.GetPlanes().size(), 1u);
    Frame(group, 0.1f);
    ASSERT_EQ(group.GetPlanes().size(), 2u);
    CPlane& clone = *group.GetPlanes()[1];
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[1], &clone);
    EXPECT_TRUE(clone.m_bActive);
    EXPECT_EQ(clone.m_pNode->getName(), "Plane_Jet_02");
    EXPECT_EQ(clone.GetTuningControl(), &m_Tuning);
    EXPECT_FALSE(materials.FindMaterials("Plane_Jet_02").empty()) << "the clone is in the material sets";
    EXPECT_EQ(clone.m_pNode->getAttachedObject(0)->getName(), "Plane_Jet_02");
}

// Being due is not enough to retire a plane: it is looked at only at its checks, TimeBeforeHide
// apart, and one that is seen then flies on until the next. The times below count from the plane's
// start, so the first frame of 0.1 s is not in them.
TEST_F(PlaneGroupTest, APlaneDueWhileSeenIsCheckedAgainEveryTimeBeforeHide) {
    CPlaneGroup& group = MakeGroup("Jet", {"Plane_Jet_01"});
    // Standing still, so that only the test moves it.
    Inside(group).Tuning().speedLow = Inside(group).Tuning().speedHigh = 0.0f;
    // Equal ends leave the flight time no range to be drawn from: the plane is due after exactly 5
    // s.
    Inside(group).Tuning().minFlightTime = Inside(group).Tuning().maxFlightTime = 5.0f;
    Inside(group).Tuning().timeBeforeHide = 10.0f;
    Frame(group, 0.1f);
    CPlane& plane = *group.GetPlanes()[0];
    ASSERT_TRUE(plane.m_bActive);
    Inside(group).Tuning().maxActivePlanes = 0;  // a retired plane would start again at once
    PlaceInView(plane);

    Frame(group, 6.0f);  // due, but the first check comes at 10 s
    EXPECT_TRUE(plane.m_bActive);
    Frame(group, 4.5f);  // seen at 10.5 s: next check at 20.5 s
    EXPECT_TRUE(plane.m_bActive);
    // The time kept is that of the check that saw the plane, 6 + 4.5 = 10.5 s, and the next check
    // is counted from it.
    EXPECT_NEAR(plane.m_LastVisibleTime, 10.5f, 1e-3f);
    // At 20.0 s the plane is still in view and no check is due. Only then is it moved behind the
    // globe, so the frames after this one tell a check from a mere loss of sight.
    Frame(group, 9.5f);
    PlaceInView(plane, false);
    Frame(group, 0.25f);  // out of sight, but not checked yet
    EXPECT_TRUE(plane.m_bActive);
    // 20.75 s is past the check at 20.5 s, and now the plane is both due and out of sight. Its
    // trails go with it.
    Frame(group, 0.5f);
    EXPECT_FALSE(plane.m_bActive);
    EXPECT_TRUE(plane.m_Trails.empty());
}

TEST_F(PlaneGroupTest, StoppingRetiresHiddenPlanesEarlyAndStartsNone) {
    CPlaneGroup& group = MakeGroup("Jet", {"Plane_Jet_01", "Plane_Jet_02"});
    Inside(group).Tuning().speedLow = Inside(group).Tuning().speedHigh = 0.0f;
    Frame(group, 0.1f);
    // A second frame, since only one plane starts in each.
    Frame(group, 0.1f);
    ASSERT_EQ(Flying(group), 2u);
    CPlane& seen = *group.GetPlanes()[0];
    CPlane& hidden = *group.GetPlanes()[1];
    PlaceInView(seen);
    PlaceInView(hidden, false);
    Inside(group).Stopping() = true;

    Frame(group, 5.0f);
    EXPECT_EQ(Flying(group), 2u) << "checked TimeBeforeHide after the start";
    // The planes started a frame apart, so they are now 10.6 and 10.5 s old: both have passed
    // their first check, and only the view tells them apart.
    Frame(group, 5.5f);
    EXPECT_TRUE(seen.m_bActive) << "long before its flight time is over, but seen";
    EXPECT_FALSE(hidden.m_bActive);
    // One plane is idle and the limit leaves room, so only the stopping flag keeps the count at
    // one.
    for (int frame = 0; frame < 5; ++frame) Frame(group, 0.1f);
    EXPECT_EQ(Flying(group), 1u) << "nothing starts while stopping";
    // Without a speed the contrail's texture keeps its place.
    EXPECT_FLOAT_EQ(seen.m_Trails.front().textureScroll, 0.0f);

    Inside(group).Stopping() = false;
    Frame(group, 0.1f);
    EXPECT_EQ(Flying(group), 2u);
}

// Disabling stops the movement but not the clock: flight times go on running and checks still
// come, but at a check being seen no longer saves a due plane.
TEST_F(PlaneGroupTest, ADisabledGroupFreezesAndRetiresDuePlanesEvenWhenSeen) {
    CPlaneGroup& group = MakeGroup("Jet", {"Plane_Jet_01"});
    Inside(group).Tuning().minFlightTime = Inside(group).Tuning().maxFlightTime = 5.0f;
    Frame(group, 0.1f);
    CPlane& plane = *group.GetPlanes()[0];
    PlaceInView(plane);
    // One more frame while enabled, so that the position and the trail taken below are those of a
    // plane that has flown on from where it was put.
    Frame(group, 0.1f);
    const Ogre::Vector3 position = plane.m_pNode->getPosition();
    // A copy, because the comparison below needs the points as they were before the group was
    // disabled.
    const std::list<TracePoint> points = plane.m_Trails.front().points;

    Inside(group).Enabled() = false;
    Frame(group, 1.0f);
    EXPECT_TRUE(plane.m_bActive);
    EXPECT_EQ(plane.m_pNode->getPosition(), position) << "nothing flies";
    EXPECT_EQ(plane.m_Trails.front().points.front().position, points.front().position);
    // 0.1 + 1 + 10 = 11.1 s after the start, past both the flight time of 5 s and the first check.
    Frame(group, 10.0f);
    EXPECT_FALSE(plane.m_bActive) << "due and checked: retired although seen";
    Frame(group, 0.1f);
    EXPECT_EQ(Flying(group), 0u);
}

TEST_F(PlaneGroupTest, ContrailsStartInvisibleAndKeepNPlusOnePoints) {
    CPlaneGroup& group = MakeGroup("Jet", {"Plane_Jet_01"});
    // Fast, straight and fully visible, so that the trails fill quickly.
    Inside(group).Tuning().speedLow = Inside(group).Tuning().speedHigh = 2.0f;
    Inside(group).Tuning().maxActivePlanes = 1;
    Inside(group).Tuning().traceAlpha = 1.0f;
    Inside(group).Tuning().traceTCSpeed = 1.0f;
    Inside(group).Tuning().traceTCParam = 1.0f;
    Frame(group, 0.1f);
    CPlane& plane = *group.GetPlanes()[0];
    ASSERT_EQ(plane.m_Trails.size(), 2u);
    // A trail begins with as many points as it has segments, 40. It grows by one more in flight
    // and then holds at 41, the ends of 40 segments.
    for (const Trail& trail : plane.m_Trails) EXPECT_EQ(trail.points.size(), 40u);
    WrittenTraces traces = ReadTraces(group);
    // Two trails of 40 points, each point written as a pair of vertices: 2 x 40 x 2.
    ASSERT_EQ(traces.vertices.size(), 160u);
    for (const WrittenVertex& vertex : traces.vertices) EXPECT_EQ(vertex.rgba[3], 0) << "a new trail draws nothing";

    // Three times as far out along the plane's own direction puts the camera straight above it,
    // wherever on the globe it started.
    CPlane::SetCameraPosition(plane.m_pNode->getPosition() * 3.0f);
    for (int frame = 0; frame < 80; ++frame) {
        Frame(group, 0.1f);
        for (const Trail& trail : plane.m_Trails) ASSERT_LE(trail.points.size(), 41u) << "frame " << frame;
    }
    for (const Trail& trail : plane.m_Trails) {
        ASSERT_EQ(trail.points.size(), 41u);
        EXPECT_GT(trail.textureScroll, 0.0f);
        // The fraction is the length from the emitter over 40 x 100, full
        // from 4000 on.
        float length = 0.0f;
        const TracePoint* previous = nullptr;
        for (const TracePoint& point : trail.points) {
            if (previous) length += previous->position.distance(point.position);
            if (length >= 4000.0f) EXPECT_EQ(point.lengthFraction, 1.0f);
            else EXPECT_NEAR(point.lengthFraction, length / 4000.0f, 1e-4f);
            previous = &point;
        }
        EXPECT_GE(length, 4000.0f);
        EXPECT_EQ(trail.points.back().lengthFraction, 1.0f);
    }

    // Two emitters of 41 points: 164 vertices and 2 x 40 quads.
    traces = ReadTraces(group);
    ASSERT_EQ(traces.vertices.size(), 164u);
    ASSERT_EQ(traces.indices.size(), 480u);
    // The quad between the pairs 0, 1 and 2, 3, as two triangles that share the diagonal from 0 to
    // 3.
    EXPECT_EQ(std::vector<std::uint16_t>(traces.indices.begin(), traces.indices.begin() + 6),
              (std::vector<std::uint16_t>{0, 1, 3, 3, 2, 0}));
    // The first trail takes vertices 0 to 81 and 40 x 6 = 240 indices. The second begins at vertex
    // 82 with a quad of its own, so no quad bridges the two trails.
    EXPECT_EQ(std::vector<std::uint16_t>(traces.indices.begin() + 240, traces.indices.begin() + 246),
              (std::vector<std::uint16_t>{82, 83, 85, 85, 84, 82}));
    // Vertex 20 belongs to point 10 of the first trail, away from both ends, where the alpha falls
    // to 0.
    EXPECT_GT(traces.vertices[20].rgba[3], 100) << "the middle of a trail shows";

    // Retired: no trails, and the mesh draws nothing.
    Inside(group).Tuning().maxActivePlanes = 0;
    // Called directly, so the plane retires here without waiting for a check. The limit of 0 set
    // before keeps the next frame from starting it again.
    plane.UpdateVisibility(true);
    EXPECT_TRUE(plane.m_Trails.empty());
    Frame(group, 0.1f);
    ASSERT_NE(group.GetTraceEntity(), nullptr);
    EXPECT_EQ(group.GetTraceEntity()->getMesh()->getSubMesh(0)->vertexData->vertexCount, 0u);
    EXPECT_EQ(group.GetTraceEntity()->getMesh()->getSubMesh(0)->indexData->indexCount, 0u);
}

// Trails with hand-set fractions go straight to UpdateTraces, without a frame in between that
// would fly the plane and rework its points. Each point then has one expected pair of vertices.
TEST_F(PlaneGroupTest, WidthAlphaAndTextureFollowTheLengthFraction) {
    CPlaneGroup& group = MakeGroup("Jet", {"Plane_Jet_01"});
    Inside(group).Tuning().traceBaseWidth = 30.0f;
    Inside(group).Tuning().traceAlpha = 0.8f;
    Inside(group).Tuning().traceTilesCount = 8.0f;
    Inside(group).Tuning().traceTCParam = 2.0f;
    // The ribbons face a camera on +Z: a point heading +X spreads along Y.
    CPlane::SetCameraPosition(Ogre::Vector3(0.0f, 0.0f, 1.0e5f));
    struct Case {
        float fraction;
        float visibility;
        Ogre::Vector3 noise;
        float width;  // half the distance between the pair
        float alpha;
    };
    const float sin45 = std::sqrt(0.5f);
    // Half the width is (2 x fraction + 0.2) x 30, so 6 at the emitter and 66 at the far end. The
    // alpha is a fade-in, times 1 - fraction, times visibility, times 0.8. At 1/12 the fade-in is
    // sin 45 degrees, which gives about 0.52 or byte 132; at 0.5 it is full, and half visibility
    // leaves 0.2 or byte 51. Both ends come out at 0.
    const std::vector<Case> cases{
        {0.0f, 1.0f, Ogre::Vector3::ZERO, 6.0f, 0.0f},
        {1.0f / 12.0f, 1.0f, Ogre::Vector3::ZERO, (2.0f / 12.0f + 0.2f) * 30.0f, sin45 * (11.0f / 12.0f) * 0.8f},
        {0.5f, 0.5f, Ogre::Vector3(0.0f, 0.0f, 10.0f), 36.0f, 0.5f * 0.5f * 0.8f},
        {1.0f, 1.0f, Ogre::Vector3::ZERO, 66.0f, 0.0f}};
    Trail trail = StraightTrail(cases.size(), 100.0f);
    trail.textureScroll = 0.25f;
    trail.textureOffset = 0.5f;
    auto point = trail.points.begin();
    for (const Case& c : cases) {
        point->lengthFraction = c.fraction;
        point->visibility = c.visibility;
        point->noise = c.noise;
        ++point;
    }
    group.GetPlanes()[0]->m_Trails = {trail};
    group.UpdateTraces();
    const WrittenTraces traces = ReadTraces(group);
    ASSERT_EQ(traces.vertices.size(), 2 * cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const WrittenVertex& first = traces.vertices[2 * i];
        const WrittenVertex& second = traces.vertices[2 * i + 1];
        // StraightTrail sets the points 100 apart along +X, one for each case, so the index gives
        // the centre.
        const Ogre::Vector3 centre(100.0f * static_cast<float>(i), 0.0f, 0.0f);
        // The side is direction x camera, and the noise grows with the length.
        EXPECT_TRUE(first.position.positionEquals(centre + Ogre::Vector3(0, -c.width, 0) + c.fraction * c.noise, 1e-3f))
            << "fraction " << c.fraction << ": " << first.position;
        // The second vertex mirrors the first, noise included, so the middle of the ribbon stays
        // on the trail. For fraction 0.5 the pair is (200, -36, 5) and (200, 36, -5).
        EXPECT_TRUE(second.position.positionEquals(centre - Ogre::Vector3(0, -c.width, 0) - c.fraction * c.noise, 1e-3f))
            << "fraction " << c.fraction << ": " << second.position;
        // Cut to a whole number. The tolerance of 1 below allows for rounding the other way.
        const auto alphaByte = static_cast<int>(c.alpha * 255.0f);
        for (const WrittenVertex* vertex : {&first, &second}) {
            EXPECT_EQ(vertex->rgba[0], 255);
            EXPECT_EQ(vertex->rgba[1], 255);
            EXPECT_EQ(vertex->rgba[2], 255);
            EXPECT_NEAR(vertex->rgba[3], alphaByte, 1) << "fraction " << c.fraction;
            // The fraction to the power traceTCParam, times the tiles, plus scroll and offset
            // (0.25 + 0.5). At fraction 0.5 that is 0.25 x 8 + 0.75 = 2.75.
            EXPECT_FLOAT_EQ(vertex->u, c.fraction * c.fraction * 8.0f + 0.75f);
        }
        // Across the ribbon the texture runs once, from 0 on the first vertex of a pair to 1 on
        // the second.
        EXPECT_EQ(first.v, 0.0f);
        EXPECT_EQ(second.v, 1.0f);
    }
}

TEST_F(PlaneGroupTest, TheContrailMeshGrowsNeverShrinksAndIsNeverCulled) {
    CPlaneGroup& group = MakeGroup("Jet", {"Plane_Jet_01", "Plane_Jet_02"});
    // Adding planes makes no mesh. It comes with the first update that has points to draw.
    EXPECT_EQ(group.GetTraceEntity(), nullptr);
    group.GetPlanes()[0]->m_Trails = {StraightTrail(10, 50.0f)};
    group.UpdateTraces();
    ASSERT_NE(group.GetTraceEntity(), nullptr);
    Ogre::Entity* entity = group.GetTraceEntity();
    const std::string name = entity->getName();
    EXPECT_EQ(name.rfind("Traces_Jet", 0), 0u) << name;
    // Capacity counts points, not vertices: the buffer holds two vertices for each.
    EXPECT_EQ(Inside(group).TraceCapacity(), 10u);
    Ogre::MeshPtr mesh = entity->getMesh();
    EXPECT_EQ(mesh->getGroup(), "Planes");
    EXPECT_TRUE(mesh->getBounds().isInfinite());
    EXPECT_EQ(mesh->getBoundingSphereRadius(), 100000.0f);
    // The vertices are written in world coordinates, so the entity hangs on the root node, which
    // adds no transform of its own.
    EXPECT_EQ(entity->getParentSceneNode(), SceneManager()->getRootSceneNode());
    EXPECT_EQ(entity->getRenderQueueGroup(), 99);
    // The material: a clone of "PlanesTrace" with the contrail texture, both
    // faces, no depth writes.
    const Ogre::MaterialPtr material = Inside(group).TraceMaterial();
    ASSERT_TRUE(material);
    EXPECT_EQ(material->getName(), name);
    EXPECT_EQ(material->getTechnique(0)->getName(), "PlanesTrace");
    EXPECT_EQ(entity->getSubEntity(0)->getMaterial(), material);
    Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
    EXPECT_EQ(pass->getCullingMode(), Ogre::CULL_NONE);
    EXPECT_FALSE(pass->getDepthWriteEnabled());
    EXPECT_EQ(pass->getTextureUnitState(0)->getTextureName(), "Planes_contrail.dds");
    EXPECT_EQ(pass->getTextureUnitState(0)->getTextureFiltering(Ogre::FT_MIP), Ogre::FO_LINEAR);

    // More points: remade under the same name with the same material.
    group.GetPlanes()[1]->m_Trails = {StraightTrail(12, 50.0f), StraightTrail(3, 50.0f)};
    group.UpdateTraces();
    // 10 + 12 + 3 points over both planes: the capacity covers all trails of the group together.
    EXPECT_EQ(Inside(group).TraceCapacity(), 25u);
    EXPECT_EQ(group.GetTraceEntity()->getName(), name);
    EXPECT_EQ(Inside(group).TraceMaterial(), material);
    EXPECT_EQ(group.GetTraceEntity()->getSubEntity(0)->getMaterial(), material);
    EXPECT_EQ(ReadTraces(group).vertices.size(), 50u);
    // A trail of n points has n - 1 quads, so trails of 10, 12 and 3 points give 22 quads and 132
    // indices.
    EXPECT_EQ(ReadTraces(group).indices.size(), 6u * (9 + 11 + 2));
    // Fewer: the mesh keeps its size and draws what there is.
    group.GetPlanes()[1]->m_Trails.clear();
    group.UpdateTraces();
    EXPECT_EQ(Inside(group).TraceCapacity(), 25u);
    // This pointer is used again after the next update, which holds only because a mesh that is
    // large enough is not remade.
    auto* sub = group.GetTraceEntity()->getMesh()->getSubMesh(0);
    EXPECT_EQ(sub->vertexData->vertexBufferBinding->getBuffer(0)->getNumVertices(), 50u);
    // The buffer keeps its 50 vertices, and the count alone limits the drawing to the 10 points
    // left.
    EXPECT_EQ(sub->vertexData->vertexCount, 20u);
    // Nothing at all: nothing drawn, the entity stays.
    group.GetPlanes()[0]->m_Trails.clear();
    group.UpdateTraces();
    EXPECT_EQ(sub->vertexData->vertexCount, 0u);
    EXPECT_EQ(sub->indexData->indexCount, 0u);
    EXPECT_EQ(group.GetTraceEntity()->getName(), name);
}

TEST_F(PlaneGroupTest, TrailsBeyondSixteenBitIndicesAreLeftOutWholeAndLoggedOnce) {
    CPlaneGroup& group = MakeGroup("Jet", {"Plane_Jet_01", "Plane_Jet_02"});
    group.GetPlanes()[0]->m_Trails = {StraightTrail(15000, 1.0f), StraightTrail(15000, 1.0f)};
    // With the 3000 points there would be 66000 vertices, more than the 65536 a 16-bit index can
    // reach. The last trail of 100 would still fit, but it comes after the one left out and is
    // dropped too.
    group.GetPlanes()[1]->m_Trails = {StraightTrail(3000, 1.0f), StraightTrail(100, 1.0f)};
    Log().Clear();
    group.UpdateTraces();
    // The overflow happens again in this second update, yet the log must hold one message. It was
    // cleared just before, so the count covers these two calls only.
    group.UpdateTraces();
    EXPECT_EQ(Log().Count("more points than 16-bit indices reach"), 1);
    const WrittenTraces traces = ReadTraces(group);
    // 15000 + 15000 fit, the trail of 3000 does not and ends the drawing.
    ASSERT_EQ(traces.vertices.size(), 60000u);
    EXPECT_EQ(traces.indices.size(), 2u * 6u * 14999u);
    // The highest index is the last of the 60000 vertices. A wrapped index would show up as a
    // smaller maximum or as a wrong count.
    EXPECT_EQ(*std::max_element(traces.indices.begin(), traces.indices.end()), 59999);
    EXPECT_LE(Inside(group).TraceCapacity(), CPlaneGroup::kMaxTracePoints);
}

}  // namespace
