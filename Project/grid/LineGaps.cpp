#include "Project/grid/LineGaps.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A line that runs along a caption's band gives way to a letter only when it
// runs through the band away from its edges by more than this share of the
// line height: a line along the band's edge is the line the caption names. A
// line across the band gives way wherever it meets a letter.
constexpr float kGapInset = 0.15f;
// Lines within this angle of the band's direction run along it (cos 30°).
constexpr float kAlongCosine = 0.866f;
// The gap reaches this share of the line height beyond the letter on every
// side.
constexpr float kGapMargin = 0.25f;

// Narrows [from, to] to where lo <= f0 + t * df <= hi.
void ClipLinear(float f0, float df, float lo, float hi, float& from, float& to) {
    if (std::fabs(df) < 1e-12f) {
        if (f0 < lo || f0 > hi) to = from - 1.0f;
        return;
    }
    float t0 = (lo - f0) / df, t1 = (hi - f0) / df;
    if (t0 > t1) std::swap(t0, t1);
    from = std::max(from, t0);
    to = std::min(to, t1);
}

}  // namespace

CLineGaps::CLineGaps(const std::vector<caption_layout::Caption>& captions) {
    float farthest = 0.0f, widest = 0.0f;
    for (const caption_layout::Caption& caption : captions)
        for (const caption_layout::Cell& letter : caption.cells) {
            Cell cell;
            cell.top = letter.corners[0];
            cell.along = letter.corners[1] - letter.corners[0];
            cell.across = letter.corners[3] - letter.corners[0];
            const float lineHeight = cell.across.length();
            if (!(lineHeight > 0.0f) || cell.along.isZeroLength()) continue;
            cell.middle = cell.top + (cell.along + cell.across) * 0.5f;
            if (cell.middle.isZeroLength()) continue;
            cell.direction = cell.middle.normalisedCopy();
            const float margin = 2.0f * kGapMargin * lineHeight;
            cell.reach = 0.5f * std::hypot(cell.along.length() + margin, lineHeight + margin);
            farthest = std::max(farthest, cell.middle.length());
            widest = std::max(widest, cell.reach);
            m_Cells.push_back(cell);
        }
    if (m_Cells.empty()) return;
    // Cubes of a twentieth of the globe's radius, or larger than any gap.
    m_CubeSize = std::max(farthest / 20.0f, 2.0f * widest);
    for (std::uint32_t i = 0; i < m_Cells.size(); ++i) {
        const Ogre::Vector3 reach(m_Cells[i].reach);
        ForEachCube(m_Cells[i].middle - reach, m_Cells[i].middle + reach,
                    [&](std::uint64_t cube) { m_Cubes[cube].push_back(i); });
    }
    m_Seen.assign(m_Cells.size(), 0);
}

template <typename Visit>
void CLineGaps::ForEachCube(const Ogre::Vector3& low, const Ogre::Vector3& high, Visit&& visit) const {
    const auto index = [this](float value) { return static_cast<std::int64_t>(std::floor(value / m_CubeSize)); };
    // 21 bits a coordinate: a million cubes each way from the middle.
    const auto key = [](std::int64_t x, std::int64_t y, std::int64_t z) {
        constexpr std::int64_t kOffset = 1 << 20, kMask = (1 << 21) - 1;
        return static_cast<std::uint64_t>((x + kOffset) & kMask) | static_cast<std::uint64_t>((y + kOffset) & kMask) << 21 |
               static_cast<std::uint64_t>((z + kOffset) & kMask) << 42;
    };
    for (std::int64_t x = index(low.x); x <= index(high.x); ++x)
        for (std::int64_t y = index(low.y); y <= index(high.y); ++y)
            for (std::int64_t z = index(low.z); z <= index(high.z); ++z) visit(key(x, y, z));
}

void CLineGaps::Cut(const std::vector<Ogre::Vector3>& line, bool closed, std::vector<LinePiece>& pieces) const {
    if (line.empty()) return;
    const std::size_t first = pieces.size();
    const std::size_t count = line.size() + (closed ? 1 : 0);
    const auto point = [&](std::size_t i) -> const Ogre::Vector3& { return line[i < line.size() ? i : 0]; };
    pieces.push_back({{point(0)}, 0.0f});
    float distance = 0.0f;
    std::vector<std::pair<float, float>> cuts;
    std::vector<std::uint32_t> near;
    for (std::size_t i = 1; i < count; ++i) {
        const Ogre::Vector3& a = point(i - 1);
        const Ogre::Vector3& b = point(i);
        const Ogre::Vector3 ab = b - a;
        const float length = ab.length();
        // The cells near the segment, each once however many cubes hold it.
        near.clear();
        if (!m_Cells.empty()) {
            if (++m_Segment == 0) {
                std::fill(m_Seen.begin(), m_Seen.end(), 0);
                m_Segment = 1;
            }
            Ogre::Vector3 low = a, high = a;
            low.makeFloor(b);
            high.makeCeil(b);
            const Ogre::Vector3 cubes = (high - low) / m_CubeSize + 1.0f;
            if (cubes.x * cubes.y * cubes.z > static_cast<float>(m_Cells.size())) {
                // A segment across many cubes: every cell is as quickly looked at.
                for (std::uint32_t cell = 0; cell < m_Cells.size(); ++cell) near.push_back(cell);
            } else {
                ForEachCube(low, high, [&](std::uint64_t cube) {
                    const auto found = m_Cubes.find(cube);
                    if (found == m_Cubes.end()) return;
                    for (std::uint32_t cell : found->second)
                        if (m_Seen[cell] != m_Segment) {
                            m_Seen[cell] = m_Segment;
                            near.push_back(cell);
                        }
                });
            }
        }
        // Where the segment runs through a letter, with the gap around it.
        cuts.clear();
        const Ogre::Vector3 middle = (a + b) * 0.5f;
        const Ogre::Vector3 side = middle.isZeroLength() ? Ogre::Vector3::ZERO : middle.normalisedCopy();
        for (std::uint32_t index : near) {
            const Cell& cell = m_Cells[index];
            // The letters on the globe's other side are not this segment's.
            if (!(side.dotProduct(cell.direction) > 0.5f)) continue;
            const float t =
                length > 0.0f ? std::clamp((cell.middle - a).dotProduct(ab) / (length * length), 0.0f, 1.0f) : 0.0f;
            if ((a + ab * t).distance(cell.middle) > cell.reach) continue;
            const float along2 = cell.along.squaredLength(), across2 = cell.across.squaredLength();
            const float s0 = (a - cell.top).dotProduct(cell.along) / along2, ds = ab.dotProduct(cell.along) / along2;
            const float r0 = (a - cell.top).dotProduct(cell.across) / across2, dr = ab.dotProduct(cell.across) / across2;
            const bool along = std::fabs(ab.dotProduct(cell.along)) > kAlongCosine * length * std::sqrt(along2);
            const float inset = along ? kGapInset : 0.0f;
            float from = 0.0f, to = 1.0f;
            ClipLinear(s0, ds, 0.0f, 1.0f, from, to);
            ClipLinear(r0, dr, inset, 1.0f - inset, from, to);
            if (from > to) continue;
            const float gs = kGapMargin * std::sqrt(across2 / along2), gr = kGapMargin;
            from = 0.0f, to = 1.0f;
            ClipLinear(s0, ds, -gs, 1.0f + gs, from, to);
            ClipLinear(r0, dr, -gr, 1.0f + gr, from, to);
            if (from <= to) cuts.emplace_back(from, to);
        }
        std::sort(cuts.begin(), cuts.end());
        float at = 0.0f;  // how far along the segment the line is drawn
        for (const auto& [from, to] : cuts) {
            if (to <= at) continue;
            if (from > at) pieces.back().points.push_back(a + ab * from);
            // A new piece after the gap.
            pieces.push_back({{a + ab * std::min(to, 1.0f)}, distance + length * std::min(to, 1.0f)});
            at = to;
        }
        if (at < 1.0f) pieces.back().points.push_back(b);
        distance += length;
    }
    pieces.erase(std::remove_if(pieces.begin() + static_cast<std::ptrdiff_t>(first), pieces.end(),
                                [](const LinePiece& piece) { return piece.points.size() < 2; }),
                 pieces.end());
}
