/*
 * Works out the balloon's figures from plain numbers and keeps nothing between calls. CInfoPopup
 * feeds the result of BalloonWrapWidth to WrapBalloonText, and the widest line found there, plus a
 * margin, to BalloonOnLeft. BalloonFade stands apart from this chain.
 */
#include "Project/ui/BalloonLayout.h"

#include <algorithm>
#include <cmath>

BalloonWrap WrapBalloonText(const std::wstring& text, int maxWidth, const std::function<float(wchar_t)>& advance) {
    BalloonWrap wrap;
    std::wstring line, word;
    float lineWidth = 0.0f, wordWidth = 0.0f;
    const auto noteWidth = [&wrap](float width) {
        wrap.maxLineWidth = std::max(wrap.maxLineWidth, static_cast<int>(width));
    };
    // A line is only broken when it already holds something: a first word
    // too wide for the line stands alone instead of after an empty line.
    const auto breakLine = [&] {
        wrap.lines.push_back(line);
        line.clear();
        ++wrap.lineCount;
    };
    for (wchar_t c : text) {
        if (c == L' ') {
            // With 10 pixels a character and maxWidth 50, "aaa bb c" reaches 30 + 30 = 60 at the
            // second blank: "aaa" is closed at 30 and "bb" starts a line at 30, its dropped blank
            // still counted.
            lineWidth += wordWidth;
            if (lineWidth > static_cast<float>(maxWidth) && !line.empty()) {
                noteWidth(lineWidth - wordWidth);
                breakLine();
                lineWidth = wordWidth;
            } else if (!line.empty()) {
                line += L' ';
            }
            line += word;
            word.clear();
            wordWidth = 0.0f;
        }
        wordWidth += advance(c);
        if (c != L' ') word += c;
    }
    if (lineWidth + wordWidth > static_cast<float>(maxWidth) && !line.empty()) {
        noteWidth(lineWidth);
        breakLine();
        noteWidth(wordWidth);
    } else {
        noteWidth(lineWidth + wordWidth);
        if (!line.empty()) line += L' ';
    }
    line += word;
    wrap.lines.push_back(line);
    return wrap;
}

int BalloonWrapWidth(float oneLineWidth, int lineHeight, float textScale) {
    const float area = oneLineWidth * static_cast<float>(lineHeight) * textScale;
    // A one-line width of 600 at height 16 and scale 1 gives an area of 9600 and a result near
    // 240.
    return static_cast<int>(std::sqrt(std::max(area, 0.0f)) * std::sqrt(6.0f));
}

float BalloonFade(const Ogre::Vector3& cameraPosition, const Ogre::Vector3& objectPosition) {
    const Ogre::Vector3 toCamera = (cameraPosition - objectPosition).normalisedCopy();
    const Ogre::Vector3 outward = objectPosition.normalisedCopy();
    const float v = std::clamp(toCamera.dotProduct(outward) / 0.75f, 0.0f, 1.0f);
    // The root lifts the low end: a cosine of 0.1875 gives 0.25 and a fade of 0.5.
    return std::sqrt(v);
}

bool BalloonOnLeft(float x, float bodyWidth, float viewportWidth, bool captionOnLeft) {
    // Without room on the left the request is dropped and the right side alone decides.
    if (captionOnLeft && x - bodyWidth > 0) return true;
    return x + bodyWidth > viewportWidth;
}
