/*
 * Finds out how much video memory there is, how tall a full-screen client area gets and how large
 * the screen can become, from GLX, sysfs, the window manager and RandR. The memory query can run
 * ahead on a second thread; its future and its kept answer share one mutex, and code about to use
 * the GL driver collects the future first. The connection offer does so before it makes a context
 * on a tiny pbuffer current. Installed queries replace the system's as a whole.
 */
#include "platform/Display.h"

#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>

#include "platform/Monitors.h"
#include "platform/XConnection.h"

namespace platform {
namespace {

// GLX_MESA_query_renderer answers the renderer's memory in megabytes.
std::uint64_t GlxVideoMemory() {
    ::Display* display = x11::Connection();
    if (!display) return 0;
    int errorBase = 0, eventBase = 0;
    if (!glXQueryExtension(display, &errorBase, &eventBase)) return 0;
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    // A non-null address from glXGetProcAddressARB does not prove support, so the extension string
    // decides.
    if (!extensions || !std::strstr(extensions, "GLX_MESA_query_renderer")) return 0;
    using QueryInteger = Bool (*)(::Display*, int, int, int, unsigned int*);
    auto query = reinterpret_cast<QueryInteger>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXQueryRendererIntegerMESA")));
    if (!query) return 0;
    unsigned int megabytes = 0;
    if (!query(display, DefaultScreen(display), 0, GLX_RENDERER_VIDEO_MEMORY_MESA, &megabytes)) return 0;
    // Widened before multiplying: 4096 megabytes are 4294967296 bytes, one more than an unsigned
    // 32-bit number holds.
    return static_cast<std::uint64_t>(megabytes) * 1024 * 1024;
}

// Cards whose kernel driver reports its memory (amdgpu) in sysfs.
std::uint64_t DrmVideoMemory() {
    // With an error code, a directory that cannot be opened gives an empty loop instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/drm", ec)) {
        std::ifstream in(entry.path() / "device" / "mem_info_vram_total");
        std::uint64_t bytes = 0;
        if (in >> bytes && bytes > 0) return bytes;
    }
    return 0;
}

// The work area (the desktop less panels) of the window manager, in root
// coordinates; false when none is published.
bool WorkArea(int* x, int* y, int* width, int* height) {
    ::Display* display = x11::Connection();
    if (!display) return false;
    const Atom workArea = XInternAtom(display, "_NET_WORKAREA", False);
    const auto values = x11::ReadProperty(display, DefaultRootWindow(display), workArea, XA_CARDINAL, 4);
    // The property lists x, y, width and height for each virtual desktop in turn; the four values
    // used here are those of the first.
    if (values.size() < 4) return false;
    *x = static_cast<int>(static_cast<long>(values[0]));
    *y = static_cast<int>(static_cast<long>(values[1]));
    *width = static_cast<int>(static_cast<long>(values[2]));
    *height = static_cast<int>(static_cast<long>(values[3]));
    return *width > 0 && *height > 0;
}

std::uint64_t SystemVideoMemory() {
    // Zero means unknown, so sysfs is asked only when GLX gives no figure.
    if (std::uint64_t bytes = GlxVideoMemory()) return bytes;
    return DrmVideoMemory();
}

// The answer of a query started ahead, while it is awaited, and once it came.
std::mutex g_StartedQueryMutex;
// Whenever the mutex is free, at most one of these two is set. An answer of 0 is kept like any
// other, so a query that found nothing is not repeated.
std::shared_future<std::uint64_t> g_StartedQuery;
std::optional<std::uint64_t> g_QueriedBytes;

class SystemDisplayQueries final : public DisplayQueries {
public:
    std::uint64_t VideoMemoryBytes() override {
        // Called before the lock below is taken, because it locks the same mutex, which is not
        // recursive.
        FinishVideoMemoryQuery();
        {
            std::lock_guard<std::mutex> lock(g_StartedQueryMutex);
            if (g_QueriedBytes) return *g_QueriedBytes;
        }
        // Reached only when no query was started ahead. The answer is not kept, so the next call
        // asks again.
        return SystemVideoMemory();
    }

    int FullScreenClientHeight() override {
        for (const MonitorDevice& device : SystemMonitors().Devices()) {
            if (!device.primary || !device.attached) continue;
            int originX = 0, originY = 0;
            x11::DesktopOrigin(&originX, &originY);
            int x = 0, y = 0, width = 0, height = 0;
            if (!WorkArea(&x, &y, &width, &height)) return device.height;
            // The part of the primary monitor that the work area covers.
            const int top = std::max(originY, y);
            // With the origin at 0, a monitor 1080 high and a work area from y 32 with height
            // 1048, top is 32, bottom is 1080 and the answer is 1048. If the two do not overlap,
            // bottom is not below top and the monitor's full height is used.
            const int bottom = std::min(originY + device.height, y + height);
            return bottom > top ? bottom - top : device.height;
        }
        return 0;
    }

    bool LargestScreenSize(int* width, int* height) override {
        ::Display* display = x11::Connection();
        if (!display) return false;
        const ::Window root = RootWindow(display, DefaultScreen(display));
        int eventBase = 0, errorBase = 0, minWidth = 0, minHeight = 0;
        // RandR writes its maximum straight to the caller's variables; when a step fails or a size
        // is not positive, both are overwritten below.
        if (XRRQueryExtension(display, &eventBase, &errorBase) &&
            XRRGetScreenSizeRange(display, root, &minWidth, &minHeight, width, height) && *width > 0 && *height > 0)
            return true;
        // Without RandR the screen keeps the size it has.
        *width = DisplayWidth(display, DefaultScreen(display));
        *height = DisplayHeight(display, DefaultScreen(display));
        return *width > 0 && *height > 0;
    }
};

std::atomic<DisplayQueries*> g_Installed{nullptr};

}  // namespace

DisplayQueries& Display() {
    static SystemDisplayQueries system;
    // Loaded once, so that a SetDisplayQueries on another thread cannot change the pointer between
    // the test and the use.
    DisplayQueries* installed = g_Installed.load();
    return installed ? *installed : system;
}

void SetDisplayQueries(DisplayQueries* queries) { g_Installed.store(queries); }

SharedGLConnectionOffer::SharedGLConnectionOffer() {
    FinishVideoMemoryQuery();
    ::Display* display = x11::Connection();
    int errorBase = 0, eventBase = 0;
    if (!display || !glXQueryExtension(display, &errorBase, &eventBase)) return;
    // Nothing is drawn with it: the smallest surface of any configuration.
    const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
    if (!configs) return;
    // The handle is copied out before XFree, which releases the array but not the configuration.
    const GLXFBConfig config = count > 0 ? configs[0] : nullptr;
    XFree(configs);
    if (!config) return;
    const int surfaceAttributes[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
    const GLXPbuffer surface = glXCreatePbuffer(display, config, surfaceAttributes);
    const GLXContext context = surface ? glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True) : nullptr;
    if (!context || !glXMakeContextCurrent(display, surface, surface, context)) {
        // Undoes whatever was made; the context is not even tried without a surface. The members
        // stay null, which tells the destructor to do nothing.
        if (context) glXDestroyContext(display, context);
        if (surface) glXDestroyPbuffer(display, surface);
        return;
    }
    m_pContext = context;
    m_nSurface = surface;
}

SharedGLConnectionOffer::~SharedGLConnectionOffer() {
    if (!m_pContext) return;
    ::Display* display = x11::Connection();
    const auto context = static_cast<GLXContext>(m_pContext);
    // GLX puts off destroying a context while it is current, so it is released first. The test
    // sees only the calling thread, so the offer has to end on the thread that made it.
    if (glXGetCurrentContext() == context) glXMakeContextCurrent(display, None, None, nullptr);
    glXDestroyContext(display, context);
    glXDestroyPbuffer(display, m_nSurface);
}

// Keeps the answer of the query started ahead and lets its thread go.
void FinishVideoMemoryQuery() {
    // Held during the wait, so a second caller blocks here until the answer is kept.
    // SystemVideoMemory runs on the awaited thread and must therefore never take this mutex.
    std::lock_guard<std::mutex> lock(g_StartedQueryMutex);
    if (!g_StartedQuery.valid()) return;
    g_QueriedBytes = g_StartedQuery.get();
    g_StartedQuery = {};
}

void StartVideoMemoryQuery() {
    std::lock_guard<std::mutex> lock(g_StartedQueryMutex);
    if (g_StartedQuery.valid() || g_QueriedBytes || !x11::Connection()) return;
    // The async policy forces a thread; the default one could put the work off until the answer is
    // asked for.
    g_StartedQuery = std::async(std::launch::async, SystemVideoMemory).share();
}

}  // namespace platform
