#include "PlatformWindow.h"

#if JUCE_WINDOWS
#include <windows.h>
#elif JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#endif

#if JUCE_LINUX || JUCE_BSD
namespace
{
// The framework's Linux web view runs in a helper process started as
// "... --juce-gtkwebkitfork-child <command pipe> <answer pipe>", either this executable or the
// framework's loader of this plug-in. When the program that made the view ends without closing
// it (killed, crashed, or a host that exits without deleting its editors), the command pipe
// reaches its end and the helper's reader, which does not treat a read of nothing as the end,
// spins on it at full load for ever. A hang-up on that pipe means nobody is left to show the
// page for, so the helper ends there and then.
int webViewHelperCommandPipe()
{
    std::ifstream in ("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline (in, arg, '\0');)
        args.push_back (arg);

    for (size_t i = 0; i + 1 < args.size(); ++i)
    {
        if (args[i] != "--juce-gtkwebkitfork-child")
            continue;
        const char* text = args[i + 1].c_str();
        char* end = nullptr;
        errno = 0;
        const long fd = std::strtol (text, &end, 10);
        const bool wholeNumber = end != text && *end == '\0' && errno == 0;
        return wholeNumber && fd >= 0 && fd < 65536 ? (int) fd : -1;
    }
    return -1;
}

void endWhenCommandPipeHangsUp (int fd)
{
    pollfd watch{fd, 0, 0}; // no events asked for: a hang-up is reported all the same
    for (;;)
    {
        watch.revents = 0;
        const int ready = poll (&watch, 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return;
        if ((watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            _exit (0);
    }
}

// The program that made the view closes it by asking the helper to quit; a helper still there
// 1.5 s later (a loaded machine) gets SIGTERM, and the framework then waits, in a loop, for a
// normal exit. A helper that the signal itself ends never gives one, and that loop holds the
// host's message thread for ever. So the helper answers SIGTERM by exiting.
void exitOnTerminate (int)
{
    _exit (0);
}

// Runs when the executable starts or the plug-in is loaded; does nothing outside the helper.
[[maybe_unused]] const bool webViewHelperWatched = []
{
    const int fd = webViewHelperCommandPipe();
    if (fd < 0)
        return false;

    struct sigaction onTerminate {};
    onTerminate.sa_handler = exitOnTerminate;
    sigemptyset (&onTerminate.sa_mask);
    sigaction (SIGTERM, &onTerminate, nullptr);

    // Detached: it lives exactly as long as the helper process and touches nothing but the pipe.
    std::thread (endWhenCommandPipeHangsUp, fd).detach();
    return true;
}();
} // namespace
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
