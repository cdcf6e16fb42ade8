// The application's window-message hook: its own input rows first, then the
// screen-saver application's.
#include "Project/app/EarthWallpaperApplication.h"

LRESULT CEarthWallpaperApplication::HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (HandleInputMessage(hWnd, message, wParam, lParam, &result)) return result;
    return CScreensaverApp::HandleMessage(hWnd, message, wParam, lParam);
}
