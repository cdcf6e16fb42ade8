// Where the grid's lines give way to a caption's letters: one letter cell a
// line height tall, seen from the globe's centre, and lines across it, through
// its corner, along its edge and away from it.
#include "Project/grid/LineGaps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The letter: its top-left corner, one unit along the text and one across
// (towards the letters' feet), far out from the centre.
const Ogre::Vector3 kTop(0.0f, 0.0f, 100.0f);
const Ogre::Vector3 kAlong(1.0f, 0.0f, 0.0f);
const Ogre::Vector3 kAcross(0.0f, -1.0f, 0.0f);

// A point of the letter's cell by its share along (s) and across (r).
Ogre::Vector3 At(float s, float r) { return kTop + kAlong * s + kAcross * r; }

CLineGaps OneLetter() {
    caption_layout::Caption caption;
    caption.cells.push_back({{kTop, kTop + kAlong, kTop + kAlong + kAcross, kTop + kAcross}});
    return CLineGaps({caption});
}

TEST(LineGaps, ALineGivesWayWhereItCrossesALetterAndStaysWholeAlongItsEdge) {
    const CLineGaps gaps = OneLetter();
    struct Case {
        const char* what;
        Ogre::Vector3 from, to;
        size_t pieces;
    };
    const std::vector<Case> cases = {
        {"across the letter's middle", At(0.5f, -2.0f), At(0.5f, 3.0f), 2},
        {"along the text through the letter's middle", At(-2.0f, 0.5f), At(3.0f, 0.5f), 2},
        {"steeply through the letter's top corner", At(-1.0f, 1.1f), At(1.1f, -1.0f), 2},
        {"along the letter's top edge (the named line)", At(-2.0f, 0.05f), At(3.0f, 0.05f), 1},
        {"along the text, clear of the letter", At(-2.0f, 2.0f), At(3.0f, 2.0f), 1},
        {"across the text, clear of the letter", At(3.0f, -2.0f), At(3.0f, 3.0f), 1},
    };
    for (const Case& c : cases) {
        std::vector<LinePiece> pieces;
        gaps.Cut({c.from, c.to}, false, pieces);
        EXPECT_EQ(pieces.size(), c.pieces) << c.what;
        if (c.pieces == 1 && pieces.size() == 1) {
            EXPECT_EQ(pieces[0].points.size(), 2u) << c.what << ": the line as it was";
        }
    }
}

TEST(LineGaps, ThePieceAfterAGapKeepsItsDistanceAlongTheLine) {
    const CLineGaps gaps = OneLetter();
    std::vector<LinePiece> pieces;
    gaps.Cut({At(0.5f, -2.0f), At(0.5f, 3.0f)}, false, pieces);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_FLOAT_EQ(pieces[0].startDistance, 0.0f);
    // The gap reaches a quarter of a line height beyond the letter.
    EXPECT_NEAR(pieces[0].points.back().distance(At(0.5f, -0.25f)), 0.0f, 1e-3f);
    EXPECT_NEAR(pieces[1].points.front().distance(At(0.5f, 1.25f)), 0.0f, 1e-3f);
    EXPECT_NEAR(pieces[1].startDistance, 3.25f, 1e-3f);
}

TEST(LineGaps, WithoutCaptionsAClosedLineComesBackWholeAndClosed) {
    const CLineGaps gaps({});
    std::vector<LinePiece> pieces;
    gaps.Cut({At(0, 5), At(1, 5), At(1, 6)}, true, pieces);
    ASSERT_EQ(pieces.size(), 1u);
    ASSERT_EQ(pieces[0].points.size(), 4u);
    EXPECT_EQ(pieces[0].points.back(), pieces[0].points.front());
}

}  // namespace
