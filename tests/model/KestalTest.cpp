/*
 * Tests of the Kestal mapping object: its four built-in maps and mode switching, saving a map in
 * the mapping file format (including through links and onto targets that cannot be written),
 * loading files that replace their mode's map and fill in missing controls, refusing bad or
 * oversized files while changing nothing, round trips of unusual characters, and writing the
 * settings file when the object is deleted. Small helpers build file text by hand, either as the
 * saver must write it (expectedFileText) or compact for loading (mapFile, control). Tests read and
 * change the object's inner state through the fixture's state() and impl, and compare the
 * user-defined table ud byte by byte. Snapshot records everything a refused load must leave alone.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include "Arrays.h"
#include "UdMode.h"
#include "KestalFixture.h"
#include "ExpectedDefaults.h"
#include "MappingFileText.h"
#include "fenz_PlainXml.h"
#include <map>
#include <vector>

namespace
{

    // Everything a refused file must leave as it was.
    struct Snapshot
    {
        // The modes are kept as text, not as a tree handle, because a handle would follow later
        // in-place edits and the comparison would always pass. The current map is kept as a handle
        // on purpose: ValueTree's == compares identity, so expectUnchanged checks that the very
        // same node is still current.
        explicit Snapshot (Kestal& k)
            : modes (treeText (k.impl->modes)), currentMode (k.impl->currentMode),
              currentMap (k.impl->currentMap.tree)
        {
            // sizeof (ud) is the size of the whole table only while ud is an array and not a
            // pointer; DefaultTable must have that same size for the copy and the later memcmp to
            // cover it exactly.
            std::memcpy (userTable, ud, sizeof (ud));
        }

        void expectUnchanged (Kestal& k) const
        {
            // Any edit to any map, added or removed map, or changed "current" attribute shows up
            // as different text.
            EXPECT_EQ (treeText (k.impl->modes), modes);
            EXPECT_EQ (k.impl->currentMode, currentMode);
            EXPECT_EQ (k.impl->currentMap.tree, currentMap);
            // A byte-for-byte comparison, so even one changed byte in one row of the user table
            // fails the check.
            EXPECT_EQ (std::memcmp (userTable, ud, sizeof (ud)), 0);
        }

        juce::String modes;
        int currentMode;
        // A shared handle, never a copy; see the constructor.
        juce::ValueTree currentMap;
        DefaultTable userTable;
    };

    // The mode attribute and the name of each live mode's map, as a mapping file spells them.
    struct ModeText { const char* slug; const char* name; };
    // Indexed by mode number: mackie is 0, logic 1, pro-tools 2 and user-defined 3, the order in
    // which the tests below find the maps in the modes tree.
    const ModeText liveModeTexts[] = { { "mackie", "MCP" }, { "logic", "Logic" }, { "pro-tools", "HUI" },
                                       { "user-defined", "User Defined (MCP)" } };

    // The mapping file of a map as the format prescribes it, built line by line.
    juce::String expectedFileText (const juce::String& slug, const juce::String& name,
                                   const std::function<expected::Assignment (int)>& assignment)
    {
        // Indexed by the value CtKind::kindOfId returns for an id, so this order has to follow
        // that numbering.
        static const char* const kinds[] = { "button", "knob", "jog-wheel", "fader", "master-fader" };
        juce::String text;
        // CRLF line endings, a blank line after the declaration and two spaces of indent per
        // level: the whole saved file is compared with this text, so any difference in layout
        // fails.
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
             << "<map mode=\"" << slug << "\" name=\"" << name << "\">\r\n"
             << "  <controls>\r\n";

        // One line per control id from 1 to 108, in id order, with attributes in the order id,
        // kind, type, chan, value.
        for (int id = 1; id <= 108; ++id)
        {
            const auto a = assignment (id);
            text << "    <control id=\"" << id << "\" kind=\"" << kinds[CtKind::kindOfId (id)]
                 << "\" type=\"" << a.type << "\" chan=\"" << a.chan << "\" value=\"" << a.value << "\"/>\r\n";
        }

        text << "  </controls>\r\n</map>\r\n";
        return text;
    }

    // The attribute text is spliced in as it is, so callers write their own quotes and can pass
    // malformed, repeated or missing attributes. Everything sits on one LF-terminated line; for
    // example mapFile ("mode=\"logic\"", "") gives the declaration, then <map
    // mode="logic"><controls></controls></map>. root lets a test use another root element name.
    juce::String mapFile (const juce::String& rootAndMode, const juce::String& controls,
                          const juce::String& root = "map")
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " " + rootAndMode
             + "><controls>" + controls + "</controls></" + root + ">\n";
    }

    // The numbers are written as they stand, so refusal tests can pass ids, channels and values
    // outside their ranges, such as 0, -1, 17, 109 or 128.
    juce::String control (int id, const juce::String& kind, const juce::String& type, int chan, int value)
    {
        return "<control id=\"" + juce::String (id) + "\" kind=\"" + kind + "\" type=\"" + type
             + "\" chan=\"" + juce::String (chan) + "\" value=\"" + juce::String (value) + "\"/>";
    }

    struct KestalObject : public KestalFixture
    {
        // getNonexistentChildFile gives a new name on each call, so files written in one test
        // never replace each other. The folder is created here because the TemporaryFile only
        // provides a unique path and creates nothing.
        juce::File write (const juce::String& text)
        {
            auto file = folder.getFile().getNonexistentChildFile ("map", ".pelto");
            folder.getFile().createDirectory();
            file.replaceWithText (text);
            return file;
        }

        // Used as the path of a folder, not of a file.
        juce::TemporaryFile folder { "kestal-maps" };

        // The folder can hold many files and links, so it is removed together with everything in
        // it.
        ~KestalObject() override { folder.getFile().deleteRecursively(); }
    };

    //==============================================================================
    TEST_F (KestalObject, StartsWithTheFourDefaultMapsAndMcpCurrent)
    {
        auto& s = state();
        // One map per live mode, with the modes tree as their parent.
        ASSERT_EQ (s.modes.getNumChildren(), 4);
        EXPECT_TRUE (s.modes.hasType (Tags::modes));

        for (int m = 0; m < 4; ++m)
            EXPECT_EQ (s.modes.getChild (m)[Tags::mode].toString(), liveModeTexts[m].slug);

        // The "current" attribute holds the current mode's slug, not its number.
        EXPECT_EQ (s.modes["current"].toString(), "mackie");
        EXPECT_EQ (s.currentMap.tree, s.modes.getChild (0));   // the node itself, not a copy
        EXPECT_EQ (s.productId, 176);
        EXPECT_EQ (s.currentMode, 0);
        EXPECT_TRUE (s.deviceName.isEmpty());
        // The mode as reported outward matches the mode number that the state holds.
        EXPECT_EQ ((int) kestal->getCurrCtMode(), 0);
    }

    TEST_F (KestalObject, SwitchingModesKeepsEveryMapsEdits)
    {
        auto& s = state();
        // Changed through currentMap, which is the stored map itself, so the edit lands in modes.
        s.currentMap.getControl (7).setProperty (Tags::value, 99, nullptr);

        // Switching repoints currentMap to another child and also updates "current" and
        // getCurrCtMode.
        s.setCurrentMode (2);
        EXPECT_EQ (s.currentMap.tree, s.modes.getChild (2));
        EXPECT_EQ (s.modes["current"].toString(), "pro-tools");
        EXPECT_EQ ((int) kestal->getCurrCtMode(), 2);

        s.setCurrentMode (0);
        // Back in mode 0 the edit is still there, because switching only changes which node is
        // current and copies nothing.
        EXPECT_EQ ((int) s.currentMap.getControl (7)[Tags::value], 99);
    }

    TEST_F (KestalObject, AModeWithoutAMapLeavesNoCurrentMap)
    {
        // Mode 5 has no map: the slug is still recorded, but there is no current map, and
        // getCurrCtMode stays at 0.
        state().setCurrentMode (5);
        EXPECT_FALSE (state().currentMap.tree.isValid());
        EXPECT_EQ (state().modes["current"].toString(), "samplitude");
        EXPECT_EQ ((int) kestal->getCurrCtMode(), 0);
        EXPECT_FALSE (state().findMode (5).isValid());
    }

    //==============================================================================
    TEST_F (KestalObject, SavesTheMapInTheMappingFileFormat)
    {
        // Mode 3 is expected to save the MCP defaults, the same assignments as mode 0.
        struct Case { int mode; std::function<expected::Assignment (int)> assignment; };

        for (const auto& c : { Case { 0, expected::mcpDefault }, Case { 1, expected::logicDefault },
                               Case { 2, expected::huiDefault }, Case { 3, expected::mcpDefault } })
        {
            state().setCurrentMode (c.mode);
            // The same file in every iteration, so each save must replace what the previous one
            // wrote.
            auto file = folder.getFile().getChildFile ("saved.pelto");
            folder.getFile().createDirectory();

            ASSERT_TRUE (kestal->saveCurrentMapping (file).wasOk());

            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            // The whole text is compared, so layout, attribute order and line endings all have to
            // match exactly.
            EXPECT_EQ (bytes.toString(), expectedFileText (liveModeTexts[c.mode].slug,
                                                           liveModeTexts[c.mode].name, c.assignment))
                << "mode " << c.mode;
        }
    }

    TEST_F (KestalObject, SaveLoadAndSaveAgainGiveTheSameBytes)
    {
        for (int m : { 1, 3 })
        {
            state().setCurrentMode (m);
            // Edits to a value and a channel, so the round trip carries more than the defaults.
            state().currentMap.getControl (42).setProperty (Tags::value, 17, nullptr);
            state().currentMap.getControl (93).setProperty (Tags::chan, 4, nullptr);

            auto first = folder.getFile().getChildFile ("first.pelto");
            auto second = folder.getFile().getChildFile ("second.pelto");
            folder.getFile().createDirectory();

            ASSERT_TRUE (kestal->saveCurrentMapping (first).wasOk());
            // Moving to mode 0 first means the check that follows shows that the load took its
            // mode from the file.
            state().setCurrentMode (0);
            ASSERT_TRUE (kestal->openFile (first).wasOk());
            EXPECT_EQ (state().currentMode, m);
            ASSERT_TRUE (kestal->saveCurrentMapping (second).wasOk());

            juce::MemoryBlock a, b;
            first.loadFileAsData (a);
            second.loadFileAsData (b);
            // Saving, loading and saving again must write identical bytes.
            EXPECT_EQ (a, b) << "mode " << m;
        }
    }

    // Masks st_mode with 07777, keeping the permission, setuid, setgid and sticky bits and
    // dropping the file type; a file set to 0444 gives 0444. stat follows links, so a link reports
    // its target's bits, and -1 means stat failed.
    int permissionsOf (const juce::File& f)
    {
        struct stat info {};
        return stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    }

    TEST_F (KestalObject, ASaveThatCannotBeWrittenFailsAndLeavesTheTargetAsItWas)
    {
        const auto base = folder.getFile();
        base.createDirectory();

        // A folder that does not exist, a folder with something in it, an empty folder, a link
        // to a folder, a write-protected file and a link to one.
        const auto occupied = base.getChildFile ("occupied");
        // File::create also creates the missing parent, so "occupied" becomes a folder holding one
        // file.
        occupied.getChildFile ("inside").create();
        const auto empty = base.getChildFile ("empty");
        empty.createDirectory();
        const auto linkToFolder = base.getChildFile ("folder-link.pelto");
        // The link is named like a mapping file but leads to a folder.
        ASSERT_TRUE (empty.createSymbolicLink (linkToFolder, true));
        const auto protectedFile = base.getChildFile ("protected.pelto");
        ASSERT_TRUE (protectedFile.replaceWithText ("keep me"));
        // The file is made read-only for everyone.
        ASSERT_EQ (chmod (protectedFile.getFullPathName().toRawUTF8(), 0444), 0);
        const auto linkToProtected = base.getChildFile ("protected-link.pelto");
        ASSERT_TRUE (protectedFile.createSymbolicLink (linkToProtected, true));

        // Six targets, each of which must fail with the same message for a failed write, whatever
        // the reason it cannot be written.
        for (auto target : { base.getChildFile ("missing-folder/map.pelto"), occupied, empty, linkToFolder,
                             protectedFile, linkToProtected })
        {
            auto result = kestal->saveCurrentMapping (target);
            EXPECT_TRUE (result.failed()) << target.getFullPathName();
            EXPECT_EQ (result.getErrorMessage(), "Failed to write mapping file");
        }

        EXPECT_TRUE (occupied.getChildFile ("inside").existsAsFile());
        EXPECT_TRUE (empty.isDirectory());
        EXPECT_TRUE (linkToFolder.isSymbolicLink());
        EXPECT_EQ (protectedFile.loadFileAsString(), "keep me");
        EXPECT_EQ (permissionsOf (protectedFile), 0444);
        EXPECT_TRUE (linkToProtected.isSymbolicLink());
        // The five entries are occupied, empty, the two links and the protected file. Links are
        // not followed, so each link counts once. A temporary file left behind by a failed save,
        // or a "missing-folder" created by one, would raise the count.
        EXPECT_EQ (base.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size(), 5)
            << "a temporary file was left behind";

        // With no current map the save fails with a different message, and it must not create the
        // target at all.
        state().currentMap = CtMap (juce::ValueTree());
        auto untouched = base.getChildFile ("untouched.pelto");
        auto result = kestal->saveCurrentMapping (untouched);
        EXPECT_EQ (result.getErrorMessage(), "Could not save current mapping to disk");
        EXPECT_FALSE (untouched.exists());
    }

    TEST_F (KestalObject, SavingThroughALinkReplacesTheFileItLeadsToAndKeepsItsPermissions)
    {
        const auto base = folder.getFile();
        base.getChildFile ("maps").createDirectory();
        // The bytes a save writes to a plain file are the reference for every save through a link
        // below.
        auto expectedBytes = [this, &base]
        {
            const auto plain = base.getChildFile ("plain.pelto");
            EXPECT_TRUE (kestal->saveCurrentMapping (plain).wasOk());
            return plain.loadFileAsString();
        };
        const auto wanted = expectedBytes();

        // An existing private file, reached through a relative link and a chain of two links;
        // and a link to a file that is not there yet.
        const auto real = base.getChildFile ("maps/real.pelto");

        const auto relative = base.getChildFile ("relative.pelto");
        // POSIX symlink stores the relative path as given, and it resolves against the link's own
        // folder; createSymbolicLink is used for the other links.
        ASSERT_EQ (symlink ("maps/real.pelto", relative.getFullPathName().toRawUTF8()), 0);
        const auto chained = base.getChildFile ("chained.pelto");
        // chained leads to relative, which leads to real: two links to follow.
        ASSERT_TRUE (relative.createSymbolicLink (chained, true));
        const auto dangling = base.getChildFile ("dangling.pelto");
        // The link's target does not exist yet.
        ASSERT_TRUE (base.getChildFile ("maps/new.pelto").createSymbolicLink (dangling, true));

        // Each round resets the target to other text and mode 0640. The save must write through
        // the link, leave the link a link, and keep the target's mode rather than the mode a newly
        // made file gets.
        for (auto link : { relative, chained })
        {
            ASSERT_TRUE (real.replaceWithText ("old"));
            ASSERT_EQ (chmod (real.getFullPathName().toRawUTF8(), 0640), 0);
            ASSERT_TRUE (kestal->saveCurrentMapping (link).wasOk()) << link.getFileName();
            EXPECT_TRUE (link.isSymbolicLink()) << link.getFileName();
            EXPECT_EQ (real.loadFileAsString(), wanted) << link.getFileName();
            EXPECT_EQ (permissionsOf (real), 0640) << link.getFileName();
        }

        // Saving through a dangling link creates the file it leads to and keeps the link.
        ASSERT_TRUE (kestal->saveCurrentMapping (dangling).wasOk());
        EXPECT_TRUE (dangling.isSymbolicLink());
        EXPECT_EQ (base.getChildFile ("maps/new.pelto").loadFileAsString(), wanted);

        // A plain file is replaced as it was, its permissions kept.
        ASSERT_TRUE (real.replaceWithText ("old"));
        // A plain file with mode 0600 must keep 0600 after being replaced.
        ASSERT_EQ (chmod (real.getFullPathName().toRawUTF8(), 0600), 0);
        ASSERT_TRUE (kestal->saveCurrentMapping (real).wasOk());
        EXPECT_EQ (real.loadFileAsString(), wanted);
        EXPECT_EQ (permissionsOf (real), 0600);
    }

    //==============================================================================
    TEST_F (KestalObject, LoadingReplacesTheMapOfTheFilesModeInPlace)
    {
        // The text of every map except Logic's, which is the only one the load may change.
        const auto otherMaps = [this] { return treeText (state().modes.getChild (0)) + treeText (state().modes.getChild (2))
                                                 + treeText (state().modes.getChild (3)); };
        const auto before = otherMaps();
        DefaultTable userTable;
        // A Logic file must not touch the user-defined table.
        std::memcpy (userTable, ud, sizeof (ud));

        // The file holds only control 49; the other 107 must be added when it loads.
        auto file = write (mapFile ("mode=\"logic\" name=\"Logic\"", control (49, "button", "note", 1, 33)));

        // Loading the same file twice must replace map 1 in place each time, never append a fifth
        // map.
        for (int load = 0; load < 2; ++load)
        {
            ASSERT_TRUE (kestal->openFile (file).wasOk());

            ASSERT_EQ (state().modes.getNumChildren(), 4);
            EXPECT_EQ (state().modes.getChild (1)[Tags::mode].toString(), "logic");
            // Completed to 108 controls, though the file holds one.
            EXPECT_EQ (state().modes.getChild (1).getChildWithName (Tags::controls).getNumChildren(), 108);
            EXPECT_EQ (state().currentMode, 1);
            // The loaded map becomes current as the stored node itself.
            EXPECT_EQ (state().currentMap.tree, state().modes.getChild (1));
            EXPECT_EQ (state().modes["current"].toString(), "logic");
            EXPECT_EQ (otherMaps(), before);
            EXPECT_EQ (std::memcmp (userTable, ud, sizeof (ud)), 0);
        }

        // Numbers come back as text, and read as the same numbers.
        EXPECT_EQ ((int) state().currentMap.getControl (49)[Tags::value], 33);
        EXPECT_EQ (Defa::getMsVal (49), 71);
    }

    // The expected modes: no mode attribute gives 0; " logic " with blanks is trimmed to 1;
    // "Logic" with a capital does not match "logic" and gives 0; a tab before user-defined is
    // trimmed to 3.
    TEST_F (KestalObject, AMissingPaddedOrUnknownModeTextLoadsAsThatModeAndBecomesCurrent)
    {
        struct Case { const char* attributes; int mode; };

        for (auto c : { Case { "name=\"x\"", 0 }, Case { "mode=\" logic \"", 1 },
                        Case { "mode=\"Logic\"", 0 }, Case { "mode=\"\tuser-defined\"", 3 } })
        {
            // Starting from mode 2, which no case expects, so each result comes from the file.
            state().setCurrentMode (2);
            ASSERT_TRUE (kestal->openFile (write (mapFile (c.attributes, control (1, "button", "cc", 2, 5)))).wasOk())
                << c.attributes;

            EXPECT_EQ (state().currentMode, c.mode) << c.attributes;
            ASSERT_TRUE (state().currentMap.tree.isValid()) << c.attributes;
            EXPECT_EQ (state().currentMap.tree, state().modes.getChild (c.mode)) << c.attributes;
            // The map's mode attribute is rewritten in its plain form: " logic " is stored as
            // "logic", and a missing mode as "mackie".
            EXPECT_EQ (state().currentMap.tree[Tags::mode].toString(), liveModeTexts[c.mode].slug);
            EXPECT_EQ ((int) state().currentMap.getControl (1)[Tags::value], 5);
            EXPECT_EQ (state().modes.getNumChildren(), 4);
        }
    }

    TEST_F (KestalObject, AMapLoadedWithoutAModeIsSavedWithItFirst)
    {
        // No mode attribute, and an attribute that no other code reads.
        ASSERT_TRUE (kestal->openFile (write (mapFile ("name=\"mine\" extra=\"1\"", control (1, "button", "note", 1, 3)))).wasOk());

        auto saved = folder.getFile().getChildFile ("saved.pelto");
        ASSERT_TRUE (kestal->saveCurrentMapping (saved).wasOk());
        // The mode that was filled in is written before the file's own attributes, which keep
        // their order.
        EXPECT_TRUE (saved.loadFileAsString().contains ("<map mode=\"mackie\" name=\"mine\" extra=\"1\">"))
            << saved.loadFileAsString();
    }

    TEST_F (KestalObject, LoadingAUserDefinedFileRebuildsTheUserTable)
    {
        // Types cc, pitch, an unknown type, note on a fader, program, and a control with no type,
        // channel or value; ids out of order.
        const auto controls = control (1, "button", "cc", 3, 64)
                            + control (2, "button", "pitch", 16, 127)
                            + control (3, "button", "bogus", 5, 10)
                            + control (100, "fader", "note", 2, 0)
                            + control (6, "button", "program", 7, 5)
                            + "<control id=\"4\" kind=\"button\"/>";   // type, chan and value missing

        ASSERT_TRUE (kestal->openFile (write (mapFile ("mode=\"user-defined\"", controls))).wasOk());
        EXPECT_EQ (state().currentMode, 3);

        struct Entry { int id, b0, b1, b2; };

        // Each row of ud follows the MIDI layout: a type nibble, then a status byte of type and
        // channel minus one, then the value. cc on channel 3 gives 0xB0 + 2 = 0xB2, and pitch on
        // channel 16 gives 0xEF. The unknown type and the control with no type both read as notes;
        // a missing channel reads as 1 and a missing value as 0.
        for (auto e : { Entry { 1, 0xB, 0xB2, 64 }, Entry { 2, 0xE, 0xEF, 127 }, Entry { 3, 0x9, 0x94, 10 },
                        Entry { 100, 0x9, 0x91, 0 }, Entry { 4, 0x9, 0x90, 0 },
                        // A program change, as the editor stores it.
                        Entry { 6, 0xC, 0xC6, 5 },
                        // Controls the file does not hold become notes on channel 1, number 0.
                        Entry { 5, 0x9, 0x90, 0 }, Entry { 91, 0x9, 0x90, 0 }, Entry { 108, 0x9, 0x90, 0 } })
        {
            // Rows of ud are indexed by id minus one.
            EXPECT_EQ (ud[e.id - 1][0], e.b0) << e.id;
            EXPECT_EQ (ud[e.id - 1][1], e.b1) << e.id;
            EXPECT_EQ (ud[e.id - 1][2], e.b2) << e.id;
        }
    }

    // What a map of the mode holds for a control that the file does not: the built-in
    // assignment, and in the user-defined mode what its table gives such a control.
    expected::Assignment standIn (int mode, int id)
    {
        // In mode 3 a control absent from the file gets a note on channel 1 with number 0,
        // matching the table rows checked below; every other mode gives its built-in assignment.
        return mode == 3 ? expected::Assignment { "note", 1, 0 } : expected::expectedDefault (mode, id);
    }

    TEST_F (KestalObject, AFileWithControlsMissingIsCompletedWithWhatItsModeGivesThem)
    {
        // A few controls of every kind, with values of the file's own.
        const std::map<int, expected::Assignment> inFile {
            { 2, { "cc", 3, 77 } }, { 41, { "note", 1, 5 } }, { 90, { "note", 2, 126 } },
            { 93, { "pitch", 1, 9 } }, { 99, { "cc", 4, 2 } }, { 101, { "pitch", 5, 1 } },
        };

        for (int mode = 0; mode < 4; ++mode)
        {
            juce::String controls;
            // std::map iterates in ascending id, so the file already lists its controls in id
            // order, and each kind is derived from its id so that the kind is valid.
            for (const auto& [id, a] : inFile)
                controls << control (id, CtKind::slugForType (CtKind::kindOfId (id)), a.type, a.chan, a.value);

            const juce::String slug (liveModeTexts[mode].slug), name (liveModeTexts[mode].name);
            ASSERT_TRUE (kestal->openFile (write (mapFile ("mode=\"" + slug + "\" name=\"" + name + "\"", controls))).wasOk());
            ASSERT_EQ (state().currentMode, mode);

            // The expected assignment of each id: the file's own where the file has one, otherwise
            // what the mode supplies.
            auto assignment = [&] (int id)
            {
                auto it = inFile.find (id);
                return it != inFile.end() ? it->second : standIn (mode, id);
            };

            // The saved copy holds all 108 controls in id order, as a map of the system does.
            auto saved = folder.getFile().getChildFile ("completed.pelto");
            folder.getFile().createDirectory();
            ASSERT_TRUE (kestal->saveCurrentMapping (saved).wasOk());
            // The text is compared whole, so every added control has to appear in its id position
            // with its mode's values.
            EXPECT_EQ (saved.loadFileAsString(), expectedFileText (slug, name, assignment)) << "mode " << mode;

            // Only the user-defined mode rebuilds ud: every id listed here is absent from the file
            // and must read note, channel 1, number 0.
            if (mode == 3)
                for (int id : { 1, 42, 91, 100, 108 })
                {
                    EXPECT_EQ (ud[id - 1][0], 0x9) << id;
                    EXPECT_EQ (ud[id - 1][1], 0x90) << id;
                    EXPECT_EQ (ud[id - 1][2], 0) << id;
                }
        }
    }

    TEST_F (KestalObject, MissingControlsTakeTheirPlaceBeforeTheFirstControlOfAHigherId)
    {
        struct Case { const char* what; juce::String controls; std::vector<int> firstIds; };

        // Traced for "out of order" (the file lists 4, then 2): the missing 1 and 3 go in front of
        // 4, the first control with a higher id, giving 1, 3, 4, 2; ids 5 to 108 have no higher id
        // after them, so they follow at the end.
        const Case cases[] = {
            // Without a controls element one is made.
            { "no controls at all", {}, { 1, 2, 3, 4 } },
            { "in order",           control (3, "button", "note", 1, 9) + control (100, "fader", "pitch", 1, 0), { 1, 2, 3, 4 } },
            // Out of order the file's own order stays; the gaps fill in front of higher ids.
            { "out of order",       control (4, "button", "note", 1, 9) + control (2, "button", "note", 1, 8), { 1, 3, 4, 2, 5 } },
        };

        for (const auto& c : cases)
        {
            // With no controls the map is self-closing, so no controls element exists until the
            // loader makes one.
            const auto text = c.controls.isEmpty()
                ? juce::String ("<?xml version=\"1.0\"?>\n<map mode=\"logic\" name=\"Logic\"/>\n")
                : mapFile ("mode=\"logic\" name=\"Logic\"", c.controls);
            ASSERT_TRUE (kestal->openFile (write (text)).wasOk()) << c.what;

            const auto controls = state().currentMap.tree.getChildWithName (Tags::controls);
            ASSERT_EQ (controls.getNumChildren(), 108) << c.what;

            // Only the first positions are checked for order; the loop below checks that every id
            // is present.
            for (size_t i = 0; i < c.firstIds.size(); ++i)
                EXPECT_EQ ((int) controls.getChild ((int) i)[Tags::id], c.firstIds[i]) << c.what << ", position " << i;

            for (int id = 1; id <= 108; ++id)
                EXPECT_TRUE (state().currentMap.getControl (id).isValid()) << c.what << ", id " << id;
        }
    }

    TEST_F (KestalObject, TheFileGuardLetsTheSystemsOwnFilesThrough)
    {
        // A name with every character the writer escapes, a map padded to exactly the largest
        // size, and a map whose controls hold elements down to the deepest nesting let through.
        state().setCurrentMode (1);
        // A name holding every character the writer escapes, plus one two-byte UTF-8 character; it
        // must read back character for character after a save and a load.
        state().currentMap.tree.setProperty (Tags::name, juce::String::fromUTF8 ("A&B <\"x\"> 'y' \xc3\xa9"), nullptr);
        folder.getFile().createDirectory();
        auto saved = folder.getFile().getChildFile ("escaped.pelto");
        ASSERT_TRUE (kestal->saveCurrentMapping (saved).wasOk());
        state().setCurrentMode (0);
        ASSERT_TRUE (kestal->openFile (saved).wasOk());
        EXPECT_EQ (state().currentMap.tree[Tags::name].toString(), juce::String::fromUTF8 ("A&B <\"x\"> 'y' \xc3\xa9"));

        auto text = mapFile ("mode=\"logic\"", control (1, "button", "note", 1, 4));
        // "<!--" and "-->" add 7 bytes, so L + 7 + (maxBytes - L - 7) spaces is exactly maxBytes.
        // length() counts characters, which equals bytes here only because the text is all ASCII.
        text = text + "<!--" + juce::String::repeatedString (" ", (int) MappingFileText::maxBytes - text.length() - 7) + "-->";
        ASSERT_EQ (text.getNumBytesAsUTF8(), (size_t) MappingFileText::maxBytes);
        // An empty file with a fresh name, filled with replaceWithData so the bytes are written
        // exactly as given; replaceWithText would rewrite the LF line endings and change the size.
        auto padded = write ({});
        ASSERT_TRUE (padded.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        ASSERT_TRUE (kestal->openFile (padded).wasOk());
        EXPECT_EQ ((int) state().currentMap.getControl (1)[Tags::value], 4);

        juce::String deep;
        // map, controls and control take levels 1 to 3, so the x elements run from level 4 to
        // maxDepth and the deepest one sits exactly at the limit. The refused case below nests
        // maxDepth - 2 of them, one more level than this.
        for (int level = 4; level <= MappingFileText::maxDepth; ++level) deep << "<x>";
        for (int level = 4; level <= MappingFileText::maxDepth; ++level) deep << "</x>";
        // A control with child elements and no type or channel still loads, with its value taken.
        ASSERT_TRUE (kestal->openFile (write (mapFile ("mode=\"logic\"", "<control id=\"1\" kind=\"button\" value=\"6\">"
                                                                         + deep + "</control>"))).wasOk());
        EXPECT_EQ ((int) state().currentMap.getControl (1)[Tags::value], 6);
    }

    TEST_F (KestalObject, RefusedFilesChangeNothing)
    {
        struct Case { const char* why; juce::String text; };

        const juce::String good = control (1, "button", "note", 1, 0);
        const Case cases[] = {
            { "not XML",                "this is not a mapping" },
            { "empty file",             "" },
            { "another root element",   mapFile ("mode=\"logic\"", good, "modes") },
            { "a mode without a table", mapFile ("mode=\"cubase\"", good) },
            { "another mode slug",      mapFile ("mode=\"bitwig\"", good) },
            { "id 0",                   mapFile ("mode=\"logic\"", control (0, "button", "note", 1, 0)) },
            { "id 109",                 mapFile ("mode=\"logic\"", control (109, "button", "note", 1, 0)) },
            { "negative id",            mapFile ("mode=\"logic\"", control (-1, "button", "note", 1, 0)) },
            { "id that is no number",   mapFile ("mode=\"logic\"", "<control id=\"one\" kind=\"button\"/>") },
            { "id missing",             mapFile ("mode=\"logic\"", "<control kind=\"button\"/>") },
            { "id with a leading zero", mapFile ("mode=\"logic\"", "<control id=\"07\" kind=\"button\"/>") },
            { "kind missing",           mapFile ("mode=\"logic\"", "<control id=\"100\" type=\"pitch\"/>") },
            { "repeated id",            mapFile ("mode=\"user-defined\"", good + control (1, "button", "cc", 2, 3)) },
            { "channel 0",              mapFile ("mode=\"user-defined\"", control (5, "button", "note", 0, 0)) },
            { "channel 17",             mapFile ("mode=\"user-defined\"", control (5, "button", "note", 17, 0)) },
            { "number 128",             mapFile ("mode=\"logic\"", control (5, "button", "note", 1, 128)) },
            { "negative number",        mapFile ("mode=\"logic\"", control (5, "button", "note", 1, -1)) },
            { "number that is no number", mapFile ("mode=\"logic\"", "<control id=\"5\" kind=\"button\" value=\"x\"/>") },
            { "kind of another control", mapFile ("mode=\"mackie\"", control (91, "button", "cc", 1, 16)) },
            // The framework's parser recurses once per level: a file nested this deep once
            // overflowed the stack while it was parsed.
            { "50,000 levels of nesting", "<?xml version=\"1.0\"?>\n" + juce::String::repeatedString ("<map>", 50000)
                                           + juce::String::repeatedString ("</map>", 50000) },
            { "nested one level too deep", mapFile ("mode=\"logic\"", "<control id=\"1\" kind=\"button\">"
                                           + juce::String::repeatedString ("<x>", MappingFileText::maxDepth - 2)
                                           + juce::String::repeatedString ("</x>", MappingFileText::maxDepth - 2) + "</control>") },
            { "larger than the limit", mapFile ("mode=\"logic\"", good) + juce::String::repeatedString (" ", (int) MappingFileText::maxBytes) },
            { "a document type declaration", "<?xml version=\"1.0\"?>\n<!DOCTYPE map [<!ENTITY e \"<controls/>\">]>\n"
                                             "<map mode=\"logic\">&e;</map>\n" },
            // The parser once looped for ever on text after an instruction.
            { "an instruction before text",  "<map mode=\"mackie\"><?p?>x</map>" },
            { "the same among the controls", mapFile ("mode=\"logic\"", "<?p?> " + good + "<?p?>x") },
            { "more names than the parser is given", mapFile ("mode=\"logic\" " + juce::String::repeatedString ("a=\"\" ", fenz::maxPlainXmlNames), good) },
        };

        // User-defined mode and a changed row of ud, so a refused file that rebuilt the user table
        // or switched mode would show in the snapshot.
        state().setCurrentMode (3);
        ud[10][2] = 42;
        // Taken once, so every case must leave the same state as this one.
        const Snapshot before (*kestal);

        for (const auto& c : cases)
        {
            // Each case goes to a new file, and every kind of refusal gives the same message.
            auto result = kestal->openFile (write (c.text));
            EXPECT_TRUE (result.failed()) << c.why;
            EXPECT_EQ (result.getErrorMessage(), "Could not load mapping data") << c.why;
            before.expectUnchanged (*kestal);
        }

        // A file that does not exist is refused in the same way and changes nothing.
        auto result = kestal->openFile (folder.getFile().getChildFile ("does-not-exist.pelto"));
        EXPECT_EQ (result.getErrorMessage(), "Could not load mapping data");
        before.expectUnchanged (*kestal);

        // Bytes that are not UTF-8 once overran the heap while they were decoded; they read as
        // Windows-1252 now (below), and a NUL after them makes bytes that are no text at all.
        juce::MemoryBlock bytes;
        // 21 is the 20 characters of the element plus the single byte 0x80; the length is passed
        // so that the string literal's NUL is not appended here.
        bytes.append ("<map mode=\"mackie\"/>\x80", 21);
        bytes.append (juce::String::repeatedString ("x", 200000).toRawUTF8(), 200000);
        bytes.append ("\0", 1);
        const auto notText = write ({});
        ASSERT_TRUE (notText.replaceWithData (bytes.getData(), bytes.getSize()));

        result = kestal->openFile (notText);
        EXPECT_EQ (result.getErrorMessage(), "Could not load mapping data");
        before.expectUnchanged (*kestal);
    }

    // A file saved in a single-byte code page loads as the framework reads such a text, every
    // byte as its Windows-1252 character, a long run after the byte too.
    TEST_F (KestalObject, AFileNotInUtf8LoadsReadAsWindows1252)
    {
        // "@" marks the place for the raw bytes; the long comment after it makes the text after
        // the high bytes long.
        const auto text = mapFile ("mode=\"logic\" name=\"@\"", control (49, "button", "note", 1, 33))
                        + "<!--" + juce::String::repeatedString ("x", 200000) + "-->";
        // The index of "@" is also its byte offset, because everything before it is ASCII.
        const auto at = (size_t) text.indexOfChar ('@');
        juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
        bytes.removeSection (at, 1);
        // Six raw bytes, two of them above 0x7F, so the file is not valid UTF-8 and is read as
        // Windows-1252.
        bytes.insert ("Caf\xE9 \x80", 6, at);

        const auto file = write ({});
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        ASSERT_TRUE (kestal->openFile (file).wasOk());
        EXPECT_EQ (state().currentMode, 1);
        // Each of the two high bytes becomes one character, stored as two and three bytes of
        // UTF-8.
        EXPECT_EQ (state().currentMap.tree["name"].toString(), juce::String (juce::CharPointer_UTF8 ("Caf\xC3\xA9 \xE2\x82\xAC")));
        EXPECT_EQ ((int) state().currentMap.getControl (49)[Tags::value], 33);
    }

    // What the editor saves, it opens again. The file is loaded, saved, loaded again and saved
    // again: the second load gives the same map as the first (the same mode, the same name
    // character for character, the same controls) and the second save the same bytes as the
    // first. Raw in the map's name: every character that the framework's writer saves as a
    // character reference, the control characters and U+FFFE and U+FFFF among them; in a file
    // that is not UTF-8, the bytes that Windows-1252 leaves undefined, which read as U+0007;
    // such references themselves, as the editor once saved them.
    TEST_F (KestalObject, WhatItSavesLoadsAgainAsTheSameMap)
    {
        // A label, the raw bytes put into the name, and the name the load must produce from them.
        struct Case { juce::String what; juce::MemoryBlock written; juce::String name; };
        std::vector<Case> cases;

        const auto add = [&] (const juce::String& what, const void* bytes, size_t size, const juce::String& name)
        {
            cases.push_back ({ what, juce::MemoryBlock (bytes, size), name });
        };

        const auto character = [] (juce::juce_wchar c) { return juce::String::charToString (c); };

        // Labels the character by its code point, so 0x1B is labelled "U+001B as UTF-8".
        const auto addUtf8 = [&] (juce::juce_wchar c)
        {
            const auto text = character (c);
            add ("U+" + juce::String::toHexString ((int) c).toUpperCase().paddedLeft ('0', 4) + " as UTF-8",
                 text.toRawUTF8(), text.getNumBytesAsUTF8(), text);
        };

        for (juce::juce_wchar c = 0x01; c <= 0x1F; ++c)
            addUtf8 (c);   // tab, LF and CR among them

        // DEL and the C1 control range.
        for (juce::juce_wchar c = 0x7F; c <= 0x9F; ++c)
            addUtf8 (c);

        // The two noncharacters, one ordinary character beyond ASCII, and one character outside
        // the Basic Multilingual Plane, which takes four bytes in UTF-8.
        for (const juce::juce_wchar c : { 0xFFFE, 0xFFFF, 0xE9, 0x10000 })
            addUtf8 (c);

        // A single byte above 0x7F on its own makes the file invalid UTF-8. 0xE9 is defined in
        // Windows-1252 and reads as U+00E9; the other five are undefined and read as U+0007.
        for (const juce::uint8 byte : std::initializer_list<juce::uint8> { 0x81, 0x8D, 0x8F, 0x90, 0x9D, 0xE9 })
            add ("byte " + juce::String::toHexString ((int) byte) + " in a file that is not UTF-8", &byte, 1,
                 character (byte == 0xE9 ? 0xE9 : 0x07));

        struct Reference { const char* text; juce::String name; };

        // References written in the file are decoded on load; the five predefined entities give &
        // < > " '.
        for (const auto& r : { Reference { "&#7;", character (0x07) }, Reference { "&#x1B;", character (0x1B) },
                               Reference { "&#65534;", character (0xFFFE) }, Reference { "&amp;&lt;&gt;&quot;&apos;", "&<>\"'" } })
            add (juce::String ("the reference ") + r.text, r.text, strlen (r.text), r.name);

        folder.getFile().createDirectory();
        const auto first = folder.getFile().getChildFile ("first.pelto");
        const auto second = folder.getFile().getChildFile ("second.pelto");

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);

            // A map of the Logic mode named "a", the case's bytes and "b", with one control.
            const auto text = mapFile ("mode=\"logic\" name=\"a@b\"", control (49, "button", "note", 1, 33));
            // The case's bytes replace the "@", so the name is "a", those bytes and "b".
            juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
            const auto at = (size_t) text.indexOfChar ('@');
            bytes.removeSection (at, 1);
            bytes.insert (c.written.getData(), c.written.getSize(), at);

            const auto file = write ({});
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

            // Starting from mode 0 makes mode 1 after the load come from the file.
            state().setCurrentMode (0);
            ASSERT_TRUE (kestal->openFile (file).wasOk());
            ASSERT_EQ (state().currentMode, 1);
            ASSERT_EQ (state().currentMap.tree[Tags::name].toString(), "a" + c.name + "b");
            ASSERT_EQ ((int) state().currentMap.getControl (49)[Tags::value], 33);
            // A deep copy: the next load replaces the current map, and this copy keeps what the
            // first load gave.
            const auto loaded = state().currentMap.tree.createCopy();

            ASSERT_TRUE (kestal->saveCurrentMapping (first).wasOk());
            state().setCurrentMode (0);
            ASSERT_TRUE (kestal->openFile (first).wasOk()) << "the saved file: " << first.loadFileAsString();
            EXPECT_EQ (state().currentMode, 1);
            // isEquivalentTo compares properties and children, since the reloaded map is another
            // node.
            EXPECT_TRUE (state().currentMap.tree.isEquivalentTo (loaded))
                << treeText (state().currentMap.tree) << "\ninstead of\n" << treeText (loaded);

            ASSERT_TRUE (kestal->saveCurrentMapping (second).wasOk());
            juce::MemoryBlock a, b;
            ASSERT_TRUE (first.loadFileAsData (a) && second.loadFileAsData (b));
            // The second save must give the same bytes as the first.
            EXPECT_EQ (a, b);
        }
    }

    // An attribute written twice counts once, with its first value: the editor loads the map
    // that the first values make and saves that same map, not one of the later values (which
    // here name another mode and a number that no control takes, so that the saved file would
    // be another mode's map, or be refused). A value under a "base64:" name is text like any
    // other, kept as it stands, and never decoded into bytes sized by the file.
    TEST_F (KestalObject, AnAttributeWrittenTwiceLoadsAndSavesWithItsFirstValue)
    {
        // Later duplicates of mode, name, value and chan hold another mode, a value above 127 and
        // channel 17; the base64 names carry values that are not base64 text.
        const auto file = write (mapFile ("mode=\"logic\" name=\"First\" mode=\"mackie\" name=\"Second\" "
                                          "base64:x=\"-1.\" base64:y=\"2000000000.AB\"",
                                          "<control id=\"49\" kind=\"button\" type=\"note\" chan=\"2\" value=\"33\" "
                                          "value=\"200\" chan=\"17\"/>"));
        folder.getFile().createDirectory();
        const auto saved = folder.getFile().getChildFile ("saved.pelto");

        // The second round loads what the first round saved and saves it again, so the saved file
        // must pass the same checks as the file it came from.
        for (const auto& source : { file, saved })
        {
            SCOPED_TRACE (source.getFileName());
            state().setCurrentMode (0);
            ASSERT_TRUE (kestal->openFile (source).wasOk()) << source.loadFileAsString();
            EXPECT_EQ (state().currentMode, 1);
            EXPECT_EQ (state().currentMap.tree[Tags::name].toString(), "First");
            EXPECT_EQ ((int) state().currentMap.getControl (49)[Tags::chan], 2);
            EXPECT_EQ ((int) state().currentMap.getControl (49)[Tags::value], 33);
            EXPECT_EQ (state().currentMap.tree["base64:x"].toString(), "-1.");
            EXPECT_EQ (state().currentMap.tree["base64:y"].toString(), "2000000000.AB");
            ASSERT_TRUE (kestal->saveCurrentMapping (saved).wasOk());
        }

        const auto text = saved.loadFileAsString();
        // The saved map keeps only the first value of each attribute, in the order the attributes
        // first appeared.
        EXPECT_TRUE (text.contains ("<map mode=\"logic\" name=\"First\" base64:x=\"-1.\" base64:y=\"2000000000.AB\">")) << text;
        EXPECT_TRUE (text.contains ("<control id=\"49\" kind=\"button\" type=\"note\" chan=\"2\" value=\"33\"/>")) << text;
    }

    // A map that the editor could not open again once saved is not saved, and the file chosen
    // stays as it was. The writer's text of a map can be far longer than the file it came from:
    // a name of control characters is written as character references; a long element name is
    // repeated as blanks at the start of each line of its attributes. And the controls that the
    // loader adds to a file that lacks them can take a map past the names the loader takes.
    TEST_F (KestalObject, AMapThatWouldNotLoadAgainIsNotSaved)
    {
        // n empty attributes named a0 upward; attributes (2) gives  a0="" a1="".
        const auto attributes = [] (int n)
        {
            juce::String text;
            for (int i = 0; i < n; ++i) text << " a" << i << "=\"\"";
            return text;
        };

        const auto aControl = control (49, "button", "note", 1, 33);
        struct Case { const char* what; juce::String text; };
        // The first two loaded files are small, but the writer's text of them is far longer. In
        // the third, the file's own names are within fenz::maxPlainXmlNames, and the 107 controls
        // the loader adds take the map past it.
        const Case cases[] = {
            { "a name of 300,000 control characters",
              mapFile ("mode=\"logic\" name=\"" + juce::String::repeatedString (juce::String::charToString (1), 300000) + "\"", aControl) },
            { "an element with a name of 20,000 letters and 1,000 attributes",
              mapFile ("mode=\"logic\"", aControl).replace ("</controls>", "</controls><" + juce::String::repeatedString ("x", 20000)
                                                                              + attributes (1000) + "/>") },
            { "names the loader takes, and 107 controls missing",
              mapFile ("mode=\"logic\"", aControl).replace ("</controls>", "</controls><x" + attributes (fenz::maxPlainXmlNames - 20) + "/>") },
        };

        folder.getFile().createDirectory();
        const auto target = folder.getFile().getChildFile ("target.pelto");

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // The target holds known text, so a save that wrote anything at all would show.
            ASSERT_TRUE (target.replaceWithText ("what was there"));
            // Each of these files loads; only the save has to be refused.
            ASSERT_TRUE (kestal->openFile (write (c.text)).wasOk());

            const auto result = kestal->saveCurrentMapping (target);
            // The same message as for a target that cannot be written.
            EXPECT_EQ (result.getErrorMessage(), "Failed to write mapping file");
            EXPECT_EQ (target.loadFileAsString(), "what was there");
        }
    }

    // A map whose saved text is the largest file the loader reads is saved and loads again
    // whole; one byte more and it is not saved.
    TEST_F (KestalObject, AMapSavedToTheLargestSizeLoadsAgain)
    {
        folder.getFile().createDirectory();
        const auto target = folder.getFile().getChildFile ("target.pelto");
        state().setCurrentMode (1);
        // An empty name, so the first save measures the size of the file without one.
        state().currentMap.tree.setProperty (Tags::name, "", nullptr);
        ASSERT_TRUE (kestal->saveCurrentMapping (target).wasOk());

        // "x" is one byte and written unescaped, so a name of maxBytes minus that size brings the
        // file to exactly maxBytes.
        const auto name = juce::String::repeatedString ("x", (int) (MappingFileText::maxBytes - target.getSize()));
        state().currentMap.tree.setProperty (Tags::name, name, nullptr);
        ASSERT_TRUE (kestal->saveCurrentMapping (target).wasOk());
        EXPECT_EQ (target.getSize(), MappingFileText::maxBytes);

        state().setCurrentMode (0);
        ASSERT_TRUE (kestal->openFile (target).wasOk());
        EXPECT_EQ (state().currentMode, 1);
        EXPECT_EQ (state().currentMap.tree[Tags::name].toString(), name);

        // One byte more must be refused, and the earlier file stays at its full size.
        state().currentMap.tree.setProperty (Tags::name, name + "x", nullptr);
        EXPECT_EQ (kestal->saveCurrentMapping (target).getErrorMessage(), "Failed to write mapping file");
        EXPECT_EQ (target.getSize(), MappingFileText::maxBytes);
    }

    //==============================================================================
    TEST_F (KestalObject, WritesAllMapsIntoTheSettingsFileWhenDeleted)
    {
        state().setCurrentMode (1);
        // An edit that must reach the settings file.
        state().currentMap.getControl (12).setProperty (Tags::value, 88, nullptr);
        const auto modesText = treeText (state().modes);

        const auto folderName = Kestal::settingsFolderName();
        ASSERT_TRUE (juce::File::isAbsolutePath (folderName));
        const auto settingsFile = juce::File (folderName).getChildFile ("Kestal.conf");
        // Deleted first, so its existence afterwards shows that deleting the object wrote it.
        settingsFile.deleteFile();

        Kestal::deleteInstance();
        ASSERT_TRUE (settingsFile.existsAsFile());

        // Read back with the same compressed binary format that the object writes.
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsCompressedBinary;
        juce::PropertiesFile written (settingsFile, options);

        // Exactly one property: all the maps as a single line of tree text, without an XML
        // declaration.
        EXPECT_EQ (written.getAllProperties().size(), 1);
        const auto stored = written.getValue ("modes");
        EXPECT_EQ (stored, modesText);
        EXPECT_FALSE (stored.containsChar ('\n'));
        EXPECT_FALSE (stored.startsWith ("<?xml"));

        // The object is never made again in the same run.
        EXPECT_EQ (Kestal::getInstance(), nullptr);
        EXPECT_EQ (Kestal::getInstanceWithoutCreating(), nullptr);
    }
}

// Without the fixture: the settings of an earlier run must not be read back.
TEST (KestalStartUp, IgnoresTheSettingsFileOfAnEarlierRun)
{
    const auto settingsFile = juce::File (Kestal::settingsFolderName()).getChildFile ("Kestal.conf");
    settingsFile.getParentDirectory().createDirectory();
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsCompressedBinary;
        juce::PropertiesFile earlier (settingsFile, options);
        // An earlier run's settings: mode logic current and one map of mackie without controls.
        earlier.setValue ("modes", "<modes current=\"logic\"><map mode=\"mackie\" name=\"MCP\"/></modes>");
        ASSERT_TRUE (earlier.save());
    }

    std::string whyNot;
    // Gives nullptr, with the reason in whyNot, when a fresh object cannot be made; the test is
    // then skipped.
    auto* kestal = testsupport::makeFreshKestal (whyNot);

    if (kestal == nullptr)
        GTEST_SKIP() << whyNot;

    ASSERT_NE (kestal, nullptr);
    EXPECT_EQ (kestal->impl->currentMode, 0);
    EXPECT_EQ (kestal->impl->modes.getNumChildren(), 4);
    // Control 108 holds the default "pitch", which the earlier map has no control to provide, so
    // the object started from its built-in maps.
    EXPECT_EQ (kestal->impl->currentMap.getControl (108)[Tags::type].toString(), "pitch");
    // Deleting the object writes the settings file again, as the test above checks.
    Kestal::deleteInstance();
}
