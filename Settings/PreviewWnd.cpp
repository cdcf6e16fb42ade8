/*
 * Shows a picture stretched over a child window that fills a host window. RunPreview creates the
 * window, loads the picture and then handles messages until the window is destroyed or the display
 * is lost. Window messages arrive at a static function, which finds the object through g_pPreview,
 * so one preview at a time receives them. The decoded picture stays in memory at its own size and
 * is scaled afresh from there at each paint and each change of size, so repeated resizing does not
 * degrade it.
 */
#include "Settings/PreviewWnd.h"

#include <FreeImage.h>

#include <algorithm>
#include <memory>

#include "platform/Resources.h"
#include "platform/WindowPainter.h"

namespace {

const char kPreviewClass[] = "OrbislePreviewWnd";
CPreviewWnd* g_pPreview = nullptr;  // the one preview window of the process

}  // namespace

// Unpacks an image file held in memory into rows from top to bottom, one 32-bit number per pixel.
// On failure it returns false and leaves picture untouched. The upper size limit is there because
// FreeImage takes the length as a 32-bit DWORD.
bool DecodePreviewPicture(const unsigned char* data, size_t size, PreviewPicture& picture) {
    if (!data || size == 0 || size > 0xFFFFFFFFu) return false;
    FreeImage_Initialise(FALSE);
    // FreeImage asks for a non-const pointer even for reading; the data is only read here.
    FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size));
    // Each step runs only if the one before it succeeded and otherwise hands on a null or unknown
    // value, so the single test of argb below covers them all.
    const FREE_IMAGE_FORMAT format = memory ? FreeImage_GetFileTypeFromMemory(memory, 0) : FIF_UNKNOWN;
    FIBITMAP* bitmap = format != FIF_UNKNOWN ? FreeImage_LoadFromMemory(format, memory, 0) : nullptr;
    FIBITMAP* argb = bitmap ? FreeImage_ConvertTo32Bits(bitmap) : nullptr;
    bool decoded = false;
    if (argb && FreeImage_GetWidth(argb) > 0 && FreeImage_GetHeight(argb) > 0) {
        picture.width = static_cast<int>(FreeImage_GetWidth(argb));
        picture.height = static_cast<int>(FreeImage_GetHeight(argb));
        picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
        for (int y = 0; y < picture.height; ++y) {
            // FreeImage keeps the bottom row first.
            const BYTE* row = FreeImage_GetScanLine(argb, picture.height - 1 - y);
            for (int x = 0; x < picture.width; ++x) {
                const BYTE* p = row + x * 4;
                // The alpha byte is set to 255 whatever the file holds. Red 0x12, green 0x34 and
                // blue 0x56 become 0xFF123456.
                picture.pixels[static_cast<size_t>(y) * picture.width + x] =
                    0xFF000000u | static_cast<std::uint32_t>(p[FI_RGBA_RED]) << 16 |
                    static_cast<std::uint32_t>(p[FI_RGBA_GREEN]) << 8 | p[FI_RGBA_BLUE];
            }
        }
        decoded = true;
    }
    // The pixels have been copied out by now, so success and failure release the same things. The
    // conversion made a second bitmap, which is why both are unloaded.
    if (argb) FreeImage_Unload(argb);
    if (bitmap) FreeImage_Unload(bitmap);
    if (memory) FreeImage_CloseMemory(memory);
    return decoded;
}

std::vector<std::uint32_t> StretchPicture(const PreviewPicture& picture, int width, int height) {
    return StretchPicture(picture, width, height, width, height);
}

// Takes the nearest lower source pixel for each target pixel, without blending. Width and height
// set the scale, while the part sizes only cut off the right and bottom: a picture 4 wide,
// stretched to 10 with a part of 5, gives the source columns 0, 0, 0, 1, 1.
std::vector<std::uint32_t> StretchPicture(const PreviewPicture& picture, int width, int height, int partWidth,
                                          int partHeight) {
    std::vector<std::uint32_t> out;
    // Cutting the part to the full size keeps the source position inside the picture: for 4
    // columns stretched to 10, the last x is 9 and 9 * 4 / 10 is 3. It also means that a part
    // above 0 implies a divisor above 0.
    partWidth = std::min(partWidth, width);
    partHeight = std::min(partHeight, height);
    if (partWidth <= 0 || partHeight <= 0 || picture.pixels.empty()) return out;
    out.resize(static_cast<size_t>(partWidth) * partHeight);
    for (int y = 0; y < partHeight; ++y) {
        // The product is formed in 64 bits, since a large window times a large picture could
        // exceed an int.
        const int sy = static_cast<int>(static_cast<std::int64_t>(y) * picture.height / height);
        for (int x = 0; x < partWidth; ++x) {
            const int sx = static_cast<int>(static_cast<std::int64_t>(x) * picture.width / width);
            out[static_cast<size_t>(y) * partWidth + x] = picture.pixels[static_cast<size_t>(sy) * picture.width + sx];
        }
    }
    return out;
}

CPreviewWnd::CPreviewWnd() = default;

CPreviewWnd::~CPreviewWnd() {
    // The pointer is cleared only if it still names this object; a later Create on another one may
    // have replaced it.
    if (g_pPreview == this) g_pPreview = nullptr;
}

bool CPreviewWnd::Create(platform::HWND parent) {
    if (parent == 0) return false;
    platform::RECT area;
    if (!platform::GetAnyClientRect(parent, &area)) return false;
    // A static, so the class is registered once however often Create is called.
    static const bool registered = platform::RegisterWindowClass(kPreviewClass, &CPreviewWnd::WindowProc);
    (void)registered;
    // Set before the window is made, so that messages sent during its creation already find the
    // object. m_hWnd is still 0 then, and OnPaint returns without drawing.
    g_pPreview = this;
    m_hWnd = platform::CreateWindowEx(0, kPreviewClass, L"", platform::WS_CHILD | platform::WS_VISIBLE, 0, 0,
                                      area.right, area.bottom, parent);
    if (m_hWnd == 0) return false;
    platform::FollowParentSize(m_hWnd);
    return true;
}

HRESULT CPreviewWnd::LoadPicture(int resourceId) {
    const auto data = platform::FindResourceData(resourceId);
    // Decoding goes into a local picture first, so a failed load keeps the one shown before.
    PreviewPicture picture;
    if (data.empty() || !DecodePreviewPicture(data.data(), data.size(), picture)) return E_FAIL;
    m_Picture = std::move(picture);
    return S_OK;
}

bool CPreviewWnd::ProcessWindowMessage(platform::HWND, platform::UINT message, platform::WPARAM, platform::LPARAM,
                                       platform::LRESULT& result) {
    switch (message) {
    case platform::WM_PAINT:
        OnPaint();
        result = 1;
        return true;
    case platform::WM_SIZE:
        // The whole picture is stretched anew at every size.
        OnPaint();
        result = 1;
        return true;
    case platform::WM_DESTROY:
        // The handle is cleared so that a late paint draws nothing. The quit message posted next
        // is what ends the loop in RunPreview.
        m_hWnd = 0;
        platform::PostQuitMessage(0);
        result = 1;
        return true;
    default:
        return false;
    }
}

platform::LRESULT CPreviewWnd::WindowProc(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                                          platform::LPARAM lParam) {
    platform::LRESULT result = 0;
    if (g_pPreview && g_pPreview->ProcessWindowMessage(window, message, wParam, lParam, result)) return result;
    return platform::DefWindowProc(window, message, wParam, lParam);
}

void CPreviewWnd::OnPaint() {
    if (m_hWnd == 0 || m_Picture.pixels.empty()) return;
    platform::RECT area;
    if (!platform::GetClientRect(m_hWnd, &area) || area.right <= 0 || area.bottom <= 0) return;
    // Opened at the first paint that has a picture and an area, then kept for the later ones.
    static std::unique_ptr<platform::WindowPainter> painter = platform::WindowPainter::Open();
    if (!painter) return;
    // The picture stretched over the whole window, painted as far as a
    // screen can show the window.
    int width = 0, height = 0;
    if (!painter->GetPaintableSize(m_hWnd, &width, &height) || width <= 0 || height <= 0) return;
    // The scale comes from the whole window, the amount of work from the paintable part. For a
    // window 3000 wide of which 1920 can be painted, each row has 1920 pixels at the scale of
    // 3000.
    const auto pixels = StretchPicture(m_Picture, area.right, area.bottom, width, height);
    painter->Put(m_hWnd, 0, 0, width, height, pixels.data());
    painter->Flush();
}

void RunPreview(platform::HWND parent) {
    static CPreviewWnd preview;
    if (!preview.Create(parent)) return;
    // The result is not needed: without a picture OnPaint draws nothing, and the window still runs
    // until it is closed.
    preview.LoadPicture(150);
    platform::ShowWindow(preview.Window(), platform::SW_SHOW);
    for (;;) {
        platform::MSG message;
        // The queue is emptied before the loop waits again, so messages that are already there are
        // not held up until something new arrives.
        while (platform::PeekMessage(&message, platform::PM_REMOVE)) {
            if (message.message == platform::WM_QUIT) {
                // When the display ends, the server destroys the host's
                // window, and ours in it, before it drops this connection: a
                // round trip tells that from the host closing its window.
                platform::SyncDisplay();
                if (platform::DisplayLost()) platform::ExitForLostDisplay();
                return;
            }
            platform::DispatchMessage(message);
        }
        // The display went away with the host's window on it.
        if (platform::DisplayLost()) platform::ExitForLostDisplay();
        platform::WaitForMessage(-1);
    }
}
