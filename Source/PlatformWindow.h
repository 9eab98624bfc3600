#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The few window-system calls the editor makes itself.

/** Whether a web view could show anything here. On Linux the view's helper process dies at once
    without an X display, and the next message sent to it ends the host with SIGPIPE, so no web
    view may be made unless a display can actually be opened. */
bool canShowWebView();

/** Gives the keyboard focus to the native window that holds `peer`'s window, when there is one
    (a host's plug-in frame); does nothing for a top-level window. */
void focusParentWindow (juce::ComponentPeer* peer);
