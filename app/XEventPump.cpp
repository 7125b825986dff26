// The framework's X11 declarations, for its display connection and the Xlib functions it loads.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "XEventPump.h"

#if JUCE_LINUX || JUCE_BSD
namespace juce
{
    // The framework's hidden window for its own messages, whose events its handler passes over.
    extern ::Window juce_messageWindowHandle;
}
#endif

XEventPump::XEventPump()
{
   #if JUCE_LINUX || JUCE_BSD
    startTimer (5);
   #endif
}

XEventPump::~XEventPump()
{
    stopTimer();
}

void XEventPump::timerCallback()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    if (x->xEventsQueued (display, QueuedAlready) == 0 || juce::juce_messageWindowHandle == 0)
        return;

    // An event of no meaning to the framework's own hidden window, sent through the server: its
    // arrival makes the socket readable, and the framework's handler, called from the message
    // loop where it always is, then takes every event that Xlib holds.
    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.display = display;
    wake.xclient.window = juce::juce_messageWindowHandle;
    wake.xclient.format = 32;
    x->xSendEvent (display, juce::juce_messageWindowHandle, False, NoEventMask, &wake);
    x->xFlush (display);
   #endif
}
