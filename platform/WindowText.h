// The text side of a window: what translating a dialog needs of it. Dialog
// views implement it over their controls; a window's direct children are
// reached from its top child through the next-sibling links.
#pragma once

#include <string>

namespace platform {

class TextWindow {
public:
    virtual ~TextWindow() = default;

    // The window's own text (a control's caption or label).
    virtual std::wstring GetText() const = 0;
    virtual void SetText(const std::wstring& text) = 0;

    // The first direct child window; null when it has none.
    virtual TextWindow* GetTopChild() = 0;
    // The next window with the same parent; null after the last.
    virtual TextWindow* GetNextSibling() = 0;
};

}  // namespace platform
