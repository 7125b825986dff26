/*
 * Writes the program's windows as lines of the log the header describes, by polling. A timer calls
 * poll every 10 ms. Each poll builds a fresh record per native window and compares it with the
 * record kept from the previous poll. It writes only the lines that are new or differ, reports
 * windows that vanished as gone, and then replaces the kept records with the fresh ones.
 */
#include "WindowReport.h"
#include "fenz_Text.h"

#include <unistd.h>

namespace
{
    juce::uint64 idOf (juce::ComponentPeer& peer)
    {
        // The native handle's value, read as an unsigned number, is the WINDOW field of every line
        // and the key that matches a window across polls.
        return static_cast<juce::uint64> (reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle()));
    }

    // The enabled text buttons that are shown, depth first in the order of the children.
    void collectButtons (juce::Component& c, juce::StringArray& texts)
    {
        for (auto* child : c.getChildren())
        {
            if (! child->isVisible())
                continue;

            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                if (button->isEnabled() && button->getButtonText().isNotEmpty())
                    texts.add (button->getButtonText());

            // Recurses into every shown child, button or not, so buttons nested in other
            // components are found; a hidden component's whole subtree is skipped.
            collectButtons (*child, texts);
        }
    }
}

std::unique_ptr<WindowReport> WindowReport::installFromEnvironment()
{
    const auto path = fenz::environmentText ("KESTAL_WINDOW_LOG");

    if (path.isEmpty())
        return nullptr;

    // A relative path is taken from the working directory; the file is opened for appending, so
    // lines from earlier runs stay ahead of this one's.
    auto* file = std::fopen (juce::File::getCurrentWorkingDirectory().getChildFile (path).getFullPathName().toRawUTF8(), "a");

    if (file == nullptr)
        return nullptr;

    return std::make_unique<WindowReport> (file);
}

WindowReport::WindowReport (std::FILE* d)
    : destination (d), pid (juce::String (static_cast<int> (::getpid())) + " ")
{
    startTimer (10);
}

WindowReport::~WindowReport()
{
    // The windows closed since the last look go as the program ends: say so.
    stopTimer();
    poll();
    std::fclose (destination);
}

void WindowReport::write (const juce::String& line)
{
    std::fprintf (destination, "%s\n", line.toRawUTF8());
    std::fflush (destination);
}

void WindowReport::poll()
{
    std::map<juce::uint64, Seen> now;

    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        auto* peer = juce::ComponentPeer::getPeer (i);
        auto& component = peer->getComponent();
        const auto id = idOf (*peer);
        const auto bounds = peer->getBounds();
        // Line breaks in a title become blanks, so each record stays one line and TITLE can run to
        // its end.
        const auto title = component.getName().replaceCharacters ("\r\n", "  ");

        juce::StringArray buttons;
        collectButtons (component, buttons);

        auto& entry = now[id];
        entry.title = title;
        entry.window = pid + juce::String (id) + " " + juce::String (bounds.getX()) + " " + juce::String (bounds.getY()) + " "
                     + juce::String (bounds.getWidth()) + " " + juce::String (bounds.getHeight())
                     + (component.isShowing() && ! peer->isMinimised() ? " shown" : " hidden")
                     + (component.isCurrentlyBlockedByAnotherModalComponent() ? " blocked" : " ready")
                     + (peer->isFocused() ? " focused " : " unfocused ") + title;
        entry.buttons = pid + juce::String (id) + " buttons " + buttons.joinIntoString ("|");
    }

    // A window in the last look but not in this one is written as gone, with zero bounds and its
    // last title; once seen is replaced, it is never written again.
    for (const auto& [id, before] : seen)
        if (now.find (id) == now.end())
            write (pid + juce::String (id) + " 0 0 0 0 gone ready unfocused " + before.title);

    for (const auto& [id, entry] : now)
    {
        const auto before = seen.find (id);

        // Each of the two lines is written only when the window is new or that line's text
        // differs, so an unchanged window writes nothing.
        if (before == seen.end() || before->second.window != entry.window)
            write (entry.window);

        if (before == seen.end() || before->second.buttons != entry.buttons)
            write (entry.buttons);
    }

    seen = std::move (now);
}
