#include "Engine/SplinePath.h"

CSplinePath::CSplinePath()
    : m_SamplesPerSegment(10),
      m_ControlPoints{Ogre::Vector3::ZERO, Ogre::Vector3::ZERO, Ogre::Vector3::ZERO, Ogre::Vector3::ZERO},
      m_SegmentLength(0.0f),
      m_EvaluationDirection(Ogre::Vector3::ZERO),
      m_LastDirection(Ogre::Vector3::ZERO) {}

void CSplinePath::AddPoint(const Ogre::Vector3& point, bool closeLoop) {
    if (m_Points.empty())
        m_Points.push_back({0.0f, point});  // leading control record
    else
        m_Points.pop_back();  // the old trailing control record

    const PathPoint& last = m_Points.back();
    const PathPoint record{last.length + (point - last.position).length(), point};
    m_Points.push_back(record);
    m_Points.push_back(record);  // trailing control record

    if (closeLoop) {
        // Records: [lead, p1 .. pn, trail]. The curve continues through the seam.
        const std::size_t n = m_Points.size() - 2;
        m_Points.front().position = m_Points[n - 1].position;
        m_Points.back().position = m_Points[n >= 2 ? 2 : 1].position;
    }
}

Ogre::Vector3 CSplinePath::CatmullRom(float t) const {
    const float t2 = t * t;
    const float t3 = t2 * t;
    return 0.5f * ((2.0f * t2 - t3 - t) * m_ControlPoints[0] + (3.0f * t3 - 5.0f * t2 + 2.0f) * m_ControlPoints[1] +
                   (4.0f * t2 - 3.0f * t3 + t) * m_ControlPoints[2] + (t3 - t2) * m_ControlPoints[3]);
}

void CSplinePath::BuildArcLengthTable() {
    // Coarse length of the segment in steps of 0.05, the first one 0.1.
    float length = 0.0f;
    Ogre::Vector3 previous = m_ControlPoints[1];
    for (float t = 0.1f; t < 1.000001f; t += 0.05f) {
        const Ogre::Vector3 point = CatmullRom(t);
        length += (point - previous).length();
        previous = point;
    }
    m_SegmentLength = length;

    // Normalised arc length at t = i / samples; the last entry is exactly 1.
    m_ArcLengths.resize(m_SamplesPerSegment + 1);
    float accumulated = 0.0f;
    previous = m_ControlPoints[1];
    for (std::uint32_t i = 0; i <= m_SamplesPerSegment; ++i) {
        const Ogre::Vector3 point = CatmullRom(static_cast<float>(i) / static_cast<float>(m_SamplesPerSegment));
        accumulated += (point - previous).length();
        previous = point;
        m_ArcLengths[i] = accumulated / m_SegmentLength;
    }
    m_ArcLengths[m_SamplesPerSegment] = 1.0f;
}

bool CSplinePath::GetPoint(float distance, Ogre::Vector3& out) {
    // Records: [lead, p1 .. pn, trail]; segment k runs from record k - 1 to record k.
    if (m_Points.size() < 4) return false;
    const std::size_t n = m_Points.size() - 2;
    std::size_t k = 2;
    while (k <= n && !(m_Points[k - 1].length <= distance && distance < m_Points[k].length)) ++k;
    if (k > n) return false;

    for (int i = 0; i < 4; ++i) m_ControlPoints[i] = m_Points[k - 2 + i].position;
    const float s = (distance - m_Points[k - 1].length) / (m_Points[k].length - m_Points[k - 1].length);

    Ogre::Vector3 result = m_ControlPoints[2];
    if (m_SamplesPerSegment > 0) {
        BuildArcLengthTable();
        for (std::uint32_t i = 1; i <= m_SamplesPerSegment; ++i) {
            if (s > m_ArcLengths[i]) continue;
            const float span = m_ArcLengths[i] - m_ArcLengths[i - 1];
            // A sample that does not advance along the curve has no span to interpolate in.
            const float within = span > 0.0f ? (s - m_ArcLengths[i - 1]) / span : 0.0f;
            const float t = (within + static_cast<float>(i - 1)) / static_cast<float>(m_SamplesPerSegment);
            result = CatmullRom(t);
            m_EvaluationDirection = result - CatmullRom(t - 0.01f);
            if (m_EvaluationDirection.length() > 0.0f) m_EvaluationDirection.normalise();
            break;
        }
    }
    out = result;
    m_LastDirection = m_EvaluationDirection;
    return true;
}
