// The constellation pictures: the settings they share.
#pragma once

class CConstellationImage {
public:
    // The camera looks at a constellation while a star of its second figure
    // set lies within this angle of the view direction, radians.
    static float s_FixedMaxBrightnessAngle;
};
