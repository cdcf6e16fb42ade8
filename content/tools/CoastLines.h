// The coastlines of the land as a shore dump gives them (GSHHG through GMT's
// coast module, level 1 shores): how far a place lies from the nearest coast
// and whether it lies on land. The content builders use it to keep what lies
// on the sea off the land.
#pragma once

#include "content/tools/PickShapes.h"

#include <array>
#include <vector>

namespace content {

class CoastLines {
public:
    // The level 1 (land) segments of the dump; the others are left out.
    explicit CoastLines(const std::vector<Segment>& shore);

    struct Nearest {
        double degrees = 0;                  // of arc to the nearest coast, at most the reach asked
        double north = 0, east = 0;          // unit direction from that coast point to the place, on the globe
        bool found = false;                  // a coast within the reach asked
    };
    // The nearest coast within reachDegrees of the place (degrees).
    Nearest NearestCoast(double latitude, double longitude, double reachDegrees) const;

    bool OnLand(double latitude, double longitude) const;

    bool Empty() const { return m_Edges.empty(); }

private:
    struct Edge {
        std::array<double, 3> a, b;  // unit directions
    };
    struct Box {
        double west, east, south, north;
    };
    std::vector<Edge> m_Edges;
    // Edges by one-degree cell (360 x 180, row by latitude from the south).
    std::vector<std::vector<int>> m_Cells;
    std::vector<Ring> m_Rings;
    std::vector<Box> m_RingBoxes;
};

}  // namespace content
