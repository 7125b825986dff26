// The framework's X11 declarations, for its display connection and the Xlib functions it loads.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "XEventPump.h"

#if JUCE_LINUX || JUCE_BSD
#include <X11/Xproto.h>

#include <array>
#include <atomic>
#include <thread>

namespace juce
{
    // The framework's hidden window for its own messages, whose events its handler passes over.
    extern ::Window juce_messageWindowHandle;
}

namespace
{
    // Xlib turns each event it reads off the socket into the program's form with the converter
    // it holds for the event's type, and queues it only when that says so (the hook that Xlib
    // gives extensions, XESetWireToEvent). The pump puts its own in place for the core types,
    // which hands the event to the converter that was there and then tells the pump.
    using Converter = Bool (*) (Display*, XEvent*, xEvent*);
    using SetConverter = Converter (*) (Display*, int, Converter);

    // The codes of the core events, from the key press after an error's code and a reply's.
    constexpr int firstEvent = 2, lastEvent = LASTEvent - 1;

    // What each converter of the pump's hands on to: stays valid after the pump has gone, for a
    // converter put in place later that calls the pump's in turn.
    std::array<std::atomic<Converter>, LASTEvent> replaced {};
    std::atomic<juce::AsyncUpdater*> toTell { nullptr };

    // Called by Xlib, on whichever thread reads the socket, with the display locked: it only
    // asks for a look at the queue from the message thread, once however many events come.
    Bool convertAndTell (Display* display, XEvent* event, xEvent* wire)
    {
        const auto type = (size_t) (wire->u.u.type & 0x7f);

        if (type >= replaced.size())
            return False;

        // Xlib hands over the converter it held only once it has put the pump's in place, and
        // another thread waiting for a reply may read an event in between: it waits the moment
        // until the pump has stored that converter, rather than lose the event.
        auto converter = replaced[type].load();

        while (converter == nullptr)
        {
            std::this_thread::yield();
            converter = replaced[type].load();
        }

        const Bool queued = converter (display, event, wire);

        if (queued)
            if (auto* pump = toTell.load())
                pump->triggerAsyncUpdate();

        return queued;
    }
}

struct XEventPump::Hook
{
    Display* display = nullptr;
    juce::DynamicLibrary xlib;
    SetConverter setConverter = nullptr;
};
#else
struct XEventPump::Hook {};
#endif

XEventPump::XEventPump()
{
   #if JUCE_LINUX || JUCE_BSD
    auto state = std::make_unique<Hook>();
    state->display = juce::XWindowSystem::getInstance()->getDisplay();

    // The same library that the framework loaded, for the one function it does not load.
    if (state->display == nullptr || ! state->xlib.open ("libX11.so.6"))
        return;

    state->setConverter = reinterpret_cast<SetConverter> (state->xlib.getFunction ("XESetWireToEvent"));
    juce::AsyncUpdater* self = this;
    juce::AsyncUpdater* none = nullptr;

    // A second pump would take the first one's converters for Xlib's.
    if (state->setConverter == nullptr || ! toTell.compare_exchange_strong (none, self))
    {
        jassertfalse;
        return;
    }

    for (int type = firstEvent; type <= lastEvent; ++type)
        replaced[(size_t) type] = state->setConverter (state->display, type, convertAndTell);

    hook = std::move (state);

    // Whatever came before the pump.
    triggerAsyncUpdate();
   #endif
}

XEventPump::~XEventPump()
{
   #if JUCE_LINUX || JUCE_BSD
    if (hook != nullptr)
    {
        // Xlib gets its converters back, unless the framework has closed the display already.
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

        // Where something put a converter of its own in place after the pump's, that one stays,
        // and the pump's, which it may hand on to, goes on converting without telling anyone.
        if (windowSystem != nullptr && windowSystem->getDisplay() == hook->display)
        {
            for (int type = firstEvent; type <= lastEvent; ++type)
            {
                const auto current = hook->setConverter (hook->display, type, replaced[(size_t) type]);

                if (current != convertAndTell)
                    hook->setConverter (hook->display, type, current);
            }
        }

        toTell = nullptr;
    }
   #endif

    cancelPendingUpdate();
}

void XEventPump::handleAsyncUpdate()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (hook == nullptr || windowSystem == nullptr || windowSystem->getDisplay() != hook->display)
        return;

    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    if (x->xEventsQueued (hook->display, QueuedAlready) == 0 || juce::juce_messageWindowHandle == 0)
        return;

    // An event of no meaning to the framework's own hidden window, sent through the server: its
    // arrival makes the socket readable, and the framework's handler, called from the message
    // loop where it always is, then takes every event that Xlib holds.
    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.display = hook->display;
    wake.xclient.window = juce::juce_messageWindowHandle;
    wake.xclient.format = 32;
    x->xSendEvent (hook->display, juce::juce_messageWindowHandle, False, NoEventMask, &wake);
    x->xFlush (hook->display);
   #endif
}
