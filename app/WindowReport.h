#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <map>
#include <memory>

// What a test that drives the running program through the X server cannot learn from the
// server: where the program means a window to be (the server may still show a window where it
// was first mapped), whether a modal box blocks it, whether it has the input focus, and which of
// its buttons take clicks. With KESTAL_WINDOW_LOG naming a file, each of the program's windows
// is written there as a line whenever any of that changes, and once more when it goes:
//
//   PID WINDOW X Y WIDTH HEIGHT STATE INPUT FOCUS TITLE
//   PID WINDOW buttons TEXT|TEXT|...
//
// WINDOW is the native window's id (the X window's, in decimal), X to HEIGHT the window's
// bounds on the screen, STATE "shown", "hidden" or "gone", INPUT "ready" or "blocked" (by a
// modal box of the program's), FOCUS "focused" or "unfocused", TITLE the window's name to the
// end of the line; the buttons line names the text buttons that are shown and enabled, in the
// order they are found. Nothing is written without the variable.
class WindowReport : private juce::Timer
{
public:
    // Writing to the file the variable names (appended to), or nothing when it is not set or
    // the file cannot be opened.
    static std::unique_ptr<WindowReport> installFromEnvironment();

    explicit WindowReport (std::FILE* destination);
    ~WindowReport() override;

    // Looks at every window now and writes what changed; the timer does so every 10 ms.
    void poll();

private:
    void timerCallback() override { poll(); }
    void write (const juce::String& line);

    struct Seen
    {
        juce::String window, buttons, title;
    };

    std::FILE* destination;
    const juce::String pid;   // what each line begins with, this process's id and a space
    std::map<juce::uint64, Seen> seen;

    JUCE_DECLARE_NON_COPYABLE (WindowReport)
};
