// The zone table of the planes: any text read as a table keeps every link
// inside the table, and the routes drawn from it name zones of the table.
#include "Engine/GlobeGeometry.h"
#include "Engine/util.h"
#include "Project/population/Dispatcher.h"
#include "tests/fuzz/FuzzCheck.h"

#include <OgreNode.h>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using fuzz::Check;

// Ogre::Node is abstract, so this thin subclass gives a plane without a scene manager. Both
// factories return null: the node can be moved and turned but has no children to give.
class FlyingNode : public Ogre::Node {
public:
    FlyingNode() : Ogre::Node("Plane_Fuzz_01") {}

protected:
    Ogre::Node* createChildImpl() override { return nullptr; }
    Ogre::Node* createChildImpl(const Ogre::String&) override { return nullptr; }
};

// The sign is tested before the cast, so -1 is outside just like an index past the end; an empty
// table holds no zone at all.
bool InTable(const CDispatcher& dispatcher, std::int32_t zone) {
    return zone >= 0 && static_cast<size_t>(zone) < dispatcher.m_Zones.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CDispatcher::Table rows;
    for (const std::string& line : SplitTrimmedLines(text)) {
        std::vector<std::string> cells;
        // Empty cells are kept so that later columns do not shift: "a\t\tb" gives three cells, the
        // middle one empty.
        boost::algorithm::split(cells, line, boost::algorithm::is_any_of("\t"), boost::algorithm::token_compress_off);
        rows.push_back(std::move(cells));
    }
    CDispatcher dispatcher;
    dispatcher.ReadTargetZones(rows);
    for (const TargetZone& zone : dispatcher.m_Zones) {
        Check(std::isfinite(zone.latitude) && std::isfinite(zone.longitude) && std::isfinite(zone.radius),
              "zone values are finite numbers");
        for (std::int32_t link : zone.links) Check(InTable(dispatcher, link), "a link names a zone of the table");
    }

    // A plane on the equator heading north, then at a few other places.
    FlyingNode node;
    const float radius = 20000.0f;
    for (int place = 0; place < 4; ++place) {
        Ogre::Vector3 position;
        LatLongToPosition(position, -60.0f + 40.0f * static_cast<float>(place), radius, 90.0f * static_cast<float>(place));
        const Ogre::Vector3 up = position.normalisedCopy();
        Ogre::Vector3 side = up.crossProduct(Ogre::Vector3::UNIT_Z);
        // The cross product vanishes where up is parallel to Z and would leave no direction to
        // normalise, so X stands in.
        if (side.isZeroLength()) side = Ogre::Vector3::UNIT_X;
        side.normalise();
        node.setPosition(position);
        // The third axis, side x up, is Z without its part along up, so the heading lies tangent
        // to the sphere.
        node.setOrientation(Ogre::Quaternion(side, up, side.crossProduct(up)));
        // Runs from one below the table to one past it: two zones give -1, 0, 1 and 2, so a
        // current zone that does not exist is tried too.
        for (std::int32_t current = -1; current <= static_cast<std::int32_t>(dispatcher.m_Zones.size()); ++current)
            for (std::int32_t zone : dispatcher.GetCandidateZones(position, node.getOrientation() * Ogre::Vector3::UNIT_Z, current))
                Check(InTable(dispatcher, zone), "a candidate names a zone of the table");
        dispatcher.StartRoute(&node, &node);
        for (int step = 0; step < 3; ++step) {
            // Looking up a missing route inserts an empty one, which the next check then catches.
            const std::vector<RoutePoint>& route = dispatcher.m_Routes[&node];
            Check(!route.empty() && route.size() <= 2, "a route holds its start or two waypoints");
            if (route.size() == 2) {
                Check(InTable(dispatcher, route[1].zone), "the waypoint lies in a zone of the table");
                node.setPosition(route[1].point);  // arrive there
            }
            dispatcher.GetTurnAngle(&node, &node);
            dispatcher.UpdateRoute(&node, &node);
        }
        // Routes are keyed by the node's address and one node serves all four places, so the old
        // route goes before the next start.
        dispatcher.RemoveRoute(&node);
    }
    return 0;
}
