// Whether the captions that lie on the globe can be read: the glyph cells of
// a laid-out text (Project/places/StaticText3D.h) checked against each other
// and against another caption's, and the paths that texts follow turned and
// smoothed until their letters read in order.
//
// A caption reads in order when no two of its glyph cells overlap, each cell
// stands ahead of the one before it and turns no more than a few degrees from
// it (so that its letters neither open apart nor crowd on a bend), and the
// whole runs left to right as seen from outside the globe with north up; a
// caption that runs nearly north and south reads upwards, as the prime
// meridian's name does.
#pragma once

#include "Engine/SplinePath.h"
#include "Project/places/StaticText3D.h"

#include <OgreMatrix4.h>
#include <OgreVector.h>

#include <functional>
#include <vector>

namespace caption_layout {

using Cell = CStaticText3D::TextEntry::GlyphCell;

// A caption's cells with its box around them: what two captions are compared by.
struct Caption {
    std::vector<Cell> cells;
    Ogre::Vector3 centre = Ogre::Vector3::ZERO;
    float radius = 0.0f;
};

// The cells of a laid-out entry moved by a transform (the text's parent
// node's, for world space).
Caption MakeCaption(const std::vector<Cell>& cells, const Ogre::Matrix4& transform = Ogre::Matrix4::IDENTITY);

// Whether two cells overlap, each first shrunk towards its middle by the
// share `inset` of its size on every side; cells that only touch do not.
bool CellsOverlap(const Cell& a, const Cell& b, float inset = 0.0f);

// Whether a cell of one caption overlaps a cell of the other.
bool CaptionsOverlap(const Caption& a, const Caption& b);

// Whether a direction at a point of the globe reads forwards: left to right
// with north up, or upwards where it runs within 15 degrees of north and south.
bool ReadsForward(const Ogre::Vector3& direction, const Ogre::Vector3& point);

// Whether the letters of a caption read in order (see above). A caption of
// one letter or none always does.
bool ReadsInOrder(const std::vector<Cell>& cells);
// The same without the way it runs: each letter ahead of the one before it,
// turned no more than a few degrees from it, and none on another.
bool LettersInOrder(const std::vector<Cell>& cells);

// The same text on the same stretch and band of its path, read from the
// path's far end: the path reversed, its range and its offset mirrored.
// Turning twice gives the entry back.
void TurnAround(CStaticText3D::TextEntry& entry);
// Whether the view (the camera's view matrix) shows a laid-out caption,
// moved by transform, reading backwards: right to left, or downwards where
// it runs within 15 degrees of the screen's up and down, by more than a
// margin that keeps a caption from turning back and forth on the boundary.
// False when an end of it lies behind the eye.
bool ReadsBackwardsInView(const std::vector<Cell>& cells, const Ogre::Matrix4& transform, const Ogre::Matrix4& view);
// Turns the text's caption around when the view shows it reading
// backwards; flips turned with it. Whether it turned. The text's geometry is
// the caller's to refresh.
bool TurnUprightInView(CStaticText3D& text, const TextHandle& handle, bool& turned, const Ogre::Matrix4& view);

// The path from its far end.
CSplinePath ReversedPath(const CSplinePath& path);
// The path from its far end when a text along the whole of it would read
// backwards; the path itself otherwise.
CSplinePath ReadingPath(const CSplinePath& path);

// The path resampled evenly and blended until each point is spread over
// about `window` of the path, laid back on the globe at the distances the
// path had: bends tighter than the window round off, and the path runs
// straight into its ends, which stay where they were.
CSplinePath SmoothedPath(const CSplinePath& path, float window);

// Lays a text out along its path so that it reads in order: along the path
// or from its far end, then along the path smoothed over windows of one to
// sixteen line heights, until its letters read in order, and in order too
// once turned around (a view that shows it upside down turns it). `fitRange` sets the
// entry's start, end and letter size for the path it is given (a smoothed
// path is shorter). False when no window makes the text readable; the entry
// then holds the last path tried.
bool FitToPath(CStaticText3D& text, CStaticText3D::TextEntry& entry,
               const std::function<void(CStaticText3D::TextEntry&)>& fitRange);

// The glyph cells of texts drawn on the globe as the screen shows them: each
// caption's box and its cells' boxes, (left, top, right, bottom) in pixels.
// What the place names, which are laid out on the screen, give way to.
class ScreenCaptions {
public:
    // Drops every caption; the next ones are seen with the camera's view and
    // projection on a viewport of the given size. Over the globe a caption
    // beyond its horizon is hidden by it; the sky's captions, seen from
    // within their sphere, have no globe before them.
    void Reset(const Ogre::Matrix4& viewProjection, const Ogre::Vector3& eye, float width, float height,
               bool overGlobe = true);
    // Adds the cells of a laid-out entry, moved by its parent node's
    // transform; a caption on the globe's far side (over the globe) or
    // behind the eye is not seen and not added.
    void Add(const std::vector<Cell>& cells, const Ogre::Matrix4& transform);
    // Whether a cell lies over the rectangle (x, y, width, height in pixels);
    // rectangles that only touch do not overlap.
    bool Covers(const float rect[4]) const;
    size_t Count() const { return m_Captions.size(); }

private:
    struct Span {
        Ogre::Vector4 box;
        size_t first = 0, count = 0;
    };
    Ogre::Matrix4 m_ViewProjection = Ogre::Matrix4::IDENTITY;
    Ogre::Vector3 m_Eye = Ogre::Vector3::ZERO;
    float m_fWidth = 0.0f, m_fHeight = 0.0f;
    bool m_bOverGlobe = true;
    std::vector<Span> m_Captions;
    std::vector<Ogre::Vector4> m_Cells;
};

}  // namespace caption_layout
