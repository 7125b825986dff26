// The test framework before Xlib, whose macros (None among them) would break its names.
#include <gtest/gtest.h>

// The framework's X11 declarations, for its display connection and the Xlib functions it loads.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "GuiTestSupport.h"
#include "XEventPump.h"

#if JUCE_LINUX || JUCE_BSD
namespace
{
    struct PressCounter : juce::Component
    {
        void mouseDown (const juce::MouseEvent&) override { ++presses; }
        int presses = 0;
    };

    constexpr int patience = 10000;
}

// A press that Xlib has read off the socket while the program waited for a reply is handled,
// though nothing more comes from the X server after it.
TEST (XEventPump, AnEventAlreadyReadByXlibIsHandledWithoutMoreComing)
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem->getDisplay();

    if (display == nullptr)
        GTEST_SKIP() << "no X display";

    auto* x = juce::X11Symbols::getInstance();

    PressCounter target;
    target.setBounds (100, 100, 200, 100);
    target.addToDesktop (0);
    target.setVisible (true);
    const auto window = (::Window) target.getPeer()->getNativeHandle();

    ASSERT_TRUE (testsupport::pumpUntil ([&]
    {
        XWindowAttributes attributes {};
        juce::XWindowSystemUtilities::ScopedXLock lock;
        return x->xGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    }, patience)) << "the window was never mapped";

    // Two pumps, one after the other: the second works as the first did, once the first has
    // given Xlib back its own converters (else the second would hand each event to itself).
    for (int round = 1; round <= 2; ++round)
    {
        SCOPED_TRACE (round);
        XEventPump pump;

        // Whatever came before (the mapping, the last round's release) is handled first, so that
        // nothing else is left to come.
        ASSERT_TRUE (testsupport::pumpUntil ([&]
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            x->xSync (display, False);
            return x->xEventsQueued (display, QueuedAlready) == 0;
        }, patience)) << "what the mapping brought was never handled";

        // A press sent to the window from the program's own connection, then a request whose
        // reply Xlib waits for: it reads the press off the socket on the way and keeps it in its
        // queue.
        XEvent press {};
        press.xbutton.type = ButtonPress;
        press.xbutton.display = display;
        press.xbutton.window = window;
        press.xbutton.button = Button1;
        press.xbutton.x = 20;
        press.xbutton.y = 20;
        press.xbutton.same_screen = True;

        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            x->xSendEvent (display, window, False, ButtonPressMask, &press);
            x->xSync (display, False);
            ASSERT_GT (x->xEventsQueued (display, QueuedAlready), 0) << "the press is not waiting in Xlib's queue";
        }

        EXPECT_TRUE (testsupport::pumpUntil ([&] { return target.presses == round; }, patience))
            << "the press waited in Xlib's queue for more to come";

        // Released, so that the framework holds no button down for the cases after this one.
        XEvent release = press;
        release.xbutton.type = ButtonRelease;

        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            x->xSendEvent (display, window, False, ButtonReleaseMask, &release);
            x->xFlush (display);
        }
    }
}
#endif
