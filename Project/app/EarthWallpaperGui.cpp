// The on-screen controls of the interactive mode: a row of buttons at the
// bottom centre (map, hold-to-hide, compass, camera lock, day/night), a close
// button at the top right and the catch panel of the information balloon.
// Three buttons change settings that persist; they are written back at once.
#include "Project/app/EarthWallpaperApplication.h"
#include "Project/app/EarthWallpaperShared.h"

#include <OgreOverlay.h>
#include <OgreRenderWindow.h>

#include "Engine/PowerManager.h"
#include "Project/atmosphere/Currents.h"
#include "Project/ui/InfoPopup.h"
#include "Project/camera/OrbitalControlledCamera.h"
#include "Project/ui/OverlayButton.h"
#include "Project/ui/OverlayCompass.h"
#include "Project/grid/EarthGrid.h"
#include "desktop/Localization.h"

namespace {

// A toggle shows its state; a disabled one keeps its disabled look.
void ShowToggleState(COverlayToggleButton* toggle, bool toggled) {
    if (!toggle) return;
    toggle->m_Toggled = toggled ? 1 : 0;
    if (toggle->IsEnabled())
        toggle->UpdateMaterial();
    else
        toggle->SetEnabled(false);
}

// The row of buttons sits at the bottom centre of every viewport.
constexpr float kRowAnchorX = 0.5f;
constexpr float kRowAnchorY = 0.965f;

}  // namespace

void CEarthWallpaperApplication::CreateGui() {
    ReleaseGui();
    m_Gui = GuiDispatchState{};
    const auto place = [this](COverlayButton* control, float anchorX, float anchorY, float offsetX) {
        control->m_AnchorX = anchorX;
        control->m_AnchorY = anchorY;
        control->m_OffsetX = offsetX;
        control->m_OffsetY = 0.0f;
        m_PlacedControls.push_back(control);
    };

    m_pMapButton = std::make_unique<COverlayToggleButton>("Map");
    m_pMapButton->SetOnClick([this] { OnMapAction(); });
    place(m_pMapButton.get(), kRowAnchorX, kRowAnchorY, -0.168f);

    m_pGridButton = std::make_unique<COverlayButton>("Grid");
    m_pGridButton->SetOnMouseDown([this] { OnHideAction(); });
    m_pGridButton->SetOnMouseUp([this] { OnRestoreAction(); });
    place(m_pGridButton.get(), kRowAnchorX, kRowAnchorY, -0.088f);

    // The on-screen compass takes the place of the scene's own.
    auto compass = std::make_unique<COverlayCompass>(&m_Earth.GetMainTuning(), "Compass");
    m_pCompass = compass.get();
    m_pCompass->SetOnClick([this] { OnNorthAction(); });
    m_Earth.ReplaceCompass(std::move(compass));
    m_pCompass->Update(m_Earth.GetMainCamera());
    place(m_pCompass, kRowAnchorX, kRowAnchorY, 0.0f);

    m_pLockButton = std::make_unique<COverlayToggleButton>("Lock");
    m_pLockButton->SetOnClick([this] { OnLockAction(); });
    m_pDayNightButton = std::make_unique<COverlayToggleButton>("DayNight");
    m_pDayNightButton->SetOnClick([this] { OnDayNightAction(); });
    place(m_pLockButton.get(), kRowAnchorX, kRowAnchorY, 0.088f);
    place(m_pDayNightButton.get(), kRowAnchorX, kRowAnchorY, 0.168f);
    // Day and night need shader model 4.
    m_pDayNightButton->SetEnabled(m_bShaderModel4);

    m_pCloseButton = std::make_unique<COverlayButton>("InteractiveClose");
    m_pCloseButton->SetOnClick([this] { OnCloseAction(); });
    place(m_pCloseButton.get(), 0.98f, 0.03f, 0.0f);

    // The controls keep their size against the monitor's height.
    const float scale = static_cast<float>(m_nMonitorHeight) / 1200.0f;
    for (COverlayButton* control : m_PlacedControls) {
        m_Gui.elements.push_back(control);
        control->SetScale(scale);
    }
    GuiShowAll(m_Gui, false);
    // The pole letters keep off the controls.
    m_Earth.SetOnScreenControls({m_PlacedControls.begin(), m_PlacedControls.end()});

    // A click on the balloon stays there and closes it.
    m_pPopupPanel = std::make_unique<COverlayPanel>("Popup");
    m_pPopupPanel->SetOnClick([this] {
        if (CInfoPopup* popup = m_Earth.GetInfoPopup()) popup->Hide();
    });
    m_Gui.elements.push_back(m_pPopupPanel.get());

    CInfoPopup* popup = m_Earth.GetInfoPopup();
    if (popup) {
        popup->SetPlacedCallback([this](const Ogre::Vector2& position) { OnPopupPlaced(position); });
        popup->SetHideCallback([this] { m_Earth.GetPicking().ClearSelection(); });
    }

    m_pButtonListener = std::make_unique<CButtonViewportUpdateListener>(&m_PlacedControls);
    for (const RenderWindowRecord& record : m_Earth.m_WindowRecords) {
        if (!record.pRenderWindow) continue;
        if (popup) {
            m_PopupListeners.push_back(std::make_unique<CInfoPopupUpdateListener>(popup));
            popup->GetUpdateListeners().push_back(m_PopupListeners.back().get());
            record.pRenderWindow->addListener(m_PopupListeners.back().get());
        }
        record.pRenderWindow->addListener(m_pButtonListener.get());
    }

    UpdateGuiToggles();
}

void CEarthWallpaperApplication::ReleaseGui() {
    // The render windows forget the listeners before they go.
    for (const RenderWindowRecord& record : m_Earth.m_WindowRecords) {
        if (!record.pRenderWindow) continue;
        for (const auto& listener : m_PopupListeners) record.pRenderWindow->removeListener(listener.get());
        if (m_pButtonListener) record.pRenderWindow->removeListener(m_pButtonListener.get());
    }
    if (CInfoPopup* popup = m_Earth.GetInfoPopup()) {
        for (const auto& listener : m_PopupListeners) popup->GetUpdateListeners().remove(listener.get());
        popup->SetPlacedCallback(nullptr);
        popup->SetHideCallback(nullptr);
    }
    m_PopupListeners.clear();
    m_pButtonListener.reset();

    m_Earth.SetOnScreenControls({});
    m_PlacedControls.clear();
    m_Gui = GuiDispatchState{};
    m_pMapButton.reset();
    m_pGridButton.reset();
    m_pLockButton.reset();
    m_pDayNightButton.reset();
    m_pCloseButton.reset();
    m_pPopupPanel.reset();

    // The on-screen compass goes with the controls; the scene keeps none.
    if (m_pCompass && m_Earth.GetCompass() == m_pCompass) m_Earth.ReplaceCompass(nullptr);
    m_pCompass = nullptr;
}

void CEarthWallpaperApplication::ShowControls(bool show) {
    GuiShowAll(m_Gui, show);
    if (!show) {
        if (CInfoPopup* popup = m_Earth.GetInfoPopup()) popup->Hide();
        return;
    }
    // The lock as the settings left it; the compass turns north only for a
    // free camera.
    const bool locked = m_Earth.IsCameraLocked();
    ShowToggleState(m_pLockButton.get(), locked);
    if (m_pCompass) m_pCompass->SetEnabled(!locked);
}

void CEarthWallpaperApplication::UpdateGuiToggles() {
    const EarthMapType mapType = m_Earth.GetMapType();
    ShowToggleState(m_pMapButton.get(), mapType == m_ToggleMapType);
    if (m_pGridButton) {
        const bool gridShown = m_Earth.IsEarthGridShown();
        m_pGridButton->SetEnabled(m_Earth.ArePlaceNamesOn() || gridShown || m_Earth.AreCurrentsShown() ||
                                  m_Earth.AreCloudsShown());
    }
    ShowToggleState(m_pLockButton.get(), m_Earth.IsCameraLocked());
    ShowToggleState(m_pDayNightButton.get(), m_Earth.GetMaterialMode() != 1);
}

void CEarthWallpaperApplication::SaveSetting(const std::wstring& name, unsigned value) {
    // Written behind the frames; a registry that cannot be written keeps the
    // value for this run only.
    WriteBackSettingLater(name, value);
}

void CEarthWallpaperApplication::ShowLoadingText() {
    const earth_wallpaper::LoadingTextStyle& style = earth_wallpaper::LoadingStyle(m_Earth.GetMainTuning());
    CLocalization* table = CLocalization::GetInstance();
    const std::wstring text = table ? table->Translate(L"Loading...") : L"Loading...";
    AddTextToAllMonitors(0.0f, 0.0f, text, style.colour, style.scale,
                         [](float width, float height) { return Ogre::Vector2(width * 0.5f, height * 0.5f); });
}

void CEarthWallpaperApplication::OnMapAction() {
    // The caption stays on screen while the maps load.
    ShowLoadingText();
    RenderFrame();
    const EarthMapType current = m_Earth.GetMapType();
    m_Earth.SetMapType(current == m_ToggleMapType ? EarthMapType::Geographical : m_ToggleMapType);
    const EarthMapType now = m_Earth.GetMapType();
    SaveSetting(SettingName(SettingId::MapType), static_cast<unsigned>(now));
}

void CEarthWallpaperApplication::OnHideAction() {
    HiddenFeatures& saved = m_HiddenFeatures;
    saved.geoNames = m_Earth.ArePlaceNamesOn();
    saved.grid = m_Earth.IsEarthGridShown();
    saved.currents = m_Earth.AreCurrentsShown();
    saved.clouds = m_Earth.AreCloudsShown();
    m_Earth.SetGeoNames(false);
    m_Earth.SetEarthGrid(false, false);
    m_Earth.SetCurrents(false);
    m_Earth.SetClouds(false, false);
    CInfoPopup* popup = m_Earth.GetInfoPopup();
    saved.popup = popup && popup->IsVisible();
    if (popup) popup->Hide();
}

void CEarthWallpaperApplication::OnRestoreAction() {
    const HiddenFeatures& saved = m_HiddenFeatures;
    m_Earth.SetGeoNames(saved.geoNames);
    m_Earth.SetEarthGrid(saved.grid, false);
    m_Earth.SetCurrents(saved.currents);
    m_Earth.SetClouds(saved.clouds, false);
    // The balloon comes back with the object it showed.
    if (saved.popup && m_pPopupPanel && m_pPopupPanel->GetOverlay()) m_pPopupPanel->GetOverlay()->show();
}

void CEarthWallpaperApplication::OnNorthAction() {
    // The sky seen from the ground turns north only when it is locked.
    const SceneTheme* theme = m_Earth.GetTheme();
    if (theme && theme->UsesSkyCamera() && !m_Earth.IsCameraLocked()) return;
    m_Earth.GetCameraInput().RequestNorth();
}

void CEarthWallpaperApplication::OnLockAction() {
    const bool locked = m_Earth.IsCameraLocked();
    m_Earth.SetCameraLocked(!locked, true);
    SaveSetting(SettingName(SettingId::CameraLockEnabled), locked ? 0u : 1u);
}

void CEarthWallpaperApplication::OnDayNightAction() {
    const bool on = m_Earth.GetMaterialMode() == 1;
    m_Earth.SetMaterialMode(on ? m_MaterialMode : 1);
    SaveSetting(SettingName(SettingId::DayNightEnabled), on ? 1u : 0u);
}

void CEarthWallpaperApplication::OnCloseAction() { m_Earth.RequestInteractiveSwitch(); }

void CEarthWallpaperApplication::OnPopupPlaced(const Ogre::Vector2& position) {
    const float width = static_cast<float>(m_nMonitorWidth), height = static_cast<float>(m_nMonitorHeight);
    // An object off the monitor is brought into view.
    if (position.x < 0.0f || position.x > width || position.y < 0.0f || position.y > height)
        m_Earth.GetCameraInput().EndPanAt(Ogre::Vector3::ZERO);
}
