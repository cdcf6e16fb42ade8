// The layout rules of the information balloon that need no scene: word
// wrapping of its text, the width it wraps to, its fade towards the globe's
// rim and the side of the object it opens on.
#pragma once

#include <OgreVector.h>

#include <functional>
#include <string>
#include <vector>

struct BalloonWrap {
    std::vector<std::wstring> lines;
    int lineCount = 1;
    // The widest line in pixels (integer part).
    int maxLineWidth = 0;
};

// Wraps the text at blanks so that no line is wider than maxWidth, unless it
// holds a single word that is; words are never broken. advance gives the
// width of one character in pixels. A word's width includes the blank before
// it; a blank directly after another makes an empty word.
BalloonWrap WrapBalloonText(const std::wstring& text, int maxWidth, const std::function<float(wchar_t)>& advance);

// The width to wrap to, so that the wrapped block comes out about six times
// wider than tall: the square root of six times the one-line area.
int BalloonWrapWidth(float oneLineWidth, int lineHeight, float textScale);

// 1 while the object faces the camera within 41.4 degrees (cosine 0.75),
// fading to 0 at the rim and staying 0 beyond it.
float BalloonFade(const Ogre::Vector3& cameraPosition, const Ogre::Vector3& objectPosition);

// Whether the balloon opens to the left of the object at screen x: asked for
// by the object when there is room, or forced where the right side has none.
bool BalloonOnLeft(float x, float bodyWidth, float viewportWidth, bool captionOnLeft);
