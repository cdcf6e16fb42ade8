// The zones that planes fly between, read from "PlaneZones.txt", and the one
// dispatcher that keeps every flying plane's route: the waypoint left, the
// waypoint flown to, the next one picked on arrival and the turn towards it.
#pragma once

#include <OgrePrerequisites.h>
#include <OgreVector.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CPlane;

// One zone of the table; waypoints in it lie in the square of `radius` degrees
// north and east of its centre.
struct TargetZone {
    float latitude = 0.0f;
    float longitude = 0.0f;
    float radius = 0.0f;
    std::vector<std::int32_t> links;  // zones a plane may fly to next, in file order
};

struct RoutePoint {
    std::int32_t zone = -1;  // -1: where the plane started
    Ogre::Vector3 point = Ogre::Vector3::ZERO;
};

// Draws of the program's generator (0..32767) for the planes. Tests may put a
// source of their own in its place; an empty one restores the generator.
int PlaneRandom();
void SetPlaneRandomSource(std::function<int()> source);

class CDispatcher {
public:
    using Table = std::vector<std::vector<std::string>>;

    // The program's dispatcher, null until it is created.
    static CDispatcher* Get();
    // Makes the program's dispatcher when there is none yet; returns it.
    static CDispatcher& Create();
    // Deletes the program's dispatcher so that a test can start afresh.
    static void ResetForTests();

    // Reads "PlaneZones.txt" from the resources and appends its zones. A
    // missing file is the resource system's error and reaches the caller.
    void LoadTargetZones();
    // Appends the zones of a table already split into cells. Bad cells are
    // logged and skipped; a link naming no zone of the whole table is dropped.
    void ReadTargetZones(const Table& rows);

    // The zones to choose the next waypoint from; empty when there is none.
    std::vector<std::int32_t> GetCandidateZones(const Ogre::Vector3& position, const Ogre::Vector3& heading,
                                                std::int32_t currentZone);
    // A random waypoint of the zone at the distance from the globe's centre.
    Ogre::Vector3 PointInZone(std::int32_t zone, float distance);

    void StartRoute(CPlane* plane);
    void UpdateRoute(CPlane* plane);
    // Degrees to turn towards the waypoint, counter-clockwise seen from above
    // positive; 0 within 2 degrees and while the plane has no waypoint.
    float GetTurnAngle(CPlane* plane);
    void RemoveRoute(CPlane* plane);

    // The same operations for a node of one's own (the plane's node).
    void StartRoute(const void* key, const Ogre::Node* node);
    void UpdateRoute(const void* key, const Ogre::Node* node);
    float GetTurnAngle(const void* key, const Ogre::Node* node) const;
    void RemoveRoute(const void* key);

    // Position and heading are the node's own position and +Z axis.
    static Ogre::Vector3 NodePosition(const Ogre::Node* node);
    static Ogre::Vector3 NodeHeading(const Ogre::Node* node);

    std::vector<TargetZone> m_Zones;
    // Per plane: [0] the waypoint reached last (or the start), [1] the one
    // flown to. A plane that found no zone at its start holds [0] alone and
    // asks again on every update.
    std::map<const void*, std::vector<RoutePoint>> m_Routes;

private:
    bool IsZone(std::int32_t zone) const { return static_cast<std::uint32_t>(zone) < m_Zones.size(); }
    // One candidate drawn at random, or -1 when there is none.
    std::int32_t ChooseZone(const Ogre::Vector3& position, const Ogre::Vector3& heading, std::int32_t currentZone);
};
