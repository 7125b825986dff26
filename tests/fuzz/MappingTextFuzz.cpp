#include "Kestal.h"
#include "MappingFileText.h"
#include "fenz_PlainXml.h"
#include "fenz_Text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

// Bytes from outside, as a file chooser or a server hands them over, go through the decoder and
// the text check, then through the parser wherever the check lets them pass, and through the
// mapping loader as a file. Nothing may crash, touch memory it does not own, or keep the loader
// or the parser busy without end (the fuzzer's time-out catches that). What the loader takes,
// the editor saves, and that file must load again to the same map and save to the same bytes.
namespace
{
    // A server's list is let through deeper than a mapping file.
    constexpr int listDepth = 16;

    // The fuzz build logs the framework's assertions (JUCE_LOG_ASSERTIONS) through the current
    // logger: each is a fault of the input's making, so it ends the run as a crash does and the
    // fuzzer keeps the input. Everything else the framework logs goes out as it would.
    struct AssertionsAreFaults : public juce::Logger
    {
        void logMessage (const juce::String& message) override
        {
            std::fprintf (stderr, "%s\n", message.toRawUTF8());

            if (message.startsWith ("JUCE Assertion failure"))
                std::abort();
        }
    };

    struct Process
    {
        Process()
        {
            juce::Logger::setCurrentLogger (&logger);

            // The files of this process live in a folder of its own, the mapping object's
            // settings file among them, which it writes when it is deleted. Each save syncs the
            // file to its disk: in memory, where the system has a folder there, that costs nothing.
            const juce::File inMemory ("/dev/shm");
            const auto shared = inMemory.isDirectory() ? inMemory : juce::File::getSpecialLocation (juce::File::tempDirectory);
            auto own = shared.getChildFile ("kestal-fuzz-XXXXXX").getFullPathName().toStdString();

            if (mkdtemp (own.data()) == nullptr)
            {
                std::perror ("no temporary folder of the fuzzer's own");
                std::abort();
            }

            folder = juce::File (own);
            setenv ("KESTAL_SETTINGS_DIR", own.c_str(), 1);
            file = folder.getChildFile ("input.pelto");
            saved = folder.getChildFile ("saved.pelto");
            savedAgain = folder.getChildFile ("saved-again.pelto");

            // Made before the end of the process is planned for (LLVMFuzzerInitialize), so that
            // the framework's leak counters of what it holds are still there when it goes.
            Kestal::getInstance();
        }

        ~Process()
        {
            Kestal::deleteInstance();
            initialiser.reset();
            folder.deleteRecursively();
            juce::Logger::setCurrentLogger (nullptr);
        }

        AssertionsAreFaults logger;

        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        juce::File folder, file, saved, savedAgain;
    };

    std::unique_ptr<Process> process;

    void checkText (const std::uint8_t* data, size_t size)
    {
        const auto text = fenz::decodeXmlText (data, size);

        if (! text.has_value())
            return;

        for (const int depth : { MappingFileText::maxDepth, listDepth })
            if (fenz::isPlainAndShallowXml (*text, depth))
                if (auto root = juce::XmlDocument (*text).getDocumentElement())
                    fenz::treeFromPlainXml (*root);
    }

    [[noreturn]] void fault (const juce::String& what)
    {
        std::fprintf (stderr, "%s\n", what.toRawUTF8());
        std::abort();
    }

    // A map the loader takes is one the editor and the transfer can use: every control of the
    // surface, once. Saved, it loads again as the same map, mode, name and controls alike, and
    // saving that writes the very same bytes.
    void checkLoader (const std::uint8_t* data, size_t size)
    {
        auto* kestal = Kestal::getInstance();

        if (! process->file.replaceWithData (data, size))
            std::abort();

        if (kestal->openFile (process->file).failed())
            return;

        const auto loaded = Kestal::currentMapOrNone().tree.createCopy();
        const auto controls = loaded.getChildWithName (Tags::controls);

        if (controls.getNumChildren() != CtKind::numControls)
            fault ("a loaded map holds " + juce::String (controls.getNumChildren()) + " controls");

        // The editor refuses to write a map that it would not open again: the framework's own
        // text of the map, written to the file, must then be one that the loader refuses.
        if (kestal->saveCurrentMapping (process->saved).failed())
        {
            const auto document = loaded.createXml()->toString();

            if (! process->saved.replaceWithData (document.toRawUTF8(), document.getNumBytesAsUTF8()))
                std::abort();

            if (kestal->openFile (process->saved).wasOk())
                fault ("a loaded map that would load again was not saved");

            return;
        }

        if (kestal->openFile (process->saved).failed())
            fault ("the file saved from a loaded map does not load");

        if (! Kestal::currentMapOrNone().tree.isEquivalentTo (loaded))
            fault ("the file saved from a loaded map loads as another map");

        juce::MemoryBlock first, second;

        if (kestal->saveCurrentMapping (process->savedAgain).failed()
             || ! process->saved.loadFileAsData (first) || ! process->savedAgain.loadFileAsData (second))
            fault ("the map loaded from a saved file could not be saved again");

        if (first != second)
            fault ("saving the map loaded from a saved file writes other bytes");
    }
}

// The entry points that libFuzzer, or the driver without it, calls by these names.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    process = std::make_unique<Process>();
    std::atexit ([] { process.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    checkText (data, size);
    checkLoader (data, size);
    return 0;
}
