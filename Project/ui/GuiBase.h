// The on-screen controls as the mouse sees them: an element interface, and
// the rules by which mouse moves, presses and releases reach the elements or
// pass on to the scene. The rules work on plain state, without a toolkit.
#pragma once

#include <vector>

class CGuiBase {
public:
    virtual ~CGuiBase() = default;
    // Whether the point (x, y), in pixels of a window of width x height
    // pixels, lies on the element.
    virtual bool HitTest(float x, float y, float width, float height) = 0;
    virtual void OnClick() {}
    virtual void OnMouseEnter() {}
    virtual void OnMouseLeave() {}
    virtual void OnMouseDown() {}
    virtual void OnMouseUp() {}
    virtual void OnMouseMove() {}
    virtual void Show() {}
    virtual void Hide() {}
};

// The application's elements in the order they were added, and the ones
// under the pointer and pressed (null when none).
struct GuiDispatchState {
    std::vector<CGuiBase*> elements;
    CGuiBase* hovered = nullptr;
    CGuiBase* pressed = nullptr;
};

// The first element under the pointer becomes the hovered one.
void GuiMouseMove(GuiDispatchState& state, float x, float y, float width, float height);
// True when an element took the press; otherwise it belongs to the scene.
bool GuiMouseDown(GuiDispatchState& state);
// True when the release ended at an element (a completed click); otherwise
// it belongs to the scene.
bool GuiMouseUp(GuiDispatchState& state);
// Every element shows (interactive mode on) or hides.
void GuiShowAll(GuiDispatchState& state, bool show);
