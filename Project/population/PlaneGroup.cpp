#include "Project/population/PlaneGroup.h"

#include "desktop/Text.h"

#include <algorithm>

CPlaneGroup::CPlaneGroup(const std::string& name) : m_Name(name), m_bUnique(name == "unique") {}

void CPlaneGroup::LinkParameters(TuningControl* tuning) {
    SetTuningControl(tuning);
    const std::string prefix = FormatString("Airplane.%s.", m_Name.c_str());
    // A key with a default is declared with it first; the others come from
    // the tuning files.
    auto link = [this](const std::string& name, float* member) {
        AddParameterLink(name, [member](float value) { *member = value; });
    };
    auto linkWithDefault = [this, &link](const std::string& name, float defaultValue, float* member) {
        GetParameter(name, defaultValue);
        link(name, member);
    };
    link("Airplane.Radius.Low", &m_RadiusLow);
    link("Airplane.Radius.High", &m_RadiusHigh);
    link("Airplane.Speed.Low", &m_SpeedLow);
    link("Airplane.Speed.High", &m_SpeedHigh);
    link("Airplane.AngleSpeed", &m_AngleSpeed);
    linkWithDefault("Airplane.PlaneScale", 1.3f, &m_PlaneScale);
    linkWithDefault("Airplane.RollAngle", 10.0f, &m_RollAngle);
    linkWithDefault(prefix + "MinFlightTime", 30.0f, &m_MinFlightTime);
    linkWithDefault(prefix + "MaxFlightTime", 300.0f, &m_MaxFlightTime);
    linkWithDefault(prefix + "TimeBeforeHide", 10.0f, &m_TimeBeforeHide);
    GetParameter(prefix + "MaxActivePlanes", 30.0f);
    AddParameterLink(prefix + "MaxActivePlanes",
                     [this](float value) { m_MaxActivePlanes = static_cast<std::int32_t>(value); });
    linkWithDefault(prefix + "TraceSegnemtLength", 100.0f, &m_TraceSegmentLength);
    GetParameter(prefix + "TraceSegnemtsCount", 40.0f);
    AddParameterLink(prefix + "TraceSegnemtsCount", [this](float value) {
        m_TraceSegmentsCount = value < 2.0f ? 2u : static_cast<std::uint32_t>(value);
    });
    linkWithDefault(prefix + "TraceBaseWidth", 30.0f, &m_TraceBaseWidth);
    linkWithDefault(prefix + "TraceTilesCount", 8.0f, &m_TraceTilesCount);
    link("Airplane.TraceTCSpeed", &m_TraceTCSpeed);
    link("Airplane.TraceTCParam", &m_TraceTCParam);
    linkWithDefault("Airplane.AlphaDecreaseBase", 0.2f, &m_AlphaDecreaseBase);
    linkWithDefault("Airplane.AlphaDecreaseSpeed", 3.0f, &m_AlphaDecreaseSpeed);
    link("Airplane.TraceAlpha", &m_TraceAlpha);
    link("Airplane.TraceNoiseFrequency", &m_TraceNoiseFrequency);
    link("Airplane.TraceNoiseStrenght", &m_TraceNoiseStrength);
}
