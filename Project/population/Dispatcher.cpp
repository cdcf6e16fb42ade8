/*
 * Steers planes around the globe from zone to zone. The zone table is parsed into m_Zones, whose
 * indexes are the zone numbers that links and waypoints use, so it has to be loaded before a route
 * can get a target. Starting a route stores the plane's position and a first waypoint, updating it
 * picks the next one near arrival, and the turn angle is worked out afresh from the node. Zone and
 * point are both drawn through PlaneRandom, so a replaced source makes routes repeatable.
 */
#include "Project/population/Dispatcher.h"

#include "Engine/GlobeGeometry.h"
#include "Engine/Log.h"
#include "Engine/util.h"
#include "Project/population/Plane.h"
#include "desktop/Text.h"
#include "platform/Random.h"

#include <OgreMath.h>
#include <OgreNode.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace {

std::unique_ptr<CDispatcher>& Instance() {
    static std::unique_ptr<CDispatcher> instance;
    return instance;
}

std::function<int()>& RandomSource() {
    static std::function<int()> source;
    return source;
}

// A cell that holds the number and nothing else, read in the C locale.
template <class T>
T ConvertCell(const std::string& cell) {
    // from_chars skips no leading blanks and stops at the first character it can't use. Comparing
    // stop with end therefore rejects "12x", while an empty or overflowing cell comes back with an
    // error code.
    T value{};
    const char* end = cell.data() + cell.size();
    const auto [stop, error] = std::from_chars(cell.data(), end, value);
    if (error != std::errc() || stop != end) throw std::invalid_argument(cell);
    // from_chars also reads "inf" and "nan" as floating-point values, which would spoil the angle
    // arithmetic.
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(value)) throw std::invalid_argument(cell);
    return value;
}

const std::string& CellAt(const std::vector<std::string>& row, size_t index) {
    if (index >= row.size()) throw std::out_of_range("cell");
    return row[index];
}

// The angle in degrees between a and the unit vector b.
float AngleBetween(const Ogre::Vector3& a, const Ogre::Vector3& b) {
    // The lower bound avoids a division by zero: a zero vector gives cosine 0 and so 90 degrees.
    // Rounding can push the cosine just past 1, where acos would return NaN, hence the clamp.
    const float cosine = a.dotProduct(b) / std::max(1e-6f, a.length() * b.length());
    return Ogre::Radian(std::acos(std::clamp(cosine, -1.0f, 1.0f))).valueDegrees();
}

Ogre::Vector3 NormalisedOrSelf(const Ogre::Vector3& v) {
    const float length = v.length();
    return length > 0.0f ? v / length : v;
}

// The direction along the globe from p towards t: the part of t across p.
Ogre::Vector3 DirectionAlongGlobe(const Ogre::Vector3& p, const Ogre::Vector3& t) {
    // The two cross products leave the part of t at right angles to p, scaled by p's squared
    // length, which the normalising removes. For p = (0,0,1) and t = (1,0,1) the result is
    // (1,0,0).
    return NormalisedOrSelf((p - t).crossProduct(p).crossProduct(p));
}

}  // namespace

int PlaneRandom() {
    const std::function<int()>& source = RandomSource();
    return source ? source() : platform::Random15();
}

void SetPlaneRandomSource(std::function<int()> source) { RandomSource() = std::move(source); }

CDispatcher* CDispatcher::Get() { return Instance().get(); }

CDispatcher& CDispatcher::Create() {
    if (!Instance()) Instance() = std::make_unique<CDispatcher>();
    return *Instance();
}

void CDispatcher::ResetForTests() { Instance().reset(); }

void CDispatcher::LoadTargetZones() { ReadTargetZones(LoadTableFromFile("PlaneZones.txt", "\t")); }

// A zone takes up to three rows: a header of at least two cells starting with "Z:", then
// longitude, latitude and radius, then the links. The links row may be absent at the end of the
// table.
void CDispatcher::ReadTargetZones(const Table& rows) {
    const size_t first = m_Zones.size();
    size_t row = 0;
    while (row < rows.size()) {
        const std::vector<std::string>& header = rows[row];
        if (header.size() < 2 || header[0] != "Z:") {
            ++row;
            continue;
        }
        if (row + 1 >= rows.size()) break;  // a header on the last row starts nothing
        // The zone is added before its cells are read and stays even if they are bad: links
        // address zones by index, so dropping one would shift the numbers of those after it.
        m_Zones.emplace_back();
        TargetZone& zone = m_Zones.back();
        const std::vector<std::string>& centre = rows[row + 1];
        try {
            zone.longitude = ConvertCell<float>(CellAt(centre, 0));
            zone.latitude = ConvertCell<float>(CellAt(centre, 1));
            zone.radius = ConvertCell<float>(CellAt(centre, 2));
        } catch (const std::exception&) {
            LogMessage(FormatString("%s: Exception while reading zones.", __PRETTY_FUNCTION__));
            row += 2;
            continue;
        }
        if (row + 2 >= rows.size()) break;
        try {
            // A bad cell ends the list, but the links read before it are kept.
            for (const std::string& cell : rows[row + 2]) zone.links.push_back(ConvertCell<std::int32_t>(cell));
        } catch (const std::exception&) {
            LogMessage(FormatString("%s: Exception while reading zones.", __PRETTY_FUNCTION__));
        }
        row += 3;
    }
    // Links count every zone of the file, so they are checked once all are in.
    for (size_t index = first; index < m_Zones.size(); ++index) {
        std::vector<std::int32_t>& links = m_Zones[index].links;
        for (auto link = links.begin(); link != links.end();) {
            // A negative link fails too, since IsZone compares it as an unsigned number.
            if (IsZone(*link)) {
                ++link;
                continue;
            }
            LogMessage(FormatString("%s: Zone %zu links to zone %d, which does not exist.", __PRETTY_FUNCTION__,
                                    index, static_cast<int>(*link)));
            link = links.erase(link);
        }
    }
}

// Prefers zones between 20 and 100 degrees away, measured at the globe's centre, and returns up to
// three that need the least turning; from a known zone just its links compete. If none qualifies
// the distance rule is dropped: the result is the whole link list or, without a current zone, one
// random zone.
std::vector<std::int32_t> CDispatcher::GetCandidateZones(const Ogre::Vector3& position, const Ogre::Vector3& heading,
                                                         std::int32_t currentZone) {
    const bool current = IsZone(currentZone);
    const Ogre::Vector3 up = NormalisedOrSelf(position);
    std::vector<std::pair<std::int32_t, float>> kept;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(m_Zones.size()); ++i) {
        const TargetZone& zone = m_Zones[i];
        if (current) {
            const std::vector<std::int32_t>& links = m_Zones[currentZone].links;
            if (std::find(links.begin(), links.end(), i) == links.end()) continue;
        }
        Ogre::Vector3 centre;
        LatLongToPosition(centre, zone.latitude, 1.0f, zone.longitude);
        const float distance = AngleBetween(centre, up);
        if (!(distance > 20.0f && distance < 100.0f)) continue;
        const Ogre::Vector3 towards = DirectionAlongGlobe(position, centre * position.length());
        kept.emplace_back(i, AngleBetween(towards, heading));
    }
    std::vector<std::int32_t> result;
    if (!kept.empty()) {
        std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        for (size_t i = 0; i < kept.size() && i < 3; ++i) result.push_back(kept[i].first);
    } else if (current) {
        result = m_Zones[currentZone].links;
    } else if (!m_Zones.empty()) {
        // The unsigned cast keeps the remainder a valid index even if a replaced source returns a
        // negative number.
        result.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(PlaneRandom()) % m_Zones.size()));
    }
    return result;
}

// Throws std::out_of_range for a number that is no zone. The draws are separate statements so that
// longitude takes the first and latitude the second. With centre longitude 20 and radius 10, a
// draw of a quarter of kRandomMax gives longitude 22.5.
Ogre::Vector3 CDispatcher::PointInZone(std::int32_t zone, float distance) {
    const TargetZone& target = m_Zones.at(static_cast<size_t>(zone));
    const float u1 = static_cast<float>(PlaneRandom()) / static_cast<float>(platform::kRandomMax);
    const float u2 = static_cast<float>(PlaneRandom()) / static_cast<float>(platform::kRandomMax);
    const float longitude = target.longitude + u1 * target.radius;
    const float latitude = target.latitude + u2 * target.radius;
    Ogre::Vector3 point;
    LatLongToPosition(point, latitude, distance, longitude);
    return point;
}

std::int32_t CDispatcher::ChooseZone(const Ogre::Vector3& position, const Ogre::Vector3& heading,
                                     std::int32_t currentZone) {
    const std::vector<std::int32_t> zones = GetCandidateZones(position, heading, currentZone);
    if (zones.empty()) return -1;
    return zones[static_cast<std::uint32_t>(PlaneRandom()) % zones.size()];
}

Ogre::Vector3 CDispatcher::NodePosition(const Ogre::Node* node) { return node->getPosition(); }

Ogre::Vector3 CDispatcher::NodeHeading(const Ogre::Node* node) {
    return node->getOrientation() * Ogre::Vector3::UNIT_Z;
}

// Starting again under a known key replaces the old route. The waypoint is placed at the plane's
// own distance from the origin.
void CDispatcher::StartRoute(const void* key, const Ogre::Node* node) {
    const Ogre::Vector3 position = NodePosition(node);
    std::vector<RoutePoint>& route = m_Routes[key];
    route.assign(1, RoutePoint{-1, position});
    const std::int32_t zone = ChooseZone(position, NodeHeading(node), -1);
    if (zone >= 0) route.push_back(RoutePoint{zone, PointInZone(zone, position.length())});
}

void CDispatcher::UpdateRoute(const void* key, const Ogre::Node* node) {
    auto found = m_Routes.find(key);
    if (found == m_Routes.end()) return;
    std::vector<RoutePoint>& route = found->second;
    const Ogre::Vector3 position = NodePosition(node);
    if (route.size() < 2) {
        // No zone was found at the start: look again, flying on meanwhile.
        const std::int32_t zone = ChooseZone(position, NodeHeading(node), -1);
        if (zone >= 0) route.push_back(RoutePoint{zone, PointInZone(zone, position.length())});
        return;
    }
    if (position.distance(route[1].point) >= 1000.0f) return;
    // With no zone to go on to, the waypoint stays what it was.
    const std::int32_t zone = ChooseZone(position, NodeHeading(node), route[1].zone);
    if (zone < 0) return;
    route[0] = route[1];
    route[1] = RoutePoint{zone, PointInZone(zone, position.length())};
}

// The cross product's share along up is the sine of the turn and the dot product its cosine, so
// atan2 yields a signed angle up to 180 degrees. With up +Y, heading +Z and the waypoint towards
// +X it is atan2(1, 0), a turn of +90.
float CDispatcher::GetTurnAngle(const void* key, const Ogre::Node* node) const {
    auto found = m_Routes.find(key);
    if (found == m_Routes.end() || found->second.size() < 2) return 0.0f;
    const Ogre::Vector3 heading = NodeHeading(node);
    const Ogre::Vector3 position = NodePosition(node);
    const Ogre::Vector3 towards = DirectionAlongGlobe(position, found->second[1].point);
    const Ogre::Vector3 up = NormalisedOrSelf(position);
    const float angle = Ogre::Radian(std::atan2(heading.crossProduct(towards).dotProduct(up),
                                                heading.dotProduct(towards)))
                            .valueDegrees();
    return std::fabs(angle) > 2.0f ? angle : 0.0f;
}

// Keys are compared but not dereferenced here, so a route stays in the map until it is removed by
// this call.
void CDispatcher::RemoveRoute(const void* key) { m_Routes.erase(key); }

void CDispatcher::StartRoute(CPlane* plane) { StartRoute(plane, plane->m_pNode); }
void CDispatcher::UpdateRoute(CPlane* plane) { UpdateRoute(plane, plane->m_pNode); }
float CDispatcher::GetTurnAngle(CPlane* plane) { return GetTurnAngle(plane, plane->m_pNode); }
// Without the cast, overload resolution would pick this same function again and recurse without
// end.
void CDispatcher::RemoveRoute(CPlane* plane) { RemoveRoute(static_cast<const void*>(plane)); }
