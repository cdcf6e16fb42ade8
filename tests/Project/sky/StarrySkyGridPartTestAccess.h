// The tests' way inside a sky grid part: the lines, materials and captions
// it built, its fade and the tuning values a case reads back.
#pragma once

#include "Project/sky/StarrySkyGridPart.h"

class CStarrySkyGridPartTestAccess {
public:
    explicit CStarrySkyGridPartTestAccess(const CStarrySkyGridPart& part)
        : m_Part(const_cast<CStarrySkyGridPart&>(part)) {}

    auto& Materials() const { return m_Part.m_Materials; }
    auto& Lines() const { return m_Part.m_pLines; }
    auto& SpecialLines() const { return m_Part.m_pSpecialLines; }
    auto& Captions() const { return m_Part.m_Captions; }
    auto& TextColor() const { return m_Part.m_TextColor; }
    auto& TextDisplacement() const { return m_Part.m_TextDisplacement; }
    auto& TextSize() const { return m_Part.m_fTextSize; }
    auto& LetterSpacing() const { return m_Part.m_fLetterSpacing; }
    auto& RenderQueueGroup() const { return m_Part.m_nRenderQueueGroup; }
    auto& Alpha() const { return m_Part.m_fAlpha; }
    auto& CameraPosition() const { return m_Part.m_CameraPosition; }
    const Fade& PartFade() const { return m_Part.m_Fade; }

private:
    CStarrySkyGridPart& m_Part;
};

inline CStarrySkyGridPartTestAccess Inside(const CStarrySkyGridPart& part) { return CStarrySkyGridPartTestAccess(part); }
