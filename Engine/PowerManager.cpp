/*
 * Keeps the single process-wide power manager, its list of animated objects and its two tunable
 * values.
 */
#include "Engine/PowerManager.h"

#include "Engine/TuningControl.h"

#include <algorithm>
#include <memory>

namespace {

// Stays null until CreatePowerManager fills it; GetPowerManager only looks.
std::unique_ptr<CPowerManager>& PowerManagerInstance() {
    static std::unique_ptr<CPowerManager> instance;
    return instance;
}

}  // namespace

void CPowerManager::LinkParameters(TuningControl& tuning) {
    // The members serve as defaults here, so they need their values beforehand.
    tuning.GetParameter("PowerManager.WaitTime", m_WaitTime);
    tuning.GetParameter("PowerManager.DecelerationSpeed", m_DecelerationSpeed);
    // The links capture this, so the manager must outlive any call of them.
    tuning.AddLink("PowerManager.WaitTime", [this](float value) { m_WaitTime = value; });
    tuning.AddLink("PowerManager.DecelerationSpeed", [this](float value) { m_DecelerationSpeed = value; });
}

void CPowerManager::Register(CPowerManagerObject* object) { m_Objects.push_back(object); }

// Keeps the order of the remaining entries; an unknown object changes nothing.
void CPowerManager::Unregister(CPowerManagerObject* object) {
    m_Objects.erase(std::remove(m_Objects.begin(), m_Objects.end(), object), m_Objects.end());
}

CPowerManager* GetPowerManager() { return PowerManagerInstance().get(); }

CPowerManager& CreatePowerManager() {
    auto& instance = PowerManagerInstance();
    if (!instance) instance = std::make_unique<CPowerManager>();
    return *instance;
}
