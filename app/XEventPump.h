#pragma once

#include <juce_events/juce_events.h>

// The framework handles X11 events when the X connection's socket has data to read. An event that
// Xlib has already read off the socket, while it waited for the reply to a request made outside
// that handler (a window shown or given the focus, a timer asking who has the focus), sits in
// Xlib's own queue until more data comes, however long that is: a click or a key on a quiet
// desktop is then handled only once the pointer moves again. While an object of this class lives,
// what waits in that queue is handed to the framework's handler at once.
//
// It wakes only when something can be waiting: Xlib tells it of every event it puts into its
// queue, through the converters that Xlib lets a program put in place for each type of event, so
// that an idle editor, which reads no events, costs it nothing. It hears of the core events:
// input, focus, exposure, the windows' changes and client messages. An extension's event that
// Xlib queues alone waits as it did without the pump; the one the framework uses, the completion
// of a paint through shared memory, it collects itself. One object at a time; it does nothing
// where the framework does not use X11, or has no display.
class XEventPump : private juce::AsyncUpdater
{
public:
    XEventPump();
    ~XEventPump() override;

private:
    // After Xlib has queued an event: when events still wait in its queue, the framework's
    // handler is woken to take them.
    void handleAsyncUpdate() override;

    struct Hook;
    std::unique_ptr<Hook> hook;

    JUCE_DECLARE_NON_COPYABLE (XEventPump)
};
