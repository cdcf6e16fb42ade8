// The major rivers of the sample content: a committed table of rivers with
// their names and a rough course, matched against the GSHHG river lines that
// GMT dumps, written as one scene file of caption rows ("Dummy_<name>01_<i>",
// points on the river lines themselves) and the objects-database rows that
// name them, so that the names are written along the rivers.
#pragma once

#include "Engine/Scene/Scene.pb.h"
#include "content/tools/PickShapes.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace content {

struct RiverSpec {
    std::string name;                   // one word: the scene's rows and the database's "Rivers_" + name
    std::array<std::string, 4> labels;  // en, de, fr, ru
    // A rough course in degrees (latitude, longitude) from upstream to the
    // mouth; it only chooses which of the river lines carry the caption.
    std::vector<std::pair<float, float>> course;
    // The share of the course the caption row spans.
    float from = 0.2f;
    float to = 0.8f;
};

// The committed table of rivers.
const std::vector<RiverSpec>& MajorRivers();

// A caption row follows its river line at most this far from the course, in degrees.
constexpr double kMaxRowDistance = 1.0;
constexpr int kRiverCaptionPoints = 9;

// The caption row of a river: kRiverCaptionPoints points evenly along the
// share of its course, each moved onto the nearest point of the river lines
// (of the double-lined and permanent major rivers, levels 0 and 1 of the dump,
// where one lies within reach; else of any line), in reading order (west to east, or north to south where the row runs more
// north and south), as (latitude, longitude). Throws std::runtime_error
// naming the river when a point has no river line within kMaxRowDistance.
std::vector<std::pair<double, double>> RiverCaptionRow(const RiverSpec& river, const std::vector<Segment>& lines);

// The scene: per river its caption row of dummy points a little above the ground.
ScenePack::Scene BuildRiversScene(const std::vector<RiverSpec>& rivers,
                                  const std::vector<std::vector<std::pair<double, double>>>& rows);

// The database rows: the type RIVER's objects with their names in four
// languages, the group of paths "Rivers" of the scene "rivers" and the
// paths' links to their objects.
std::string RiversSql(const std::vector<RiverSpec>& rivers,
                      const std::vector<std::vector<std::pair<double, double>>>& rows);

}  // namespace content
