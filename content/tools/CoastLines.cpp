/*
 * Indexes the land's shore segments in two ways, for two questions. Every edge goes as a pair of
 * unit vectors into the one-degree cells it may touch, and NearestCoast searches only the cells
 * around a place. The same segments are also chained into closed rings with bounding boxes, which
 * OnLand tests one after another. Both indexes are built in the constructor and only read
 * afterwards.
 */
#include "content/tools/CoastLines.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace content {
namespace {

using Vec = std::array<double, 3>;

constexpr double kDegree = std::numbers::pi / 180.0;

// The x axis points to latitude 0, longitude 0, and z to the north pole. As vectors, places need
// no special case at the date line or the poles.
Vec Unit(double latitude, double longitude) {
    const double lat = latitude * kDegree, lon = longitude * kDegree;
    return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Wraps the column round the globe: -1 becomes 359 and 360 becomes 0. The row is not wrapped and
// must already lie in 0 to 179.
int CellIndex(int row, int column) { return row * 360 + ((column % 360) + 360) % 360; }

// The clamp puts latitude 90, which would give row 180, into the last row, and keeps searches past
// a pole inside the table.
int Row(double latitude) { return std::clamp(static_cast<int>(std::floor(latitude + 90.0)), 0, 179); }

// Left unwrapped on purpose, so that a range across the date line still counts upwards; CellIndex
// does the wrapping.
int Column(double longitude) { return static_cast<int>(std::floor(longitude + 180.0)); }

// The point of the great-circle arc a..b nearest to p (a and b close
// together): the nearest point of the chord, brought back to the sphere.
Vec NearestOnEdge(const Vec& a, const Vec& b, const Vec& p) {
    const Vec ab{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const Vec ap{p[0] - a[0], p[1] - a[1], p[2] - a[2]};
    const double length = Dot(ab, ab);
    // An edge whose two points coincide has no direction, so t is 0 and its first point is the
    // answer.
    const double t = length > 0.0 ? std::clamp(Dot(ap, ab) / length, 0.0, 1.0) : 0.0;
    Vec q{a[0] + ab[0] * t, a[1] + ab[1] * t, a[2] + ab[2] * t};
    const double norm = std::sqrt(Dot(q, q));
    for (double& c : q) c /= norm;
    return q;
}

}  // namespace

CoastLines::CoastLines(const std::vector<Segment>& shore) : m_Cells(360 * 180) {
    std::vector<Segment> land;
    for (const Segment& segment : shore)
        if (ShoreLevel(segment.header) == 1) land.push_back(segment);
    for (const Segment& segment : land)
        for (size_t i = 0; i + 1 < segment.points.size(); ++i) {
            const GeoPoint& a = segment.points[i];
            const GeoPoint& b = segment.points[i + 1];
            // The short way round between the two points.
            double bLon = b.lon;
            while (bLon - a.lon > 180.0) bLon -= 360.0;
            while (bLon - a.lon < -180.0) bLon += 360.0;
            // Cells hold indices into m_Edges, and an edge is filed in each cell of its bounding
            // box. From longitude 179.5 to -179.5, bLon becomes 180.5 and the columns are 359 and
            // 360, the latter stored as 0.
            const int index = static_cast<int>(m_Edges.size());
            m_Edges.push_back({Unit(a.lat, a.lon), Unit(b.lat, bLon)});
            for (int row = Row(std::min(a.lat, b.lat)); row <= Row(std::max(a.lat, b.lat)); ++row)
                for (int column = Column(std::min(a.lon, bLon)); column <= Column(std::max(a.lon, bLon)); ++column)
                    m_Cells[CellIndex(row, column)].push_back(index);
        }
    for (const Ring& chained : ChainSegments(land)) {
        Ring ring = NormaliseRing(chained);
        if (ring.size() < 3) continue;
        Box box{1e9, -1e9, 1e9, -1e9};
        for (const GeoPoint& point : ring) {
            box.west = std::min(box.west, point.lon);
            box.east = std::max(box.east, point.lon);
            box.south = std::min(box.south, point.lat);
            box.north = std::max(box.north, point.lat);
        }
        // Rings and boxes are appended together, so that one index serves both lists.
        m_Rings.push_back(std::move(ring));
        m_RingBoxes.push_back(box);
    }
}

CoastLines::Nearest CoastLines::NearestCoast(double latitude, double longitude, double reachDegrees) const {
    Nearest nearest;
    nearest.degrees = reachDegrees;
    const Vec p = Unit(latitude, longitude);
    const double south = latitude - reachDegrees, north = latitude + reachDegrees;
    const double widest = std::max(std::fabs(south), std::fabs(north));
    const bool allRound = widest >= 89.0;
    // Degrees of longitude shrink towards the poles, so the search widens: at latitude 60 with a
    // reach of 2 it uses latitude 62 and looks 2 / cos(62°), about 4.3 degrees, to either side.
    // Near a pole it takes every column.
    const double across = allRound ? 180.0 : reachDegrees / std::cos(widest * kDegree);
    const int firstColumn = allRound ? 0 : Column(longitude - across);
    // At most 360 columns, so that no cell is visited twice.
    const int lastColumn = allRound ? 359 : std::min(Column(longitude + across), firstColumn + 359);
    // A larger dot product means a smaller angle. Starting at the cosine of the reach rejects
    // anything farther away without a separate test.
    double best = std::cos(reachDegrees * kDegree);  // the largest dot product seen
    Vec closest{};
    for (int row = Row(south); row <= Row(north); ++row)
        for (int column = firstColumn; column <= lastColumn; ++column)
            for (int index : m_Cells[CellIndex(row, column)]) {
                const Edge& edge = m_Edges[static_cast<size_t>(index)];
                const Vec q = NearestOnEdge(edge.a, edge.b, p);
                const double dot = Dot(p, q);
                if (dot > best) {
                    best = dot;
                    closest = q;
                    nearest.found = true;
                }
            }
    if (!nearest.found) return nearest;
    // Rounding can push the product of two unit vectors just above 1, where acos would give NaN.
    nearest.degrees = std::acos(std::clamp(best, -1.0, 1.0)) / kDegree;
    // From the coast point to the place, in the place's north and east.
    const double lat = latitude * kDegree, lon = longitude * kDegree;
    const Vec towards{p[0] - closest[0], p[1] - closest[1], p[2] - closest[2]};
    const Vec eastward{-std::sin(lon), std::cos(lon), 0.0};
    const Vec northward{-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
    const double n = Dot(towards, northward), e = Dot(towards, eastward), length = std::hypot(n, e);
    // For a place exactly on the coast the direction stays 0, 0 although found is true.
    if (length > 0.0) {
        nearest.north = n / length;
        nearest.east = e / length;
    }
    return nearest;
}

bool CoastLines::OnLand(double latitude, double longitude) const {
    for (size_t i = 0; i < m_Rings.size(); ++i) {
        const Box& box = m_RingBoxes[i];
        if (latitude < box.south || latitude > box.north) continue;
        bool within = false;
        // The longitude is also tried a full turn either way: -179 fits a box from 170 to 190 as
        // 181.
        for (double shift : {0.0, 360.0, -360.0})
            within = within || (longitude + shift >= box.west && longitude + shift <= box.east);
        if (within && RingContains(m_Rings[i], {longitude, latitude})) return true;
    }
    return false;
}

}  // namespace content
