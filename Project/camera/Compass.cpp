#include "Project/camera/Compass.h"

#include <OgreCamera.h>
#include <OgreMath.h>
#include <OgreRay.h>
#include <OgreSphere.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>

namespace {

// Where the compass reads north without a viewport: its place on a
// 768-pixel-high screen.
constexpr float kDefaultReferenceY = 0.951823f;
// Up to this scale north is read at the screen centre; from 0.1 above it at
// the compass's own place.
constexpr float kCentreScale = 0.29f;
constexpr float kSlideWidth = 0.1f;
// Reference points closer than this to a pole read 0.
constexpr float kPoleTolerance = 0.001f;
// 2^-23: two globe points this close count as one.
constexpr float kSamePoint = 1.1920929e-7f;

// Unit length, or the vector itself when it has none.
Ogre::Vector3 Norm(const Ogre::Vector3& v) {
    const float length = v.length();
    return length > 0.0f ? v / length : v;
}

bool AllWithin(const Ogre::Vector3& v, float tolerance) {
    return std::fabs(v.x) <= tolerance && std::fabs(v.y) <= tolerance && std::fabs(v.z) <= tolerance;
}

}  // namespace

CCompass::CCompass(TuningControl* tuning) : CTuningControlListener(tuning) {
    AddParameterLink("EarthRadius", [this](float v) { m_EarthRadius = v; });
    AddParameterLink("Compass.BottomMargin", [this](float v) { m_BottomMargin = v; });
    AddParameterLink("Compass.BackgroundSize", [this](float v) { m_BackgroundSize = v; });
}

Ogre::Vector2 CCompass::GetReferencePoint(Ogre::Viewport* viewport) const {
    const float t = std::clamp((m_CameraScale - kCentreScale) / kSlideWidth, 0.0f, 1.0f);
    float c = kDefaultReferenceY;
    if (viewport && viewport->getActualHeight() > 0) {
        const float height = static_cast<float>(viewport->getActualHeight());
        // Sizes in pixels that keep the point on the screen; others would
        // send the reading ray off to infinity.
        const auto onScreen = [height](float pixels) {
            return std::isfinite(pixels) && pixels >= 0.0f && pixels <= height;
        };
        const float background = UsableParameter("Compass.BackgroundSize", m_BackgroundSize, 0.0f,
                                                 [onScreen](float size) { return onScreen(size * 0.5f); });
        const float margin = UsableParameter("Compass.BottomMargin", m_BottomMargin, 0.0f, onScreen);
        c = 1.0f - (background * 0.5f + margin) / height;
    }
    return Ogre::Vector2(0.5f, c * t + 0.5f * (1.0f - t));
}

void CCompass::Update(Ogre::Camera* camera) {
    if (!camera || !m_Enabled) return;
    if (m_SkyView) {
        UpdateSkyView(camera);
    } else if (m_AutoView) {
        UpdateAutoView(camera);
    } else {
        UpdateOrbit(camera);
    }
}

void CCompass::UpdateSkyView(Ogre::Camera* camera) {
    const Ogre::Vector3 up = Norm(camera->getDerivedPosition());
    const Ogre::Vector3 north = Norm(up.crossProduct(Ogre::Vector3::UNIT_Z).crossProduct(up));
    Ogre::Vector3 heading = up.crossProduct(camera->getDerivedDirection()).crossProduct(up);
    // Looking straight up or down the view direction has no horizontal part;
    // the right axis still has one.
    if (heading.length() < 0.1f) heading = up.crossProduct(camera->getDerivedRight());
    heading = Norm(heading);
    m_Angle = -std::atan2(heading.crossProduct(north).dotProduct(up), heading.dotProduct(north));
}

void CCompass::UpdateAutoView(Ogre::Camera* camera) {
    const Ogre::Vector3 direction = camera->getDerivedDirection();
    // The north axis on the image plane, pointing south on it.
    const Ogre::Vector3 south = Norm(Ogre::Vector3::UNIT_Z.crossProduct(direction).crossProduct(direction));
    const Ogre::Vector3 down = -camera->getDerivedUp();
    m_Angle = -std::atan2(south.crossProduct(down).dotProduct(direction), south.dotProduct(down));
}

void CCompass::UpdateOrbit(Ogre::Camera* camera) {
    const Ogre::Vector3 up = camera->getDerivedUp();
    const Ogre::Sphere globe(Ogre::Vector3::ZERO, m_EarthRadius);

    const Ogre::Vector2 reference = GetReferencePoint(camera->getViewport());
    const Ogre::Ray referenceRay = camera->getCameraToViewportRay(reference.x, reference.y);
    const auto referenceHit = Ogre::Math::intersects(referenceRay, globe, true);
    // Off the globe the compass reads at the bottom of the screen.
    const Ogre::Vector3 p1 = referenceHit.first ? Norm(referenceRay.getPoint(referenceHit.second)) : -up;

    const Ogre::Ray centreRay = camera->getCameraToViewportRay(0.5f, 0.5f);
    const auto centreHit = Ogre::Math::intersects(centreRay, globe, true);
    if (!centreHit.first) return;
    const Ogre::Vector3 p2 = Norm(centreRay.getPoint(centreHit.second));

    // From the reference point towards the bottom of the screen, on the globe.
    Ogre::Vector3 towardsCentre = p2 - p1;
    if (towardsCentre.length() < kSamePoint) towardsCentre = up;
    const Ogre::Vector3 screenDown = Norm(towardsCentre.crossProduct(p1).crossProduct(p1));

    // The local south at the reference point.
    const Ogre::Vector3 toNorth = Ogre::Vector3::UNIT_Z - p1;
    const Ogre::Vector3 south = Norm(toNorth.crossProduct(p1).crossProduct(p1));

    if (AllWithin(toNorth, kPoleTolerance) || AllWithin(-Ogre::Vector3::UNIT_Z - p1, kPoleTolerance)) {
        m_Angle = 0.0f;
        return;
    }
    m_Angle = std::atan2(south.crossProduct(screenDown).dotProduct(p1), south.dotProduct(screenDown));
}
