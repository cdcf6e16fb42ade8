// The compass the user sees in the interactive mode: a button at the bottom
// of the screen whose arrow texture turns by the compass angle.
#pragma once

#include "Project/camera/Compass.h"
#include "Project/ui/OverlayButton.h"

namespace Ogre {
class OverlayElement;
}

class COverlayCompass : public CCompass, public COverlayButton {
public:
    COverlayCompass(TuningControl* tuning, const std::string& overlayName = "Compass");

    // Recomputes the angle, then turns the arrow by it (unturned while disabled).
    void Update(Ogre::Camera* camera) override;
    // Enables both the compass and its button.
    void SetEnabled(bool enabled) override;
    // Scales the compass and its arrow alike.
    void SetScale(float k) override;

    using CCompass::IsEnabled;
    Ogre::OverlayElement* GetArrow() const { return m_pArrow; }

private:
    void TurnArrow(float angle);

    Ogre::OverlayElement* m_pArrow = nullptr;
};
