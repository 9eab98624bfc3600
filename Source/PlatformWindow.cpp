#include "PlatformWindow.h"

#if JUCE_WINDOWS
#include <windows.h>
#elif JUCE_LINUX || JUCE_BSD
#include <dlfcn.h>
#endif

bool canShowWebView()
{
#if JUCE_LINUX || JUCE_BSD
    // libX11 is looked up at run time, as the framework does, so the plug-in still loads where it
    // is missing; then there is no display either.
    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);

    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return false;

    bool opened = false;
    auto open = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto close = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
    if (open != nullptr && close != nullptr)
    {
        if (void* display = open (nullptr))
        {
            opened = true;
            close (display);
        }
    }
    dlclose (x11);
    return opened;
#else
    return true;
#endif
}

void focusParentWindow (juce::ComponentPeer* peer)
{
#if JUCE_WINDOWS
    if (peer == nullptr)
        return;
    if (auto* window = static_cast<HWND> (peer->getNativeHandle()))
        if (auto* parent = GetParent (window))
            SetFocus (parent);
#else
    // An embedded X11 window gets its focus from the host through XEmbed; taking it here would
    // fight the host's own handling.
    juce::ignoreUnused (peer);
#endif
}
