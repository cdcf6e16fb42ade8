// The zone table's reader, the choice of the next zone and the routes: the
// rows a zone table may hold, the candidate order by heading, the fallbacks
// when nothing lies ahead, and the turn towards the waypoint.
#include "Engine/GlobeGeometry.h"
#include "Project/population/Dispatcher.h"
#include "platform/Log.h"

#include <OgreNode.h>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Radius of the globe the tests fly over, in world units. One degree of arc is about 349 units
// here, so the distances of 10 to 120 degrees used below lie far beyond the 1000 unit reach of a
// waypoint.
constexpr float kRadius = 20000.0f;
// Searched for as a substring by Count, so it has to match the text that the zone reader logs,
// while anything logged before or after it on the line is ignored.
const char* const kZoneError = "Exception while reading zones.";

// A free-standing node: the dispatcher reads only its own position and turn.
class FlyingNode : public Ogre::Node {
public:
    FlyingNode() : Ogre::Node("Plane_Test_01") {}

protected:
    // Ogre::Node leaves both overloads pure virtual, so they must exist before a FlyingNode can be
    // built. They yield null, which means createChild must not be called on this node.
    Ogre::Node* createChildImpl() override { return nullptr; }
    Ogre::Node* createChildImpl(const Ogre::String&) override { return nullptr; }
};

// The list is a function-level static because a log sink is a plain function and cannot reach the
// fixture. It outlives each test, so whoever counts lines has to clear it first.
std::vector<std::string>& LogLines() {
    static std::vector<std::string> lines;
    return lines;
}
void KeepLine(const std::string& line) { LogLines().push_back(line); }

// Counts lines that contain the text, not occurrences: a line holding it twice still adds one.
int Count(const std::string& text) {
    int count = 0;
    for (const std::string& line : LogLines())
        if (line.find(text) != std::string::npos) ++count;
    return count;
}

// The point at a great-circle distance and a bearing (clockwise from north,
// degrees) from a latitude and longitude.
void Destination(float latitude, float longitude, float distance, float bearing, float& outLatitude,
                 float& outLongitude) {
    // The sum runs in double and is narrowed only at the end. From 0, 0 with distance 50 and
    // bearing 90, lat2 is asin(0) = 0 and lon2 is atan2(sin 50, cos 50) = 50 degrees.
    const double d = distance * std::numbers::pi / 180.0;
    const double b = bearing * std::numbers::pi / 180.0;
    const double lat1 = latitude * std::numbers::pi / 180.0;
    const double lat2 = std::asin(std::sin(lat1) * std::cos(d) + std::cos(lat1) * std::sin(d) * std::cos(b));
    // atan2 keeps the quadrant, which matters for paths over a pole: distance 120 at bearing 0
    // from 0, 0 gives latitude 60 and longitude 180, not longitude 0.
    const double lon2 = std::atan2(std::sin(b) * std::sin(d) * std::cos(lat1), std::cos(d) - std::sin(lat1) * std::sin(lat2));
    outLatitude = static_cast<float>(lat2 * 180.0 / std::numbers::pi);
    // The sum is not wrapped to the range -180 to 180. Starting from longitude 0, as ZoneAt does,
    // it cannot leave that range.
    outLongitude = longitude + static_cast<float>(lon2 * 180.0 / std::numbers::pi);
}

// Distance and bearing are in degrees and count from latitude 0, longitude 0, the point where
// SetUp places the plane. A bearing is therefore also the zone's heading offset while the plane
// faces north.
TargetZone ZoneAt(float distance, float bearing, std::vector<std::int32_t> links = {}) {
    TargetZone zone;
    Destination(0.0f, 0.0f, distance, bearing, zone.latitude, zone.longitude);
    zone.links = std::move(links);
    return zone;
}

class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        LogLines().clear();
        platform::AddLogSink(&KeepLine);
        // Draws are handed out first in, first out, and an exhausted queue gives 0. A test that
        // queues nothing thus gets the first candidate and a waypoint at the zone's centre, which
        // makes its route predictable.
        SetPlaneRandomSource([this] {
            if (m_Draws.empty()) return 0;
            const int value = m_Draws.front();
            m_Draws.pop_front();
            return value;
        });
        // The plane stands on the equator at longitude 0, heading north.
        LatLongToPosition(m_Position, 0.0f, kRadius, 0.0f);
        m_Node.setPosition(m_Position);
        m_Node.setOrientation(HeadingNorth());
    }
    // Runs after a failed ASSERT too. The random source captures this fixture, so it has to be
    // replaced before the fixture is destroyed, or a later draw would reach a dead object.
    void TearDown() override {
        SetPlaneRandomSource({});
        platform::RemoveLogSink(&KeepLine);
    }

    // Local axes: y up from the globe, z north.
    Ogre::Quaternion HeadingNorth() const {
        // The three vectors are the node's x, y and z axes; y cross z gives x, which keeps the
        // frame right-handed. They are perpendicular only because m_Position lies on the equator,
        // where up has no part along UNIT_Z.
        const Ogre::Vector3 up = m_Position.normalisedCopy();
        return Ogre::Quaternion(up.crossProduct(Ogre::Vector3::UNIT_Z), up, Ogre::Vector3::UNIT_Z);
    }
    // The plane's node turned to a bearing (clockwise from north).
    void TurnTo(float bearing) {
        // A positive angle about the up axis turns counter-clockwise seen from above, hence the
        // minus sign for a clockwise bearing. Each call starts again from north, so turns do not
        // add up.
        m_Node.setOrientation(Ogre::Quaternion(Ogre::Degree(-bearing), m_Position.normalisedCopy()) * HeadingNorth());
    }

    CDispatcher m_Dispatcher;
    FlyingNode m_Node;
    Ogre::Vector3 m_Position;
    std::deque<int> m_Draws;
};

using Rows = CDispatcher::Table;

TEST_F(DispatcherTest, ZoneTableRows) {
    struct Case {
        const char* what;
        Rows rows;
        // Expected zones list latitude first, while a centre row gives longitude first: the cells
        // 2.5, 48.5, 3 become latitude 48.5, longitude 2.5, radius 3.
        std::vector<TargetZone> zones;
        int errors;
    };
    // A bad cell costs one error and ends its row, but the zone stays with what was read before
    // it. For example 1.5, " 2", 3 leaves longitude 1.5 with latitude and radius 0, and 1, 2, 3km
    // loses only the radius. Keeping such zones matters because links refer to zones by index.
    const std::vector<Case> cases = {
        {"a header alone in its row starts nothing", {{"Z:"}, {"1", "2", "3"}, {"0"}}, {}, 0},
        {"a header with a label starts a zone",
         {{"Z:", "Paris"}, {"2.5", "48.5", "3"}, {"0"}},
         {{48.5f, 2.5f, 3.0f, {0}}},
         0},
        {"rows that are not headers are passed over",
         {{"# zones"}, {"Y:", "x"}, {"Z:", ""}, {"-10", "-20.25", "0.5", "ignored"}, {"1", "0"}, {"Z:", "B"},
          {"1", "2", "3"}, {"0"}},
         {{-20.25f, -10.0f, 0.5f, {1, 0}}, {2.0f, 1.0f, 3.0f, {0}}},
         0},
        {"a two-cell centre row keeps what it read; later zones keep their indices",
         {{"Z:", "A"}, {"5", "6"}, {"Z:", "B"}, {"7", "8", "1"}, {"0", "1"}},
         {{6.0f, 5.0f, 0.0f, {}}, {8.0f, 7.0f, 1.0f, {0, 1}}},
         1},
        {"a bad second link keeps the first",
         {{"Z:", "A"}, {"1", "2", "3"}, {"1", "x"}, {"Z:", "B"}, {"4", "5", "6"}, {"0"}},
         {{2.0f, 1.0f, 3.0f, {1}}, {5.0f, 4.0f, 6.0f, {0}}},
         1},
        {"cells hold the number and nothing else, read in the C locale",
         {{"Z:", "A"}, {"1.5", " 2", "3"}, {"Z:", "B"}, {"1,5", "2", "3"}, {"Z:", "C"}, {"1", "2", "3km"},
          {"Z:", "D"}, {"1", "2", "3"}, {"0x1"}, {"Z:", "E"}, {"1", "2", "inf"}},
         {{0.0f, 1.5f, 0.0f, {}}, {0.0f, 0.0f, 0.0f, {}}, {2.0f, 1.0f, 0.0f, {}}, {2.0f, 1.0f, 3.0f, {}},
          {2.0f, 1.0f, 0.0f, {}}},
         5},
        {"a header on the last row ends the reading",
         {{"Z:", "A"}, {"1", "2", "3"}, {"0"}, {"Z:", "B"}},
         {{2.0f, 1.0f, 3.0f, {0}}},
         0},
        {"a centre row on the last row gives a zone without links",
         {{"Z:", "A"}, {"1", "2", "3"}},
         {{2.0f, 1.0f, 3.0f, {}}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogLines().clear();
        // A fresh dispatcher for each case, so zones from the case before cannot enter the size or
        // the indices.
        CDispatcher dispatcher;
        dispatcher.ReadTargetZones(c.rows);
        // Has to be an ASSERT, since the loop below indexes both lists by the expected size.
        ASSERT_EQ(dispatcher.m_Zones.size(), c.zones.size());
        for (size_t i = 0; i < c.zones.size(); ++i) {
            EXPECT_FLOAT_EQ(dispatcher.m_Zones[i].latitude, c.zones[i].latitude) << "zone " << i;
            EXPECT_FLOAT_EQ(dispatcher.m_Zones[i].longitude, c.zones[i].longitude) << "zone " << i;
            EXPECT_FLOAT_EQ(dispatcher.m_Zones[i].radius, c.zones[i].radius) << "zone " << i;
            EXPECT_EQ(dispatcher.m_Zones[i].links, c.zones[i].links) << "zone " << i;
        }
        EXPECT_EQ(Count(kZoneError), c.errors);
    }
}

TEST_F(DispatcherTest, LinksToNoZoneAreDroppedOnceTheTableIsRead) {
    // Zone 0 links forward to zone 1, which comes later in the file; 2 and -1
    // name no zone.
    m_Dispatcher.ReadTargetZones({{"Z:", "A"}, {"1", "2", "3"}, {"1", "2", "-1"}, {"Z:", "B"}, {"4", "5", "6"}, {"0"}});
    ASSERT_EQ(m_Dispatcher.m_Zones.size(), 2u);
    EXPECT_EQ(m_Dispatcher.m_Zones[0].links, std::vector<std::int32_t>{1});
    EXPECT_EQ(m_Dispatcher.m_Zones[1].links, std::vector<std::int32_t>{0});
    EXPECT_EQ(Count("links to zone 2, which does not exist"), 1);
    EXPECT_EQ(Count("links to zone -1, which does not exist"), 1);
    // A dropped link is reported by its own message and does not count as a reading error.
    EXPECT_EQ(Count(kZoneError), 0);
}

TEST_F(DispatcherTest, CandidatesAreTheThreeZonesMostAhead) {
    // Four zones 50 degrees away at heading offsets 5, 40, 10 and 90, and two
    // outside the 20..100 degree ring.
    m_Dispatcher.m_Zones = {ZoneAt(50, 5), ZoneAt(50, -40), ZoneAt(50, 10), ZoneAt(50, 90), ZoneAt(10, 0),
                            ZoneAt(120, 0)};
    EXPECT_EQ(m_Dispatcher.GetCandidateZones(m_Position, Ogre::Vector3::UNIT_Z, -1),
              (std::vector<std::int32_t>{0, 2, 1}));
    // A current zone lets only its links compete.
    m_Dispatcher.m_Zones.push_back(ZoneAt(0, 0, {3, 1, 4}));
    // Zone 4 is linked but only 10 degrees away, so the ring still applies to links. Zone 3, at
    // offset 90, qualifies here; above it lost its place to three zones with smaller offsets. The
    // result follows heading, not the link order 3, 1, 4.
    EXPECT_EQ(m_Dispatcher.GetCandidateZones(m_Position, Ogre::Vector3::UNIT_Z, 6),
              (std::vector<std::int32_t>{1, 3}));
    EXPECT_TRUE(m_Draws.empty());
}

TEST_F(DispatcherTest, WithNothingAheadTheChoiceFallsBack) {
    // All four zones are 10 degrees away, inside the ring's lower limit of 20, so none qualifies
    // whatever its bearing.
    m_Dispatcher.m_Zones = {ZoneAt(10, 0, {2, 1}), ZoneAt(10, 90), ZoneAt(10, 180), ZoneAt(10, 270)};
    // No current zone: one zone drawn at random.
    m_Draws = {7};
    // The draw is reduced to the size of the table: 7 over four zones gives index 3.
    EXPECT_EQ(m_Dispatcher.GetCandidateZones(m_Position, Ogre::Vector3::UNIT_Z, -1), std::vector<std::int32_t>{3});
    // A current zone: all its links, in file order, however far.
    EXPECT_EQ(m_Dispatcher.GetCandidateZones(m_Position, Ogre::Vector3::UNIT_Z, 0),
              (std::vector<std::int32_t>{2, 1}));
    // A current zone without links and an empty table give nothing to draw from.
    EXPECT_TRUE(m_Dispatcher.GetCandidateZones(m_Position, Ogre::Vector3::UNIT_Z, 1).empty());
    m_Dispatcher.m_Zones.clear();
    EXPECT_TRUE(m_Dispatcher.GetCandidateZones(m_Position, Ogre::Vector3::UNIT_Z, -1).empty());
}

TEST_F(DispatcherTest, WaypointsLieNorthEastOfTheCentreAtThePlanesDistance) {
    m_Dispatcher.m_Zones = {ZoneAt(50, 0), ZoneAt(50, 0)};
    m_Dispatcher.m_Zones[0].radius = 0.0f;
    m_Dispatcher.m_Zones[1].radius = 4.0f;
    Ogre::Vector3 centre;
    LatLongToPosition(centre, m_Dispatcher.m_Zones[0].latitude, 1234.0f, m_Dispatcher.m_Zones[0].longitude);
    // Full draws on both axes would give the largest offset, yet a radius of 0 must still yield
    // the exact centre.
    m_Draws = {32767, 32767};
    EXPECT_TRUE(m_Dispatcher.PointInZone(0, 1234.0f).positionEquals(centre, 1e-3f));

    const TargetZone& zone = m_Dispatcher.m_Zones[1];
    Ogre::Vector3 corner;
    LatLongToPosition(corner, zone.latitude + 4.0f, kRadius, zone.longitude + 2.0f);
    // Draws scale by 32767, east first and then north: 16384 / 32767 * 4 is about 2.00006 degrees.
    // The excess is roughly 0.02 units at this radius, well within the tolerance of 0.5.
    m_Draws = {16384, 32767};  // half the radius east, all of it north
    EXPECT_TRUE(m_Dispatcher.PointInZone(1, kRadius).positionEquals(corner, 0.5f));
}

TEST_F(DispatcherTest, TurnAngleHasADeadBand) {
    m_Dispatcher.m_Zones = {ZoneAt(50, 0)};
    m_Dispatcher.StartRoute(&m_Node, &m_Node);
    ASSERT_EQ(m_Dispatcher.m_Routes[&m_Node].size(), 2u);
    // The waypoint lies due north; turning the plane turns the error.
    struct Case {
        float bearing;
        float expected;
    };
    // An error of 1.5 degrees to either side reads as 0, while larger ones come back whole,
    // without the band subtracted. The sign is positive when the plane points clockwise of its
    // waypoint.
    for (const Case& c : {Case{0, 0}, Case{1.5f, 0}, Case{-1.5f, 0}, Case{30, 30}, Case{-30, -30}, Case{-120, -120}}) {
        TurnTo(c.bearing);
        EXPECT_NEAR(m_Dispatcher.GetTurnAngle(&m_Node, &m_Node), c.expected, 0.01f) << "heading " << c.bearing;
    }
}

TEST_F(DispatcherTest, RoutesMoveOnWithinAThousandUnitsOfTheWaypoint) {
    m_Dispatcher.m_Zones = {ZoneAt(50, 0, {1}), ZoneAt(50, 180, {0})};
    m_Dispatcher.m_Zones[0].radius = m_Dispatcher.m_Zones[1].radius = 0.0f;
    m_Dispatcher.StartRoute(&m_Node, &m_Node);
    // A reference, so the checks after each UpdateRoute see the live route. It must not be used
    // once RemoveRoute has run.
    const std::vector<RoutePoint>& route = m_Dispatcher.m_Routes[&m_Node];
    ASSERT_EQ(route.size(), 2u);
    EXPECT_EQ(route[0].zone, -1);
    EXPECT_TRUE(route[0].point.positionEquals(m_Position));
    EXPECT_EQ(route[1].zone, 0);
    EXPECT_NEAR(route[1].point.length(), kRadius, 0.1f);

    // Copied, because reaching the zone overwrites route[1] and the old waypoint is compared with
    // route[0] afterwards.
    const Ogre::Vector3 waypoint = route[1].point;
    // Points from the waypoint back to the start along a straight line, so the multiples below are
    // exact straight distances on both sides of the 1000 unit limit.
    const Ogre::Vector3 away = (m_Position - waypoint).normalisedCopy();
    m_Node.setPosition(waypoint + away * 1001.0f);
    m_Dispatcher.UpdateRoute(&m_Node, &m_Node);
    EXPECT_EQ(route[1].zone, 0) << "still on the way";
    m_Node.setPosition(waypoint + away * 999.0f);
    m_Dispatcher.UpdateRoute(&m_Node, &m_Node);
    EXPECT_EQ(route[0].zone, 0);
    EXPECT_TRUE(route[0].point.positionEquals(waypoint));
    EXPECT_EQ(route[1].zone, 1) << "zone 0 links only to zone 1";

    m_Dispatcher.RemoveRoute(&m_Node);
    EXPECT_TRUE(m_Dispatcher.m_Routes.empty());
    m_Dispatcher.RemoveRoute(&m_Node);  // nothing left to remove
}

TEST_F(DispatcherTest, WithoutZonesAPlaneFliesOnWithoutWaypoint) {
    m_Dispatcher.StartRoute(&m_Node, &m_Node);
    ASSERT_EQ(m_Dispatcher.m_Routes[&m_Node].size(), 1u);
    TurnTo(45);
    // The heading is 45 here, so the 0 comes from the absent waypoint and not from the dead band.
    EXPECT_EQ(m_Dispatcher.GetTurnAngle(&m_Node, &m_Node), 0.0f);
    m_Dispatcher.UpdateRoute(&m_Node, &m_Node);
    EXPECT_EQ(m_Dispatcher.m_Routes[&m_Node].size(), 1u);
    // Zones that appear later are found on the next update.
    m_Dispatcher.m_Zones = {ZoneAt(50, 45)};
    m_Dispatcher.UpdateRoute(&m_Node, &m_Node);
    ASSERT_EQ(m_Dispatcher.m_Routes[&m_Node].size(), 2u);
    EXPECT_EQ(m_Dispatcher.m_Routes[&m_Node][1].zone, 0);

    // A reached zone with no link to go on to keeps its waypoint.
    m_Dispatcher.m_Zones[0].radius = 0.0f;
    // Puts the waypoint on the plane itself, so the distance is 0 and the zone counts as reached.
    // Zone 0 has no links, which leaves no candidate, and the route must stay as it is.
    m_Dispatcher.m_Routes[&m_Node][1].point = m_Position;
    m_Dispatcher.UpdateRoute(&m_Node, &m_Node);
    EXPECT_EQ(m_Dispatcher.m_Routes[&m_Node][1].zone, 0);
    EXPECT_TRUE(m_Dispatcher.m_Routes[&m_Node][1].point.positionEquals(m_Position));
}

TEST(DispatcherInstanceTest, OneForTheProgramUntilATestResetsIt) {
    // The instance is shared by the whole program, so the test resets it at both ends and depends
    // on no test run before it.
    CDispatcher::ResetForTests();
    EXPECT_EQ(CDispatcher::Get(), nullptr);
    CDispatcher& first = CDispatcher::Create();
    // Marks the instance, so the later size check shows that a second Create neither replaced nor
    // emptied it. The reference is dead after the final reset.
    first.m_Zones.resize(2);
    EXPECT_EQ(&CDispatcher::Create(), &first);
    EXPECT_EQ(CDispatcher::Get()->m_Zones.size(), 2u);
    CDispatcher::ResetForTests();
    EXPECT_EQ(CDispatcher::Get(), nullptr);
}

}  // namespace
