#include "Engine/PowerManager.h"

#include <algorithm>
#include <memory>

namespace {

std::unique_ptr<CPowerManager>& PowerManagerInstance() {
    static std::unique_ptr<CPowerManager> instance;
    return instance;
}

}  // namespace

void CPowerManager::Register(CPowerManagerObject* object) { m_Objects.push_back(object); }

void CPowerManager::Unregister(CPowerManagerObject* object) {
    m_Objects.erase(std::remove(m_Objects.begin(), m_Objects.end(), object), m_Objects.end());
}

CPowerManager* GetPowerManager() { return PowerManagerInstance().get(); }

CPowerManager& CreatePowerManager() {
    auto& instance = PowerManagerInstance();
    if (!instance) instance = std::make_unique<CPowerManager>();
    return *instance;
}
