// All planes of one model: the flight and contrail settings they share, read
// from the tuning tree.
#pragma once

#include "Engine/TuningControl.h"

#include <cstdint>
#include <string>

class CPlaneGroup : public CTuningControlListener {
public:
    explicit CPlaneGroup(const std::string& name);
    ~CPlaneGroup() override = default;

    // Attaches the tuning control and links the group's keys: the shared
    // "Airplane." keys and the group's own "Airplane.<name>." keys.
    void LinkParameters(TuningControl* tuning);

    std::string m_Name;
    float m_MinFlightTime = 30.0f;
    float m_MaxFlightTime = 300.0f;
    float m_TimeBeforeHide = 10.0f;
    std::int32_t m_MaxActivePlanes = 30;
    float m_PlaneScale = 1.3f;
    // Distance from the globe's centre, scene units.
    float m_RadiusLow = 0.0f;
    float m_RadiusHigh = 0.0f;
    // Degrees per second about the globe's centre.
    float m_SpeedLow = 0.0f;
    float m_SpeedHigh = 0.0f;
    // Turn rate, degrees per second.
    float m_AngleSpeed = 0.0f;
    // Bank of a full-circle turn, degrees.
    float m_RollAngle = 10.0f;
    float m_TraceSegmentLength = 100.0f;
    std::uint32_t m_TraceSegmentsCount = 40;
    float m_TraceBaseWidth = 30.0f;
    float m_TraceTilesCount = 8.0f;
    float m_TraceTCSpeed = 0.0f;
    float m_TraceTCParam = 0.0f;
    float m_TraceAlpha = 0.0f;
    float m_TraceNoiseFrequency = 0.0f;
    float m_TraceNoiseStrength = 0.0f;
    // Horizon fade of the planes and their contrails.
    float m_AlphaDecreaseBase = 0.2f;
    float m_AlphaDecreaseSpeed = 3.0f;
    bool m_bEnabled = true;
    bool m_bStopping = false;
    bool m_bUnique = false;
};
