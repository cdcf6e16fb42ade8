// How the scene suits the user's screen: the caption size the user chose, the
// caption fonts' paddings and spacing, and the texture mipmap bias of groups
// of materials, with their own values for texts and weather marks while the
// camera moves.
#pragma once

#include <set>
#include <string>

class CEarth;

class TextSettings {
    friend class CEarthTestAccess;

public:
    // Bias groups: 0 every material no other group takes, 1 texts, 2 points,
    // 3 buildings, 4 weather marks, 5 rotating objects, 6 stars, 7 animals,
    // 8 tree crowns.
    static constexpr int kMipmapBiasGroups = 9;

    explicit TextSettings(CEarth& earth) : m_Earth(earth) {}
    TextSettings(const TextSettings&) = delete;
    TextSettings& operator=(const TextSettings&) = delete;

    // The user's caption size, 0..1, between the tuned smallest and largest.
    void SetFontScaling(float value);
    // The font-scaling tuning values into the values every group reads.
    void UpdateFontScaling();
    // The bias group of a material, by its whole name.
    static int GetMipmapBiasGroup(const std::string& materialName);
    void SetMipmapBias(float bias, int group);
    // The theme's biases of the groups that keep one value.
    void ApplyMipmapBiasSettings();
    // The text biases: each applies at once when it suits the camera's state.
    void SetTextMipmapBiasMoving(float bias);
    void SetTextMipmapBiasStill(float bias);
    // The mipmap-bias links of the tuning tree.
    void LinkMipmapBias();
    // The camera starts or stops moving: the text and weather biases that
    // suit the new state.
    void FollowCameraState(bool animating);
    // Does the current camera move?
    bool IsCurrentCameraAnimating() const;
    // Paddings of the caption fonts and letter spacing of the object groups.
    void LinkCaptionFonts();
    // Every group with captions makes them again (new paddings or spacing).
    void RebuildObjectCaptions();
    // A base-tree change of the caption fonts' or the groups' values.
    void OnCaptionTuningChanged(const std::string& name, float value);
    // Reloads the textures that the switch to full-size (high) or reduced
    // textures changes, with the sky's picture textures, which are reloaded
    // whatever their size; every technique-0 texture unit that showed one
    // shows its new load.
    void ReloadTextures(bool high, const std::set<std::string>& skyImages);

private:
    CEarth& m_Earth;
    float m_fFontScale = 1.0f;
    // Moving and still mipmap bias of bias groups 1 and 4.
    float m_fTextMipmapBiasMoving = 0.0f;
    float m_fTextMipmapBiasStill = 0.0f;
    float m_fWeatherMipmapBiasMoving = 0.0f;
    float m_fWeatherMipmapBiasStill = 0.0f;
};
