// Where the grid's lines give way to the letters of the captions the grid
// draws: a line that runs across a caption's letters leaves a gap there, a
// little wider than the letters; one that runs along a caption's edge (the
// line the caption names) stays whole.
#pragma once

#include "Project/places/CaptionLayout.h"

#include <OgreVector.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

// A stretch of a line as drawn between the gaps: its points and the distance
// along the whole line at its first point (the dashes' phase).
struct LinePiece {
    std::vector<Ogre::Vector3> points;
    float startDistance = 0.0f;

    bool operator==(const LinePiece& other) const {
        return startDistance == other.startDistance && points == other.points;
    }
};

class CLineGaps {
public:
    // The gaps around the letters of the captions, in the space of the lines.
    explicit CLineGaps(const std::vector<caption_layout::Caption>& captions);

    bool Empty() const { return m_Cells.empty(); }

    // A polyline (closed back to its first point when asked) as the pieces
    // drawn between the gaps, appended to pieces.
    void Cut(const std::vector<Ogre::Vector3>& line, bool closed, std::vector<LinePiece>& pieces) const;

private:
    struct Cell {
        Ogre::Vector3 top, along, across, direction, middle;
        float reach = 0.0f;  // from the cell's middle to a corner of its gap
    };
    template <typename Visit>
    void ForEachCube(const Ogre::Vector3& low, const Ogre::Vector3& high, Visit&& visit) const;

    std::vector<Cell> m_Cells;
    // The cells by the cubes of space their gaps reach into, so that a
    // segment of a line looks only at the letters near it.
    float m_CubeSize = 1.0f;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> m_Cubes;
    // Which cells a segment has looked at already (by the segment's number).
    mutable std::vector<std::uint32_t> m_Seen;
    mutable std::uint32_t m_Segment = 0;
};
