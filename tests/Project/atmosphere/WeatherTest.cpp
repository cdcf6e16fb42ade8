// The weather object's tuning and its power-manager answers.
#include "Project/atmosphere/Weather.h"
#include "tests/support/OgreFixture.h"

namespace {

using testing_support::OgreTest;

class WeatherTest : public OgreTest {};

TEST_F(WeatherTest, DeclaresItsKeysWithTheirDefaults) {
    TuningControl tuning;
    CWeather weather(SceneManager(), nullptr, &tuning);
    const std::pair<const char*, float> keys[] = {
        {"Weather.Displacement.x", 18},  {"Weather.PicSize.y", 32},        {"Weather.TextColour.g", 255},
        {"Weather.TextScale", 0.3f},     {"Weather.UpdateInterval", 2100}, {"Weather.UpdateRetryTime", 150},
        {"Weather.MaxRetryCount", 5},    {"Weather.ImagesUpdateInterval", 5},
        {"Weather.CloudinessThreshold.High", 66},
    };
    for (const auto& [name, value] : keys) {
        ASSERT_TRUE(tuning.HasParameter(name)) << name;
        EXPECT_FLOAT_EQ(tuning.GetParameter(name, -1.0f).m_Value, value) << name;
    }
}

}  // namespace
