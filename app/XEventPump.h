#pragma once

#include <juce_events/juce_events.h>

// The framework handles X11 events when the X connection's socket has data to read. An event that
// Xlib has already read off the socket, while it waited for the reply to a request made outside
// that handler (a window shown or given the focus, a timer asking who has the focus), sits in
// Xlib's own queue until more data comes, however long that is: a click or a key on a quiet
// desktop is then handled only once the pointer moves again. While an object of this class lives,
// what waits in that queue is handed to the framework's handler within a few milliseconds. It does
// nothing where the framework does not use X11.
class XEventPump : private juce::Timer
{
public:
    XEventPump();
    ~XEventPump() override;

private:
    // Every few milliseconds: when events wait in Xlib's queue, the framework's handler is woken
    // to take them.
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (XEventPump)
};
