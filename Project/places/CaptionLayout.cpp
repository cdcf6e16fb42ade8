#include "Project/places/CaptionLayout.h"

#include <OgreSceneNode.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace caption_layout {
namespace {

// Neighbouring cells of a straight text touch, and kerning pulls some pairs a
// little into each other: only an overlap deeper than this share of a cell's
// size on each side counts within one caption.
constexpr float kOwnInset = 0.15f;
// tan 15 degrees: a caption this close to north and south reads upwards.
constexpr float kVerticalShare = 0.268f;
// On the screen (y up) the way that reads forwards best: right, turned 15
// degrees up, so that what runs within 15 degrees of up and down reads up.
const Ogre::Vector2 kForwardOnScreen(0.966f, 0.259f);
// sin 10 degrees: how far past the boundary a caption reads before it turns.
constexpr float kTurnMargin = 0.174f;
// cos 10 degrees: the most a letter turns from the one before it. On a bend
// the letters open apart on its outer side by about a line height times
// their turn, so that a sharper bend breaks the name there ("Nige r").
constexpr float kMostLetterTurnCosine = 0.98481f;

using Point2 = std::array<float, 2>;
using Quad2 = std::array<Point2, 4>;

Ogre::Vector3 Middle(const Cell& cell) {
    return (cell.corners[0] + cell.corners[1] + cell.corners[2] + cell.corners[3]) * 0.25f;
}

// The cell's corners in a plane through the origin with the axes e1, e2,
// shrunk towards their middle.
Quad2 Flatten(const Cell& cell, const Ogre::Vector3& e1, const Ogre::Vector3& e2, float inset) {
    const Ogre::Vector3 middle = Middle(cell);
    Quad2 quad;
    for (int i = 0; i < 4; ++i) {
        const Ogre::Vector3 p = middle + (cell.corners[i] - middle) * (1.0f - 2.0f * inset);
        quad[i] = {p.dotProduct(e1), p.dotProduct(e2)};
    }
    return quad;
}

// Separating axes of two convex quads: they overlap when no edge normal of
// either separates their projections.
bool Separated(const Quad2& a, const Quad2& b, const Quad2& edges) {
    for (int i = 0; i < 4; ++i) {
        const Point2& p = edges[i];
        const Point2& q = edges[(i + 1) % 4];
        const float nx = -(q[1] - p[1]), ny = q[0] - p[0];
        if (nx == 0.0f && ny == 0.0f) continue;
        float aMin = 1e30f, aMax = -1e30f, bMin = 1e30f, bMax = -1e30f;
        for (int j = 0; j < 4; ++j) {
            const float pa = a[j][0] * nx + a[j][1] * ny, pb = b[j][0] * nx + b[j][1] * ny;
            aMin = std::min(aMin, pa);
            aMax = std::max(aMax, pa);
            bMin = std::min(bMin, pb);
            bMax = std::max(bMax, pb);
        }
        if (aMax <= bMin || bMax <= aMin) return true;
    }
    return false;
}

// Points evenly along the path, `count` of them including both ends.
std::vector<Ogre::Vector3> Samples(CSplinePath path, int count) {
    std::vector<Ogre::Vector3> points;
    const float length = path.GetLength();
    const auto& records = path.GetPoints();
    if (records.size() < 4 || !(length > 0.0f)) return points;
    points.reserve(count);
    for (int i = 0; i < count; ++i) {
        Ogre::Vector3 point;
        if (i + 1 == count) point = records[records.size() - 2].position;
        else if (!path.GetPoint(length * static_cast<float>(i) / static_cast<float>(count - 1), point))
            continue;
        points.push_back(point);
    }
    return points;
}

CSplinePath PathThrough(const std::vector<Ogre::Vector3>& points) {
    CSplinePath path;
    for (const Ogre::Vector3& point : points) path.AddPoint(point, false);
    return path;
}

// Samples a path is smoothed on: about four to a window, within limits.
int SampleCount(float length, float window) {
    if (!(window > 0.0f)) return 64;
    return std::clamp(static_cast<int>(std::ceil(length / window * 4.0f)) + 1, 16, 400);
}

}  // namespace

Caption MakeCaption(const std::vector<Cell>& cells, const Ogre::Matrix4& transform) {
    Caption caption;
    caption.cells.reserve(cells.size());
    Ogre::Vector3 sum = Ogre::Vector3::ZERO;
    for (const Cell& cell : cells) {
        Cell moved;
        for (int i = 0; i < 4; ++i) {
            moved.corners[i] = transform * cell.corners[i];
            sum += moved.corners[i];
        }
        caption.cells.push_back(moved);
    }
    if (caption.cells.empty()) return caption;
    caption.centre = sum / static_cast<float>(4 * caption.cells.size());
    for (const Cell& cell : caption.cells)
        for (const Ogre::Vector3& corner : cell.corners)
            caption.radius = std::max(caption.radius, corner.distance(caption.centre));
    return caption;
}

bool CellsOverlap(const Cell& a, const Cell& b, float inset) {
    // The plane both are seen in: the one across the direction from the
    // globe's centre to the first cell, with the first cell's direction along it.
    Ogre::Vector3 normal = Middle(a);
    if (normal.isZeroLength()) normal = (a.corners[1] - a.corners[0]).crossProduct(a.corners[3] - a.corners[0]);
    if (normal.isZeroLength()) return false;
    normal.normalise();
    Ogre::Vector3 e1 = (a.corners[1] - a.corners[0]);
    e1 -= normal * e1.dotProduct(normal);
    if (e1.isZeroLength()) e1 = normal.perpendicular();
    e1.normalise();
    const Ogre::Vector3 e2 = normal.crossProduct(e1);
    const Quad2 qa = Flatten(a, e1, e2, inset), qb = Flatten(b, e1, e2, inset);
    return !Separated(qa, qb, qa) && !Separated(qa, qb, qb);
}

bool CaptionsOverlap(const Caption& a, const Caption& b) {
    if (a.cells.empty() || b.cells.empty()) return false;
    if (a.centre.distance(b.centre) >= a.radius + b.radius) return false;
    for (const Cell& p : a.cells)
        for (const Cell& q : b.cells)
            if (CellsOverlap(p, q)) return true;
    return false;
}

bool ReadsForward(const Ogre::Vector3& direction, const Ogre::Vector3& point) {
    const Ogre::Vector3 up = point.normalisedCopy();
    Ogre::Vector3 east = Ogre::Vector3::UNIT_Z.crossProduct(up);
    // At a pole every way is south: any way reads.
    if (east.length() < 1e-4f) return true;
    east.normalise();
    const Ogre::Vector3 north = up.crossProduct(east);
    const float e = direction.dotProduct(east), n = direction.dotProduct(north);
    if (std::fabs(e) <= kVerticalShare * std::fabs(n)) return n > 0.0f;
    return e > 0.0f;
}

bool ReadsInOrder(const std::vector<Cell>& cells) {
    if (cells.size() < 2) return true;
    if (!LettersInOrder(cells)) return false;
    const Ogre::Vector3 direction = cells.back().corners[1] - cells.front().corners[0];
    return ReadsForward(direction, Middle(cells[cells.size() / 2]));
}

bool LettersInOrder(const std::vector<Cell>& cells) {
    if (cells.size() < 2) return true;
    for (size_t i = 0; i + 1 < cells.size(); ++i) {
        const Ogre::Vector3 along = cells[i].corners[1] - cells[i].corners[0];
        const Ogre::Vector3 next = cells[i + 1].corners[1] - cells[i + 1].corners[0];
        if (!((cells[i + 1].corners[0] - cells[i].corners[0]).dotProduct(along) > 0.0f)) return false;
        const float lengths = along.length() * next.length();
        if (!(lengths > 0.0f) || !(along.dotProduct(next) >= kMostLetterTurnCosine * lengths)) return false;
    }
    for (size_t i = 0; i < cells.size(); ++i)
        for (size_t j = i + 1; j < cells.size(); ++j)
            if (CellsOverlap(cells[i], cells[j], kOwnInset)) return false;
    return true;
}

void TurnAround(CStaticText3D::TextEntry& entry) {
    entry.path = ReversedPath(entry.path);
    const float start = entry.start;
    entry.start = 1.0f - entry.end;
    entry.end = 1.0f - start;
    // Across the path the letters hang one line height from their offset
    // towards their bottom, which now lies on the other side.
    entry.offset = Ogre::Vector3(-entry.offset.x, -entry.offset.y - CStaticText3D::kTextUnitsPerLine, entry.offset.z);
}

bool ReadsBackwardsInView(const std::vector<Cell>& cells, const Ogre::Matrix4& transform, const Ogre::Matrix4& view) {
    if (cells.empty()) return false;
    const Cell& first = cells.front();
    const Cell& last = cells.back();
    const Ogre::Vector3 from = view * (transform * ((first.corners[0] + first.corners[3]) * 0.5f));
    const Ogre::Vector3 to = view * (transform * ((last.corners[1] + last.corners[2]) * 0.5f));
    // The eye looks down its -z.
    if (!(from.z < 0.0f && to.z < 0.0f)) return false;
    Ogre::Vector2 way(to.x / -to.z - from.x / -from.z, to.y / -to.z - from.y / -from.z);
    if (way.isZeroLength()) return false;
    way.normalise();
    return way.dotProduct(kForwardOnScreen) < -kTurnMargin;
}

bool TurnUprightInView(CStaticText3D& text, const TextHandle& handle, bool& turned, const Ogre::Matrix4& view) {
    if (!text.FindBatch(handle)) return false;
    CStaticText3D::TextEntry& entry = text.FindEntry(handle);
    const Ogre::SceneNode* node = text.GetParentNode();
    if (!ReadsBackwardsInView(entry.cells, node ? node->_getFullTransform() : Ogre::Matrix4::IDENTITY, view))
        return false;
    TurnAround(entry);
    turned = !turned;
    return true;
}

CSplinePath ReversedPath(const CSplinePath& path) {
    const auto& records = path.GetPoints();
    if (records.size() < 4) return path;
    std::vector<Ogre::Vector3> points;
    for (size_t i = records.size() - 2; i >= 1; --i) points.push_back(records[i].position);
    return PathThrough(points);
}

CSplinePath ReadingPath(const CSplinePath& path) {
    const auto& records = path.GetPoints();
    if (records.size() < 4) return path;
    const Ogre::Vector3 first = records[1].position, last = records[records.size() - 2].position;
    return ReadsForward(last - first, (first + last) * 0.5f) ? path : ReversedPath(path);
}

CSplinePath SmoothedPath(const CSplinePath& path, float window) {
    const float length = path.GetLength();
    std::vector<Ogre::Vector3> points = Samples(path, SampleCount(length, window));
    if (points.size() < 3 || !(window > 0.0f)) return path;
    const float spacing = length / static_cast<float>(points.size() - 1);
    // A quarter-half-quarter blend repeated spreads each point over about
    // the window; beyond the ends the path runs on straight, so that its
    // ends keep their places and straighten as its middle does.
    const float reach = window / spacing;
    const int rounds = std::clamp(static_cast<int>(2.0f * reach * reach), 1, 2000);
    std::vector<float> radii(points.size());
    for (size_t i = 0; i < points.size(); ++i) radii[i] = points[i].length();
    const size_t n = points.size();
    std::vector<Ogre::Vector3> next(n);
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < n; ++i) {
            const Ogre::Vector3 before = i > 0 ? points[i - 1] : points[0] * 2.0f - points[1];
            const Ogre::Vector3 after = i + 1 < n ? points[i + 1] : points[n - 1] * 2.0f - points[n - 2];
            next[i] = (before + points[i] * 2.0f + after) * 0.25f;
        }
        points.swap(next);
    }
    // Back onto the globe at the distances the path had.
    for (size_t i = 0; i < n; ++i)
        if (!points[i].isZeroLength()) points[i] = points[i].normalisedCopy() * radii[i];
    return PathThrough(points);
}

bool FitToPath(CStaticText3D& text, CStaticText3D::TextEntry& entry,
               const std::function<void(CStaticText3D::TextEntry&)>& fitRange) {
    std::vector<CStaticText3D::TextVertex> scratch;
    // The text along the path, or along it from its far end.
    const auto layOut = [&](const CSplinePath& path) {
        for (const CSplinePath& way : {ReadingPath(path), ReversedPath(ReadingPath(path))}) {
            entry.path = way;
            if (fitRange) fitRange(entry);
            text.LayoutTexts({&entry}, {}, scratch);
            if (!ReadsInOrder(entry.cells)) continue;
            // A view upside down shows it turned around.
            CStaticText3D::TextEntry turned = entry;
            TurnAround(turned);
            text.LayoutTexts({&turned}, {}, scratch);
            if (LettersInOrder(turned.cells)) return true;
        }
        return false;
    };
    const CSplinePath original = entry.path;
    if (layOut(original)) return true;
    if (entry.cells.empty()) return false;
    // One line height of the text as laid out.
    const Cell& cell = entry.cells.front();
    const float lineHeight = (cell.corners[3] - cell.corners[0]).length();
    if (!(lineHeight > 0.0f)) return false;
    for (const float lines : {1.0f, 2.0f, 4.0f, 8.0f, 16.0f})
        if (layOut(SmoothedPath(original, lines * lineHeight))) return true;
    return false;
}

void ScreenCaptions::Reset(const Ogre::Matrix4& viewProjection, const Ogre::Vector3& eye, float width,
                           float height, bool overGlobe) {
    m_ViewProjection = viewProjection;
    m_bOverGlobe = overGlobe;
    m_Eye = eye;
    m_fWidth = width;
    m_fHeight = height;
    m_Captions.clear();
    m_Cells.clear();
}

void ScreenCaptions::Add(const std::vector<Cell>& cells, const Ogre::Matrix4& transform) {
    if (cells.empty()) return;
    const Caption caption = MakeCaption(cells, transform);
    // Beyond the horizon the globe hides it: seen from the eye, its middle
    // lies on the far side of the plane through the globe's centre across
    // the way to it.
    if (m_bOverGlobe && !(caption.centre.dotProduct(m_Eye - caption.centre) > 0.0f)) return;
    Span span{Ogre::Vector4(1e30f, 1e30f, -1e30f, -1e30f), m_Cells.size(), 0};
    for (const Cell& cell : caption.cells) {
        Ogre::Vector4 box(1e30f, 1e30f, -1e30f, -1e30f);
        for (const Ogre::Vector3& corner : cell.corners) {
            const Ogre::Vector4 clip = m_ViewProjection * Ogre::Vector4(corner.x, corner.y, corner.z, 1.0f);
            if (!(clip.w > 0.0f)) {
                m_Cells.resize(span.first);
                return;
            }
            const float x = m_fWidth * (clip.x / clip.w * 0.5f + 0.5f);
            const float y = m_fHeight * (0.5f - clip.y / clip.w * 0.5f);
            box = Ogre::Vector4(std::min(box.x, x), std::min(box.y, y), std::max(box.z, x), std::max(box.w, y));
        }
        m_Cells.push_back(box);
        span.box = Ogre::Vector4(std::min(span.box.x, box.x), std::min(span.box.y, box.y),
                                 std::max(span.box.z, box.z), std::max(span.box.w, box.w));
    }
    span.count = m_Cells.size() - span.first;
    m_Captions.push_back(span);
}

bool ScreenCaptions::Covers(const float rect[4]) const {
    const auto over = [rect](const Ogre::Vector4& box) {
        return box.z > rect[0] && rect[0] + rect[2] > box.x && box.w > rect[1] && rect[1] + rect[3] > box.y;
    };
    for (const Span& span : m_Captions) {
        if (!over(span.box)) continue;
        for (size_t i = 0; i < span.count; ++i)
            if (over(m_Cells[span.first + i])) return true;
    }
    return false;
}

}  // namespace caption_layout
