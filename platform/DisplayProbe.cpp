/*
 * Collects what can be told about the monitors, the GL renderer and the system release. The
 * monitors come from the platform's own list and are matched by name with RandR's, which adds
 * modes and a readable name. The renderer's facts come from a short-lived context, the GLX
 * framebuffer configurations and Mesa's query extension, with sysfs as second source for the PCI
 * ids. Video memory is asked through Display(), so an answer fetched ahead is used here too. An
 * installed probe takes the place of the system's.
 */
#include "platform/DisplayProbe.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/Display.h"
#include "platform/Monitors.h"
#include "platform/XConnection.h"

namespace platform {
namespace {

// The monitor name of an EDID block (display descriptor 0xFC); empty when it has none.
std::string EdidMonitorName(const unsigned char* edid, unsigned long size) {
    // An EDID base block has 128 bytes. The highest offset read below is 54 + 3 * 18 + 17 = 125,
    // so this one test covers every access.
    if (size < 128) return std::string();
    for (int block = 0; block < 4; ++block) {
        const unsigned char* descriptor = edid + 54 + block * 18;
        // A detailed timing begins with its pixel clock, which is not zero; two zero bytes mark a
        // display descriptor, whose type is in byte 3.
        if (descriptor[0] != 0 || descriptor[1] != 0 || descriptor[3] != 0xFC) continue;
        std::string name;
        // The text fills bytes 5 to 17, so a name has at most 13 characters. A shorter one ends
        // with a line feed and is padded with spaces; unprintable bytes are dropped.
        for (int i = 5; i < 18 && descriptor[i] != 0x0A && descriptor[i] != 0; ++i)
            if (descriptor[i] >= 0x20 && descriptor[i] < 0x7F) name += static_cast<char>(descriptor[i]);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        return name;
    }
    return std::string();
}

std::string OutputEdidName(::Display* display, RROutput output) {
    // True asks only for an atom that already exists. If nobody has created it, no output can
    // carry the property.
    const Atom edidAtom = XInternAtom(display, "EDID", True);
    if (edidAtom == None) return std::string();
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    // The length counts 32-bit units: 64 of them are 256 bytes, enough for the base block and one
    // extension.
    if (XRRGetOutputProperty(display, output, edidAtom, 0, 64, False, False, AnyPropertyType, &type, &format,
                             &items, &after, &data) == Success &&
        data && format == 8)
        name = EdidMonitorName(data, items);
    // The server's data is freed even when its format was not accepted; the name is a copy.
    if (data) XFree(data);
    return name;
}

unsigned ModeRefresh(const XRRModeInfo& mode) {
    const double total = static_cast<double>(mode.hTotal) * static_cast<double>(mode.vTotal);
    if (total <= 0.0 || mode.dotClock == 0) return 0;
    // A clock of 148500000 Hz over 2200 by 1125 pixels, blanking included, gives 60. Adding 0.5
    // rounds to the nearest number, so 59.94 becomes 60 and not 59.
    return static_cast<unsigned>(static_cast<double>(mode.dotClock) / total + 0.5);
}

// Fills the modes and name of a monitor from its first XRandR output.
void ReadOutput(::Display* display, XRRScreenResources* resources, RROutput output, ProbedMonitor& monitor) {
    XRROutputInfo* info = XRRGetOutputInfo(display, resources, output);
    if (!info) return;
    // An output lists its modes only by id, and the details stand in the table shared by all
    // outputs. Each id is looked up there, which keeps the modes in the output's own order.
    for (int m = 0; m < info->nmode; ++m)
        for (int r = 0; r < resources->nmode; ++r)
            if (resources->modes[r].id == info->modes[m])
                monitor.modes.push_back(
                    ProbedMode{resources->modes[r].width, resources->modes[r].height, ModeRefresh(resources->modes[r])});
    // The connector's name is a stopgap, and only where no name is set yet; a name from the EDID
    // replaces it below.
    if (info->name && monitor.name.empty()) monitor.name = info->name;
    XRRFreeOutputInfo(info);
    const std::string edid = OutputEdidName(display, output);
    if (!edid.empty()) monitor.name = edid;
}

// PCI ids of the first card that sysfs describes.
bool DrmPciIds(unsigned* vendor, unsigned* device) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/drm", ec)) {
        std::ifstream vendorFile(entry.path() / "device" / "vendor");
        std::ifstream deviceFile(entry.path() / "device" / "device");
        std::string vendorText, deviceText;
        // An entry that lacks either file is passed over, since one id without the other does not
        // name a card.
        if (!(vendorFile >> vendorText) || !(deviceFile >> deviceText)) continue;
        // The ids are hexadecimal text, and base 16 accepts the prefix: 0x1234 is read as 4660.
        // Text that is no number makes std::stoul throw, and the next entry is tried.
        try {
            *vendor = static_cast<unsigned>(std::stoul(vendorText, nullptr, 16));
            *device = static_cast<unsigned>(std::stoul(deviceText, nullptr, 16));
        } catch (...) {
            continue;
        }
        return true;
    }
    return false;
}

bool HasGlxExtension(::Display* display, const char* name) {
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    return extensions && std::strstr(extensions, name);
}

// The renderer string of a GL context made on a window that is never shown.
std::string RendererString(::Display* display) {
    const int screen = DefaultScreen(display);
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
    XVisualInfo* visual = glXChooseVisual(display, screen, attributes);
    if (!visual) return std::string();
    const ::Window root = RootWindow(display, screen);
    XSetWindowAttributes windowAttributes{};
    // The colormap has to be made for the window's own visual; one inherited from a parent with
    // another visual would be a BadMatch error.
    windowAttributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    const ::Window window = XCreateWindow(display, root, 0, 0, 16, 16, 0, visual->depth, InputOutput, visual->visual,
                                          CWColormap, &windowAttributes);
    std::string renderer;
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    if (context) {
        // The calling thread may already have a context current. It is remembered here and put
        // back after the string is read; if there was none, the null values just release the
        // temporary context.
        GLXContext previous = glXGetCurrentContext();
        GLXDrawable previousDrawable = glXGetCurrentDrawable();
        if (glXMakeCurrent(display, window, context)) {
            // glGetString needs a current context and may answer null. The text belongs to the
            // driver, so it is copied before the context goes.
            if (const GLubyte* text = glGetString(GL_RENDERER)) renderer = reinterpret_cast<const char*>(text);
            glXMakeCurrent(display, previousDrawable, previous);
        }
        glXDestroyContext(display, context);
    }
    XDestroyWindow(display, window);
    XFreeColormap(display, windowAttributes.colormap);
    XFree(visual);
    return renderer;
}

std::vector<std::pair<int, int>> DepthStencilConfigs(::Display* display) {
    std::vector<std::pair<int, int>> pairs;
    int count = 0;
    GLXFBConfig* configs = glXGetFBConfigs(display, DefaultScreen(display), &count);
    for (int i = 0; configs && i < count; ++i) {
        int renderType = 0, drawableType = 0, depth = 0, stencil = 0;
        glXGetFBConfigAttrib(display, configs[i], GLX_RENDER_TYPE, &renderType);
        glXGetFBConfigAttrib(display, configs[i], GLX_DRAWABLE_TYPE, &drawableType);
        // Colour-index configurations and those that cannot draw to a window are of no use to a
        // window's renderer and do not count.
        if (!(renderType & GLX_RGBA_BIT) || !(drawableType & GLX_WINDOW_BIT)) continue;
        glXGetFBConfigAttrib(display, configs[i], GLX_DEPTH_SIZE, &depth);
        glXGetFBConfigAttrib(display, configs[i], GLX_STENCIL_SIZE, &stencil);
        // Many configurations differ only in other attributes, so each pair is kept once, in the
        // order GLX lists them: 24/8, 24/8, 24/0 gives (24, 8) and (24, 0). A stencil size of 0 is
        // accepted, a depth of 0 is not.
        if (depth > 0 && std::find(pairs.begin(), pairs.end(), std::make_pair(depth, stencil)) == pairs.end())
            pairs.emplace_back(depth, stencil);
    }
    if (configs) XFree(configs);
    return pairs;
}

std::vector<int> MultisampleCounts(::Display* display) {
    std::vector<int> counts;
    int count = 0;
    GLXFBConfig* configs = glXGetFBConfigs(display, DefaultScreen(display), &count);
    for (int i = 0; configs && i < count; ++i) {
        int renderType = 0, drawableType = 0, red = 0, green = 0, blue = 0, buffers = 0, samples = 0;
        glXGetFBConfigAttrib(display, configs[i], GLX_RENDER_TYPE, &renderType);
        glXGetFBConfigAttrib(display, configs[i], GLX_DRAWABLE_TYPE, &drawableType);
        if (!(renderType & GLX_RGBA_BIT) || !(drawableType & GLX_WINDOW_BIT)) continue;
        glXGetFBConfigAttrib(display, configs[i], GLX_RED_SIZE, &red);
        glXGetFBConfigAttrib(display, configs[i], GLX_GREEN_SIZE, &green);
        glXGetFBConfigAttrib(display, configs[i], GLX_BLUE_SIZE, &blue);
        // Only 8 bits per colour channel count, so a sample count offered solely with deeper
        // colour does not appear.
        if (red != 8 || green != 8 || blue != 8) continue;
        glXGetFBConfigAttrib(display, configs[i], GLX_SAMPLE_BUFFERS, &buffers);
        glXGetFBConfigAttrib(display, configs[i], GLX_SAMPLES, &samples);
        // Keeps each count from 2 to 31 once. Configurations with 8, 4, 8 and 32 samples leave 8
        // and 4, which the sort below turns into 4 and 8.
        if (buffers > 0 && samples >= 2 && samples <= 31 && std::find(counts.begin(), counts.end(), samples) == counts.end())
            counts.push_back(samples);
    }
    if (configs) XFree(configs);
    std::sort(counts.begin(), counts.end());
    return counts;
}

class SystemDisplayProbe final : public DisplayProbe {
public:
    std::vector<ProbedMonitor> Monitors() override {
        std::vector<ProbedMonitor> monitors;
        ::Display* display = x11::Connection();
        if (!display) return monitors;
        const int screen = DefaultScreen(display);
        const ::Window root = RootWindow(display, screen);
        int count = 0;
        XRRMonitorInfo* infos = nullptr;
        int eventBase = 0, errorBase = 0;
        // True leaves out inactive monitors. Without RandR, infos stays null and count 0, and the
        // monitors get their names and modes from the platform's list alone.
        if (XRRQueryExtension(display, &eventBase, &errorBase)) infos = XRRGetMonitors(display, root, True, &count);
        // The Current variant returns the configuration the server already knows; the plain call
        // may probe the hardware again, which can be slow.
        XRRScreenResources* resources = infos ? XRRGetScreenResourcesCurrent(display, root) : nullptr;

        // The engine's list: the attached monitors that mirror no earlier one.
        for (const MonitorDevice& device : SystemMonitors().Devices()) {
            if (!device.attached || device.mirror) continue;
            ProbedMonitor monitor;
            monitor.left = device.left;
            monitor.top = device.top;
            monitor.width = device.width;
            monitor.height = device.height;
            monitor.screen = 0;
            monitor.colourDepth = DefaultDepth(display, screen);
            for (int i = 0; i < count && resources; ++i) {
                char* name = XGetAtomName(display, infos[i].name);
                // The name is the only link between the two lists. RandR gives it as an atom, so
                // its text is fetched, compared and freed on each pass.
                const bool same = name && device.name == name;
                if (name) XFree(name);
                // A match without outputs ends the search too, and leaves the monitor to the
                // fallbacks below.
                if (same && infos[i].noutput > 0) ReadOutput(display, resources, infos[i].outputs[0], monitor);
                if (same) break;
            }
            if (monitor.name.empty()) monitor.name = device.name;
            // Every monitor reported has at least one mode: where RandR gave none, it is the size
            // and refresh rate the monitor has now.
            if (monitor.modes.empty())
                monitor.modes.push_back(ProbedMode{static_cast<unsigned>(device.width),
                                                   static_cast<unsigned>(device.height), device.refreshHz});
            monitors.push_back(std::move(monitor));
        }
        if (resources) XRRFreeScreenResources(resources);
        if (infos) XRRFreeMonitors(infos);
        return monitors;
    }

    ProbedRenderer Renderer() override {
        ProbedRenderer renderer;
        ::Display* display = x11::Connection();
        int errorBase = 0, eventBase = 0;
        // Without a display or GLX the result keeps its default values, and sysfs is not asked
        // either.
        if (!display || !glXQueryExtension(display, &errorBase, &eventBase)) return renderer;
        renderer.description = RendererString(display);
        renderer.depthStencil = DepthStencilConfigs(display);
        renderer.sampleCounts = MultisampleCounts(display);
        if (HasGlxExtension(display, "GLX_MESA_query_renderer")) {
            using QueryInteger = Bool (*)(::Display*, int, int, int, unsigned int*);
            auto query = reinterpret_cast<QueryInteger>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXQueryRendererIntegerMESA")));
            unsigned vendor = 0, device = 0;
            // Both ids are taken together or not at all, so that vendor and device come from the
            // same source. If a query fails or the vendor is 0 or all ones, the fields stay
            // untouched.
            if (query && query(display, DefaultScreen(display), 0, GLX_RENDERER_VENDOR_ID_MESA, &vendor) &&
                query(display, DefaultScreen(display), 0, GLX_RENDERER_DEVICE_ID_MESA, &device) &&
                vendor != 0xFFFFFFFFu && vendor != 0) {
                renderer.vendorId = vendor;
                renderer.deviceId = device;
            }
        }
        // Comes second because sysfs gives the first card it describes, which on a machine with
        // several need not be the one that GL draws with.
        if (renderer.vendorId == 0) DrmPciIds(&renderer.vendorId, &renderer.deviceId);
        return renderer;
    }

    std::uint64_t VideoMemoryBytes() override { return Display().VideoMemoryBytes(); }

    std::string SystemRelease() override {
        utsname name{};
        // The kernel's release text, or an empty string when uname fails.
        return uname(&name) == 0 ? std::string(name.release) : std::string();
    }
};

std::atomic<DisplayProbe*> g_Installed{nullptr};

}  // namespace

DisplayProbe& GetDisplayProbe() {
    static SystemDisplayProbe system;
    // One load serves both the test and the use, so a change on another thread cannot put a null
    // pointer between them.
    DisplayProbe* installed = g_Installed.load();
    return installed ? *installed : system;
}

// Only the pointer is stored. The probe has to outlive its installation and every reference that
// GetDisplayProbe gave out meanwhile; nullptr brings the system's back.
void SetDisplayProbe(DisplayProbe* probe) { g_Installed.store(probe); }

}  // namespace platform
