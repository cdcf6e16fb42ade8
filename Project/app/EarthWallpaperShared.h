// Helpers shared by the source files of the application object: the loading
// texts' look.
#pragma once

#include <OgreColourValue.h>

#include "Engine/TuningControl.h"

namespace earth_wallpaper {

// Colour and scale of the loading texts, read once a process from the
// scene's tree.
struct LoadingTextStyle {
    Ogre::ColourValue colour = Ogre::ColourValue::White;
    float scale = 0.5f;
};

inline const LoadingTextStyle& LoadingStyle(TuningControl& tuning) {
    static const LoadingTextStyle style = [&tuning] {
        LoadingTextStyle read;
        read.colour.r = tuning.GetParameter("LoadingText.Color.r", 1.0f).m_Value;
        read.colour.g = tuning.GetParameter("LoadingText.Color.g", 1.0f).m_Value;
        read.colour.b = tuning.GetParameter("LoadingText.Color.b", 1.0f).m_Value;
        read.colour.a = tuning.GetParameter("LoadingText.Color.a", 1.0f).m_Value;
        read.scale = tuning.GetParameter("LoadingText.scale", 0.5f).m_Value;
        return read;
    }();
    return style;
}

}  // namespace earth_wallpaper
