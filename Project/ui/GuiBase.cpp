/*
 * Routes mouse events through one shared state: a move sets hovered, a press copies it to pressed,
 * and a release clicks only if both still match. Presses and releases carry no position, so they
 * rely on the last move. Where elements overlap, the one added first wins.
 */
#include "Project/ui/GuiBase.h"

void GuiMouseMove(GuiDispatchState& state, float x, float y, float width, float height) {
    for (CGuiBase* element : state.elements) {
        if (!element->HitTest(x, y, width, height)) continue;
        if (element != state.hovered) {
            if (state.hovered) state.hovered->OnMouseLeave();
            element->OnMouseEnter();
            state.hovered = element;
        }
        element->OnMouseMove();
        return;
    }
    if (state.hovered) state.hovered->OnMouseLeave();
    state.hovered = nullptr;
}

bool GuiMouseDown(GuiDispatchState& state) {
    if (!state.hovered) return false;
    state.pressed = state.hovered;
    state.pressed->OnMouseDown();
    return true;
}

bool GuiMouseUp(GuiDispatchState& state) {
    if (!state.pressed) return false;
    CGuiBase* pressed = state.pressed;
    // The press ends here either way: a later release on the globe must not
    // reach this element again.
    state.pressed = nullptr;
    pressed->OnMouseUp();
    // An element the pointer was dragged off has had its OnMouseUp but gets no click.
    if (pressed != state.hovered) return false;
    pressed->OnClick();
    return true;
}

void GuiShowAll(GuiDispatchState& state, bool show) {
    for (CGuiBase* element : state.elements) {
        if (show) {
            element->Show();
        } else {
            element->Hide();
        }
    }
}
