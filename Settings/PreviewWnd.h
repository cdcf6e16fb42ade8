// The still picture that the screen saver shows in a preview window of the
// desktop's screen-saver settings: a child window that covers its parent and
// stretches the built-in picture over it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Window.h"
#include "platform/WinTypes.h"

// A decoded picture: 0xAARRGGBB pixels, top row first.
struct PreviewPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// Decodes a JPEG (any format FreeImage reads) upright; false when it cannot.
bool DecodePreviewPicture(const unsigned char* data, size_t size, PreviewPicture& picture);
// The picture stretched to width × height without keeping its aspect ratio.
std::vector<std::uint32_t> StretchPicture(const PreviewPicture& picture, int width, int height);
// Only the top-left partWidth × partHeight of that stretched picture (cut to
// its size), one row of partWidth after the other.
std::vector<std::uint32_t> StretchPicture(const PreviewPicture& picture, int width, int height, int partWidth,
                                          int partHeight);

class CPreviewWnd {
public:
    CPreviewWnd();
    virtual ~CPreviewWnd();
    CPreviewWnd(const CPreviewWnd&) = delete;
    CPreviewWnd& operator=(const CPreviewWnd&) = delete;

    // Creates the window as a visible child covering the parent's client
    // area; false when that fails (no such parent).
    bool Create(platform::HWND parent);
    // Loads the built-in picture of that number: S_OK or E_FAIL.
    HRESULT LoadPicture(int resourceId);
    platform::HWND Window() const { return m_hWnd; }

    virtual bool ProcessWindowMessage(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                                      platform::LPARAM lParam, platform::LRESULT& result);

private:
    static platform::LRESULT WindowProc(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                                        platform::LPARAM lParam);
    void OnPaint();

    platform::HWND m_hWnd = 0;
    PreviewPicture m_Picture;  // empty until loaded
};

// The preview run: the picture as a child of parent until the parent goes.
void RunPreview(platform::HWND parent);
