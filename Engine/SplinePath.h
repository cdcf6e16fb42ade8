// A Catmull-Rom path through points, sampled by arc length.
#pragma once

#include <OgreVector.h>

#include <cstdint>
#include <vector>

class CSplinePath {
public:
    struct PathPoint {
        float length;             // cumulative chord length from the first real point
        Ogre::Vector3 position;
    };

    CSplinePath();

    // Appends a point. Pass closeLoop with the final point of a closed path,
    // whose position repeats the first point.
    void AddPoint(const Ogre::Vector3& point, bool closeLoop);

    // The point at a distance along the path. False, with `out` untouched, when
    // the distance is negative, at or past the path's length, or the path has
    // fewer than two points.
    bool GetPoint(float distance, Ogre::Vector3& out);

    // Direction of the path at the point last returned by GetPoint.
    const Ogre::Vector3& GetLastDirection() const { return m_LastDirection; }
    // Records: the leading control point, the real points, the trailing control point.
    const std::vector<PathPoint>& GetPoints() const { return m_Points; }
    // Length of the path: the cumulative length of its last real point (0 when empty).
    float GetLength() const { return m_Points.empty() ? 0.0f : m_Points.back().length; }

private:
    Ogre::Vector3 CatmullRom(float t) const;
    void BuildArcLengthTable();

    std::uint32_t m_SamplesPerSegment;
    Ogre::Vector3 m_ControlPoints[4];
    float m_SegmentLength;
    std::vector<float> m_ArcLengths;
    Ogre::Vector3 m_EvaluationDirection;
    std::vector<PathPoint> m_Points;
    Ogre::Vector3 m_LastDirection;
};
