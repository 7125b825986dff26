/*
 * Drives a simulated control surface through its firmware-upgrade dialogue the way a host would.
 * The host's packets are built here byte by byte from the protocol's rules, and the tests check
 * the surface's answers, notes, port lists and written image. The UpgradeModeTest fixture owns a
 * fake port layer, a surface whose answers come at once, the host's upgrade output and input, and
 * an AnswerLog that records each answer with its thread and time under one mutex. A test first
 * sends the mode request twice on the normal port, then opens the upgrade ports by name, then
 * sends packets as one message per byte; answersTo collects what arrived during a send.
 * Parameterised suites cover refused packets and fault switches; other tests cover resets,
 * restarts, the state file, the environment, delayed answers and callbacks that use the port
 * layer.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FakeMidiPorts.h"
#include "FifoWatchdog.h"
#include "RandomImage.h"
#include "ScopedEnvironment.h"
#include "StringLists.h"
#include "TemporaryFolder.h"
#include "fenz_VirtualSurface.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace fenz;
using namespace testsupport;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

using Model = VirtualSurface::Model;
using Mode = VirtualSurface::Mode;
using Stage = UpgradeFaults::Stage;
using Bytes = std::vector<juce::uint8>;
using Sequence = std::vector<Bytes>;

namespace
{

//==============================================================================
// The host's side of the upgrade dialogue, written from the byte rules of the protocol.

const juce::String upgradePort ("Fenz firmware upgrade");

// Splits the family number into two 7-bit bytes: for 176, 176 >> 7 is 1 and 176 % 128 is 48
// (0x30). That is why the log test expects F0 1D 03 01 30 00 7F 7F F7 for the first request.
Bytes request (int family)
{
    return { 0xf0, 0x1d, 0x03, (juce::uint8) (family >> 7), (juce::uint8) (family % 128), 0x00, 0x7f, 0x7f, 0xf7 };
}

// The other request form is one byte shorter and has 0x55 where the first form has 00 7F. The
// surface ignores it even for family 176, as RequestsForAnotherFamilyAreIgnoredWithANote checks.
Bytes secondRequest (int product)
{
    return { 0xf0, 0x1d, 0x03, (juce::uint8) (product >> 7), (juce::uint8) (product % 128), 0x55, 0x7f, 0xf7 };
}

// The checksum is the plain byte sum modulo 256. For connect, the ten 0x55 lead bytes give 850 and
// 1D 03 00 49 7F 00 add 232, so the sum is 1082. 1082 % 256 is 58, the 0x3A the encoding test
// expects.
juce::uint8 sumOf (const Bytes& bytes)
{
    // An int holds any sum here: even 530 bytes of 0xFF add up to only 135150.
    int sum = 0;

    for (auto b : bytes)
        sum += b;

    return (juce::uint8) (sum % 256);
}

// Builds the 15 bytes every packet starts with. The command lands at index 14, which is where
// sendPacket looks to tell data packets apart.
Bytes head (juce::uint8 command)
{
    Bytes b { 0x1d, 0x03, 0x00, 0x49, command };
    // The ten lead bytes go in front of the fixed four, so indices 0 to 9 are 0x55 and 1D 03 00 49
    // sit at 10 to 13.
    b.insert (b.begin(), 10, 0x55);
    return b;
}

// A command packet is 17 bytes: the head, the argument at index 15, and the checksum at index 16,
// which is the index the refusal cases overwrite.
Bytes commandPacket (juce::uint8 command, juce::uint8 argument)
{
    auto b = head (command);
    b.push_back (argument);
    // The sum is taken before it is appended, so it covers every byte but itself; resummed keeps
    // the same order.
    b.push_back (sumOf (b));
    return b;
}

// Connect is answered with code 7F; its argument must be 00, as the connect-argument refusal
// shows.
const Bytes connectPacket = commandPacket (0x7f, 0x00);
// Reset is command 02: 850 + 29 + 3 + 73 + 2 is 957, and 957 % 256 gives the 0xBD the encoding
// test checks.
const Bytes resetPacket = commandPacket (0x02, 0x00);
// Erase defaults to argument 0x70, the byte the tamrel surface takes; 0x71 changes the checksum to
// 0x2C and is refused with a note.
Bytes erasePacket (juce::uint8 eraseByte = 0x70)  { return commandPacket (0x00, eraseByte); }

// Bytes past the end of the image are taken from fill, so that a test can tell them apart.
Bytes dataPacket (const Bytes& image, int block, juce::uint8 fill = 0x00)
{
    // The data command is 0x01. The block index goes at 15 and a 00 at 16; the surface refuses a
    // block whose byte 16 is anything else, even when its sum is correct.
    auto b = head (0x01);
    b.push_back ((juce::uint8) block);
    b.push_back (0x00);

    // Always 512 payload bytes, so every data packet is 15 + 2 + 512 + 1 = 530 bytes, whatever the
    // image size.
    for (size_t i = 0; i < 512; ++i)
    {
        // Block b carries image bytes b*512 to b*512 + 511. For a 1300-byte image, block 2 carries
        // bytes 1024 to 1299 followed by 236 fill bytes.
        const auto at = (size_t) block * 512 + i;
        b.push_back (at < image.size() ? image[at] : fill);
    }

    // The checksum sits at index 529, the byte the data-checksum refusal bumps by one.
    b.push_back (sumOf (b));
    return b;
}

// Each packet byte travels as a 9F message carrying its high and low nibble. For example, 0x3A
// becomes 9F 03 0A, and the erase sum 0x2B becomes the 9F 02 0B the log test looks for.
Bytes transport (juce::uint8 byte)  { return { 0x9f, (juce::uint8) (byte >> 4), (juce::uint8) (byte & 0x0f) }; }

// Wraps raw bytes, sysex included, in one message the port layer sends as it is.
juce::MidiMessage toMessage (const Bytes& b)  { return juce::MidiMessage (b.data(), (int) b.size()); }

// The surface's answer to a packet is 9F, the code, 00. The codes match the command byte (7F, 00,
// 01, 02) unless a fault switch changes them.
Bytes answer (juce::uint8 code)  { return { 0x9f, code, 0x00 }; }

// The CRC-32 of zip and PNG, bit by bit, as the reset note gives it.
juce::String crc32Text (const Bytes& bytes)
{
    // A reflected CRC-32 with polynomial 0xEDB88320, started at all ones and inverted at the end;
    // for the check string 123456789 it gives CBF43926.
    juce::uint32 crc = 0xffffffffu;

    for (auto b : bytes)
    {
        crc ^= b;

        // One shift per bit, lowest bit first; when the bit shifted out is 1, the polynomial is
        // folded in.
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }

    // Printed as eight upper-case hex digits, padded with zeros, so it compares letter for letter
    // with the surface's reset note.
    return juce::String::toHexString ((juce::int64) (crc ^ 0xffffffffu)).paddedLeft ('0', 8).toUpperCase();
}

// Notes become std::string so that gmock matchers such as StartsWith and ElementsAre can compare
// and print them.
std::vector<std::string> toStrings (const juce::StringArray& texts)
{
    std::vector<std::string> result;

    for (const auto& text : texts)
        result.push_back (text.toStdString());

    return result;
}

//==============================================================================
// What the host's input receives, with the thread each message came on.
class AnswerLog : public juce::MidiInputCallback
{
public:
    // Runs on whichever thread delivers the answer: the sending thread when the answer delay is 0,
    // and a thread of the surface's otherwise.
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m) override
    {
        {
            // Message, thread and time are pushed under one lock, so index i of each vector
            // describes the same answer.
            const std::lock_guard<std::mutex> guard (mutex);
            messages.emplace_back (m.getRawData(), m.getRawData() + m.getRawDataSize());
            threads.push_back (std::this_thread::get_id());
            times.push_back (std::chrono::steady_clock::now());

            // The hook runs with the non-recursive mutex held, so it must not call getMessages or
            // waitFor on this log. The callback tests only touch the port layer and the fixture's
            // input from it.
            if (onMessage)
                onMessage();
        }

        // The notify comes after the lock is released, so a thread woken in waitFor can take the
        // mutex at once.
        arrived.notify_all();
    }

    // Waits (bounded) until n messages have come.
    bool waitFor (size_t n)
    {
        std::unique_lock<std::mutex> guard (mutex);
        // The predicate is checked before the first wait and after each wakeup, so messages that
        // came before the call count and spurious wakeups are ignored; the result is false after
        // ten seconds.
        return arrived.wait_for (guard, std::chrono::seconds (10), [&] { return messages.size() >= n; });
    }

    Sequence getMessages()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        // Returns a copy taken under the lock, so the caller can compare it while answers keep
        // arriving.
        return messages;
    }

    std::mutex mutex;
    std::condition_variable arrived;
    Sequence messages;
    // Filled in step with messages; the delay tests read threads and times directly and clear all
    // three between runs.
    std::vector<std::thread::id> threads;
    std::vector<std::chrono::steady_clock::time_point> times;
    std::function<void()> onMessage;   // runs in the callback, mutex held
};

//==============================================================================
// A surface, and the host's ports on it: the normal output, and once in upgrade mode the
// upgrade output and input, as the upgrader opens them (by name, through the port layer).
class UpgradeModeTest : public ::testing::Test
{
protected:
    FakeMidiPorts system;   // no machine ports: only the surface's
    std::unique_ptr<VirtualSurface> surface;
    std::unique_ptr<MidiOutputPort> output;
    std::unique_ptr<MidiInputPort> input;
    // Declared last, so it is destroyed first; TearDown releases the input before that, so the
    // input never outlives the log it delivers to.
    AnswerLog answers;

    void SetUp() override
    {
        // Gives each test a fresh tamrel surface; tests that need another model or a clean record
        // build their own in its place.
        surface = std::make_unique<VirtualSurface> (Model::tamrel);
        // A delay of 0 makes answers arrive before the send returns, which answersTo depends on;
        // the delay tests set their own.
        surface->setAnswerDelay (0);
        // After install, the port lists show the surface's normal ports, as the first mode test
        // checks.
        surface->install();
    }

    void TearDown() override
    {
        // Ports are released before the surface they were opened on, and the input first because
        // it delivers into answers.
        input.reset();
        output.reset();
        surface.reset();
    }

    static std::unique_ptr<MidiOutputPort> openOutputNamed (const juce::String& name)
    {
        // indexOf gives -1 for a name that is not listed, for example the normal port after the
        // switch. The result is then nullptr, and no other port is opened by mistake.
        const auto index = MidiPorts::getOutputNames().indexOf (name);
        return index >= 0 ? MidiPorts::openOutput (index) : nullptr;
    }

    static void sendMessages (MidiOutputPort& port, const Sequence& messages)
    {
        for (const auto& m : messages)
            port.sendMessageNow (toMessage (m));
    }

    // As the upgrader sends it: the request twice on the normal port.
    void sendRequest (const Bytes& message = request (176))
    {
        auto normal = openOutputNamed (surface->getPortName());
        ASSERT_NE (normal, nullptr);
        // The first copy switches the mode and removes the normal port, so the second copy arrives
        // on a port that no longer shows and only adds a note.
        sendMessages (*normal, { message, message });
    }

    void enterUpgradeMode()
    {
        sendRequest();
        // The notes are printed on failure to show why the request was not taken.
        ASSERT_EQ (surface->getMode(), Mode::upgrade) << surface->getNotes().joinIntoString ("\n");
        // The upgrade ports can be looked up only after the switch, since they do not show before
        // it.
        openUpgradePorts();
    }

    void openUpgradePorts()
    {
        // Looked up by name, so a missing upgrade port fails here instead of a later send going to
        // some other port.
        output = openOutputNamed (upgradePort);
        ASSERT_NE (output, nullptr);

        const auto index = MidiPorts::getInputNames().indexOf (upgradePort);
        ASSERT_GE (index, 0);
        input = MidiPorts::openInput (index, answers);
        ASSERT_NE (input, nullptr);
        // Started at once so that the first answer, the one to connect, is recorded.
        input->start();
    }

    // Every byte as one message; data packets as blocks of one, as the upgrader sends them.
    void sendPacket (const Bytes& packet)
    {
        // Byte 14 is the command, and 0x01 marks a data packet; the size check keeps a short
        // sequence from being read past its end.
        const bool isData = packet.size() > 14 && packet[14] == 0x01;

        for (auto byte : packet)
        {
            const auto message = toMessage (transport (byte));

            // Data bytes go through the block-sending path, and command bytes through the
            // single-message path, so the surface's packet reader is fed through both.
            if (isData)
            {
                juce::MidiBuffer buffer;
                buffer.addEvent (message, 0);
                output->sendBlockOfMessagesNow (buffer);
            }
            else
            {
                output->sendMessageNow (message);
            }
        }
    }

    // The answers of one packet, sent now.
    Sequence answersTo (const Bytes& packet)
    {
        // Counts the log before sending instead of clearing it, so earlier answers stay in the log
        // for later checks.
        const auto before = answers.getMessages().size();
        sendPacket (packet);
        const auto all = answers.getMessages();
        // With answer delay 0, every answer to the packet has arrived by the time sendPacket
        // returns. With a delay this returns nothing, so the delayed tests wait on the log
        // instead.
        return { all.begin() + (long) before, all.end() };
    }

    // Returns the notes from index first onward. Paired with a count taken before a step, it shows
    // only that step's notes.
    juce::StringArray notesSince (size_t first)
    {
        const auto notes = surface->getNotes();
        juce::StringArray result;

        for (int i = (int) first; i < notes.size(); ++i)
            result.add (notes[i]);

        return result;
    }

    // connect, erase, every block, reset: the whole dialogue for an image.
    std::vector<Bytes> dialogue (const Bytes& image, juce::uint8 fill = 0x00)
    {
        std::vector<Bytes> packets { connectPacket, erasePacket() };

        // One packet per started block of 512 bytes. For 1300 bytes that is blocks 0, 1 and 2
        // (1536 is not below 1300), six packets in all; an empty image gives only connect, erase
        // and reset.
        for (int block = 0; (size_t) block * 512 < image.size(); ++block)
            packets.push_back (dataPacket (image, block, fill));

        packets.push_back (resetPacket);
        return packets;
    }
};

} // namespace

//==============================================================================
TEST (UpgradeEncoding, TheTestsPacketsFollowTheByteRules)
{
    // Ten lead bytes, the fixed four, command 7F, argument 00 and checksum 3A, the value sumOf
    // works out.
    EXPECT_EQ (connectPacket, (Bytes { 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55,
                                       0x1d, 0x03, 0x00, 0x49, 0x7f, 0x00, 0x3a }));
    EXPECT_EQ (erasePacket().back(), 0x2b);
    EXPECT_EQ (erasePacket (0x71).back(), 0x2c);
    EXPECT_EQ (resetPacket.back(), 0xbd);
    // 530 bytes: 15 head bytes, the index, a zero, 512 payload bytes and the checksum.
    EXPECT_EQ (dataPacket (Bytes (512, 0x01), 0).size(), 530u);
    EXPECT_EQ (transport (0x3a), (Bytes { 0x9f, 0x03, 0x0a }));
    // The well-known CRC-32 check value, so crc32Text computes the same CRC as the surface's reset
    // note.
    EXPECT_EQ (crc32Text ({ '1', '2', '3', '4', '5', '6', '7', '8', '9' }), "CBF43926");
}

//==============================================================================
TEST_F (UpgradeModeTest, TheRequestForItsFamilySwapsItsPortsForTheUpgradePorts)
{
    // Makes a fresh surface for each model in place of the fixture's; its answer delay is never
    // read here.
    for (auto model : { Model::tamrel, Model::ostrel })
    {
        surface = std::make_unique<VirtualSurface> (model);
        surface->install();
        const auto name = surface->getPortName();

        // Before the request, the lists hold only the surface's normal ports, one output and one
        // input.
        EXPECT_THAT (toVector (MidiPorts::getOutputNames()), ElementsAre (name));
        EXPECT_THAT (toVector (MidiPorts::getInputNames()), ElementsAre (name));

        // Both models answer to the main unit's family.
        auto normal = openOutputNamed (name);
        ASSERT_NE (normal, nullptr);
        // One copy alone switches the mode, and the switch has happened by the time the send
        // returns.
        normal->sendMessageNow (toMessage (request (176)));

        EXPECT_EQ (surface->getMode(), Mode::upgrade);
        EXPECT_THAT (toVector (MidiPorts::getOutputNames()), ElementsAre ("Fenz firmware upgrade"));
        EXPECT_THAT (toVector (MidiPorts::getInputNames()), ElementsAre ("Fenz firmware upgrade"));
        // Notes index 0 is the switch itself, since this surface was made in this run of the loop.
        EXPECT_THAT (surface->getNotes()[0].toStdString(), StartsWith ("# upgrade mode"));

        // The request's second copy reaches a port that is gone.
        normal->sendMessageNow (toMessage (request (176)));
        EXPECT_EQ (surface->getMode(), Mode::upgrade);
        // Both copies are recorded as received, even the one that came on a port the surface no
        // longer shows.
        EXPECT_EQ (surface->getReceivedMessages(), (Sequence { request (176), request (176) }));
        EXPECT_THAT (surface->getNotes()[1].toStdString(), HasSubstr ("no longer shows"));
    }
}

TEST_F (UpgradeModeTest, RequestsForAnotherFamilyAreIgnoredWithANote)
{
    // Four families other than 176, plus the second request form for 102 and even for 176; each
    // note must name the number that was asked for.
    for (const auto& [message, mentions] : { std::pair { request (177), "177" },
                                             std::pair { request (79), "79" },
                                             std::pair { request (110), "110" },
                                             std::pair { request (102), "102" },
                                             std::pair { secondRequest (102), "102" },
                                             std::pair { secondRequest (176), "176" } })
    {
        // Clears the record and the notes, so each case counts only its own notes.
        surface->clearRecord();
        sendRequest (message);

        EXPECT_EQ (surface->getMode(), Mode::normal) << mentions;
        EXPECT_THAT (toVector (MidiPorts::getOutputNames()), ElementsAre ("Varn Tamrel Virtual"));

        const auto notes = surface->getNotes();
        // Two notes, one for each copy sendRequest sent.
        ASSERT_EQ (notes.size(), 2) << notes.joinIntoString ("\n");
        EXPECT_THAT (notes[0].toStdString(), HasSubstr ("ignored"));
        EXPECT_THAT (notes[0].toStdString(), HasSubstr (mentions));
    }

    // Ignored requests do not raise the refused-transfer count, which only broken transfers on the
    // normal port add to.
    EXPECT_EQ (surface->getNumTransfersRefused(), 0) << "a request is no broken transfer";
}

TEST_F (UpgradeModeTest, WithinATransferARequestOnlyBreaksItAndTheNextCopyIsTaken)
{
    // The 32 messages 9F j 00, for j from 0 to 31, open a transfer on the normal port, just as the
    // same lead-in opens the mapping in the reset test; the next message is read as that
    // transfer's header.
    auto normal = openOutputNamed (surface->getPortName());

    for (int j = 0; j < 32; ++j)
        normal->sendMessageNow (toMessage ({ 0x9f, (juce::uint8) j, 0x00 }));

    // Where the header stands, the request reads as a header for no mode.
    normal->sendMessageNow (toMessage (request (176)));
    // The request in the header's place counts as one refused transfer and does not switch the
    // mode.
    EXPECT_EQ (surface->getMode(), Mode::normal);
    EXPECT_EQ (surface->getNumTransfersRefused(), 1);

    // The second copy comes outside any transfer, so it is taken as a request.
    normal->sendMessageNow (toMessage (request (176)));
    EXPECT_EQ (surface->getMode(), Mode::upgrade);
}

//==============================================================================
TEST_F (UpgradeModeTest, AnswersEachPacketItTakesWithItsCodeOnTheUpgradeInput)
{
    enterUpgradeMode();
    // 1500 bytes make blocks 0 to 2; the last block holds 476 image bytes and zero fill.
    const auto image = randomImage (1500, 1);

    // Exactly one answer per packet: 7F for connect, 00 for erase, 01 for each block and 02 for
    // reset.
    EXPECT_EQ (answersTo (connectPacket), (Sequence { answer (0x7f) }));
    EXPECT_EQ (answersTo (erasePacket()), (Sequence { answer (0x00) }));

    for (int block = 0; block < 3; ++block)
        EXPECT_EQ (answersTo (dataPacket (image, block)), (Sequence { answer (0x01) })) << "block " << block;

    EXPECT_EQ (answersTo (resetPacket), (Sequence { answer (0x02) }));
    EXPECT_THAT (toVector (surface->getNotes()).back().toStdString(), StartsWith ("# normal mode"));
}

TEST_F (UpgradeModeTest, ItsOtherInputsHearNothingOfTheUpgrade)
{
    AnswerLog normalInput;
    // Index 0 is the normal input at this point; it is started so that anything sent to it would
    // be recorded.
    auto normal = MidiPorts::openInput (0, normalInput);
    normal->start();

    enterUpgradeMode();
    answersTo (connectPacket);
    // A message sent to the host in upgrade mode reaches only the upgrade input, arriving after
    // the connect answer.
    surface->sendToHost (toMessage ({ 0x9f, 0x05, 0x00 }));

    EXPECT_THAT (normalInput.getMessages(), IsEmpty());
    EXPECT_EQ (answers.getMessages(), (Sequence { answer (0x7f), { 0x9f, 0x05, 0x00 } }));
}

//==============================================================================
// Each case leads up to one faulty packet or message (after connect, erase and block 0 where
// it says so), which gets no answer and one note; then the surface still takes the packet the
// host should have sent.
struct RefusalCase
{
    // The case's name, printed by PrintTo and turned into the gtest parameter name.
    const char* name;
    int stepsBefore;            // 0 none, 1 connect, 2 and erase, 3 and block 0
    // Builds the faulty messages when called, from shared packets that it does not change.
    std::function<Sequence()> faulty;
    // Text that one of the notes written after the fault must contain.
    const char* noteSays;
    Bytes correctAfter;         // empty: the next packet of the dialogue
};

// Gives gtest a short name to print for each parameter instead of its bytes.
static void PrintTo (const RefusalCase& c, std::ostream* os)  { *os << c.name; }

// Each instance of this suite runs on a fresh fixture, so no case sees another's surface.
class Refusal : public UpgradeModeTest, public ::testing::WithParamInterface<RefusalCase> {};

namespace
{
// Three whole blocks with no fill; seed 7 gives every case the same bytes.
const Bytes image3 = randomImage (3 * 512, 7);

// Turns a packet into its per-byte transport messages, so a case can insert, drop or cut messages
// before sending.
Sequence asMessages (const Bytes& packet)
{
    Sequence s;

    for (auto byte : packet)
        s.push_back (transport (byte));

    return s;
}

// Takes the packet by value, so shared packets such as connectPacket stay as they are.
Bytes withByte (Bytes packet, size_t at, juce::uint8 value)
{
    packet[at] = value;
    return packet;
}

// Replaces the last byte with a fresh sum, so a changed byte passes the checksum and the surface
// must refuse it for another reason.
Bytes resummed (Bytes packet)
{
    packet.pop_back();
    packet.push_back (sumOf (packet));
    return packet;
}
}

TEST_P (Refusal, GetsNoAnswerAndANoteAndTheDialogueGoesOn)
{
    const auto& c = GetParam();
    enterUpgradeMode();

    // The packets that come before a fault, in dialogue order; stepsBefore takes the first 0 to 3
    // of them.
    const std::vector<Bytes> steps { connectPacket, erasePacket(), dataPacket (image3, 0) };

    // Each earlier step must be answered exactly once, or the fault would reach a surface in some
    // other state.
    for (int i = 0; i < c.stepsBefore; ++i)
        ASSERT_EQ (answersTo (steps[(size_t) i]).size(), 1u) << i;

    // These counts are taken after the steps, so the checks below see only what the fault caused.
    const auto notesBefore = (size_t) surface->getNotes().size();
    const auto answersBefore = answers.getMessages().size();

    // Sent as raw messages rather than through sendPacket, since a case may include stray messages
    // that are not transport bytes.
    sendMessages (*output, c.faulty());

    EXPECT_EQ (answers.getMessages().size(), answersBefore) << "no answer";
    const auto notes = notesSince (notesBefore);
    ASSERT_GE (notes.size(), 1);
    // The notes are joined, so the text may sit in any note the fault produced.
    EXPECT_THAT (notes.joinIntoString ("\n").toStdString(), HasSubstr (c.noteSays));

    // The packet the host should have sent. For 0 to 2 steps this is steps[stepsBefore], since a
    // refused block 0 still leaves block 0 expected. After all three steps it is block 1.
    const auto next = c.correctAfter.empty() ? (c.stepsBefore < 3 ? steps[(size_t) c.stepsBefore] : dataPacket (image3, 1))
                                             : c.correctAfter;
    // One answer shows the refusal left the dialogue where it was, neither moved on nor started
    // over.
    EXPECT_EQ (answersTo (next).size(), 1u) << surface->getNotes().joinIntoString ("\n");
    EXPECT_EQ (surface->getMode(), Mode::upgrade);
}

// In "connect checksum", byte 16 is set to 3B while the bytes sum to 3A, hence the note's numbers.
// "Bytes outside a packet" inserts three junk messages and cuts the list to them, so only junk is
// sent. "Packet cut short" sends twelve erase bytes and then a stray 80 00 00.
INSTANTIATE_TEST_SUITE_P (
    Cases, Refusal,
    ::testing::Values (
        RefusalCase { "connect checksum", 0, [] { return asMessages (withByte (connectPacket, 16, 0x3b)); }, "checksum 3B, but its bytes sum to 3A", {} },
        RefusalCase { "erase checksum", 1, [] { return asMessages (withByte (erasePacket(), 16, 0x00)); }, "checksum", {} },
        RefusalCase { "data checksum", 3, [] { return asMessages (withByte (dataPacket (image3, 1), 529, (juce::uint8) (dataPacket (image3, 1)[529] + 1))); }, "checksum", {} },
        RefusalCase { "data byte spoilt", 3, [] { auto p = dataPacket (image3, 1); p[300] ^= 0x10; return asMessages (p); }, "checksum", {} },
        RefusalCase { "block index skipped", 2, [] { return asMessages (dataPacket (image3, 1)); }, "block index 1, expected 0", {} },
        RefusalCase { "block index repeated", 3, [] { return asMessages (dataPacket (image3, 0)); }, "block index 0, expected 1", {} },
        RefusalCase { "block before erase", 1, [] { return asMessages (dataPacket (image3, 0)); }, "before any erase", {} },
        RefusalCase { "erase before connect", 0, [] { return asMessages (erasePacket()); }, "no connect before it", {} },
        RefusalCase { "erase byte 71", 1, [] { return asMessages (erasePacket (0x71)); }, "erase byte 71, this device's is 70", {} },
        RefusalCase { "erase byte 00", 1, [] { return asMessages (erasePacket (0x00)); }, "erase byte 00", {} },
        RefusalCase { "connect argument", 0, [] { return asMessages (commandPacket (0x7f, 0x01)); }, "argument 01", {} },
        RefusalCase { "data byte 16", 3, [] { return asMessages (resummed (withByte (dataPacket (image3, 1), 16, 0x01))); }, "byte 16 is 01", {} },
        RefusalCase { "unknown command", 1, [] { return asMessages (commandPacket (0x05, 0x00)); }, "unknown command 05", {} },
        RefusalCase { "unknown command 49", 0, [] { return asMessages (commandPacket (0x49, 0x00)); }, "unknown command 49", {} },
        RefusalCase { "stray note", 1, [] { return Sequence { { 0x90, 0x3c, 0x7f } }; }, "stray message 90 3C 7F", {} },
        RefusalCase { "stray sysex", 1, [] { return Sequence { request (176) }; }, "stray message F0 1D", {} },
        RefusalCase { "nibble above 0F", 1, [] { return Sequence { { 0x9f, 0x10, 0x00 } }; }, "stray message 9F 10 00", {} },
        RefusalCase { "stray inside a packet", 1, [] { auto s = asMessages (erasePacket()); s.insert (s.begin() + 8, Bytes { 0x80, 0x00, 0x00 }); return s; }, "bytes of the packet begun are dropped", {} },
        RefusalCase { "bytes outside a packet", 1, [] { auto s = asMessages (erasePacket()); s.insert (s.begin(), { transport (0x12), transport (0x55), transport (0x34) }); s.resize (3); return s; }, "outside a packet", {} },
        RefusalCase { "packet cut short", 1, [] { auto s = asMessages (erasePacket()); s.resize (12); s.push_back ({ 0x80, 0x00, 0x00 }); return s; }, "the 12 bytes of the packet begun are dropped", {} }),
    [] (const ::testing::TestParamInfo<RefusalCase>& caseInfo)
    {
        // Parameter names may hold only letters, digits and underscores: other characters are
        // dropped and blanks become underscores, so "erase byte 71" becomes erase_byte_71.
        return juce::String (caseInfo.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789ABCDEF ")
                                             .replaceCharacter (' ', '_').toStdString();
    });

TEST_F (UpgradeModeTest, FindsAPacketHeadAfterJunkAndAfterExtraLeadBytes)
{
    enterUpgradeMode();

    // Junk, then a connect packet with two more 55s in front of it.
    sendMessages (*output, { transport (0x12), transport (0x55), transport (0x49) });
    // Twelve 0x55 bytes in a row: the surface takes the last ten as the lead and skips the first
    // two, which with the three junk bytes makes the five skipped bytes the note reports.
    Bytes padded { 0x55, 0x55 };
    padded.insert (padded.end(), connectPacket.begin(), connectPacket.end());

    EXPECT_EQ (answersTo (padded), (Sequence { answer (0x7f) })) << surface->getNotes().joinIntoString ("\n");
    EXPECT_THAT (surface->getNotes().joinIntoString ("\n").toStdString(), HasSubstr ("found after 5 skipped bytes"));
}

//==============================================================================
TEST_F (UpgradeModeTest, KeepsTheImageAsWrittenAndNamesItsSizeAndChecksumAtTheReset)
{
    // The upgrader fills the last block with zeros; the note gives the image without them, as
    // its file has it, and as written. Zeros of the image's own at its end read as padding,
    // but never more than the last block's share, and other fill bytes are not padding.
    struct Case { const char* what; size_t size; juce::uint8 fill; size_t ownZeros; size_t expectedOwn; };
    // expectedOwn is the size left once trailing zeros are taken off the padded image. It is 1300
    // with zero fill, 1536 with 0xAB fill, and 1296 when the image ends in four zeros of its own.
    // For a 1025-byte image ending in a zero it is 1025: at most 511 zeros come off, so the last
    // block keeps at least one byte.
    const Case cases[] = {
        { "zero padding",                       1300, 0x00, 0,   1300 },
        { "other fill bytes",                   1300, 0xab, 0,   1536 },
        { "no padding at all",                  1536, 0x00, 0,   1536 },
        { "a file ending in zeros",             1300, 0x00, 4,   1296 },
        { "a last block of one byte, a zero",   1025, 0x00, 1,   1025 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // SetUp and TearDown are called by hand so that each case gets a fresh surface; the
        // fixture's own calls still run around the whole test.
        SetUp();
        enterUpgradeMode();
        auto image = randomImage (c.size, 3);
        // The last byte before the image's own zeros is forced to be non-zero, so random zeros
        // cannot move the point where stripping stops.
        auto& lastOwnByte = image[c.size - c.ownZeros - 1];
        lastOwnByte = lastOwnByte == 0 ? 1 : lastOwnByte;
        // Sets the last ownZeros bytes to zero; with 0 nothing changes.
        std::fill (image.end() - (long) c.ownZeros, image.end(), 0);

        for (const auto& packet : dialogue (image, c.fill))
            ASSERT_EQ (answersTo (packet).size(), 1u);

        // Whole blocks, the last one with what followed the image in its packet.
        auto written = image;
        // The surface keeps whole blocks: the image and then the fill its last packet carried,
        // 1536 bytes in every case here.
        written.resize (1536, c.fill);
        EXPECT_EQ (surface->getWrittenImage(), written);

        const Bytes own (written.begin(), written.begin() + (long) c.expectedOwn);
        // Must match the reset note word for word, since contains compares whole notes.
        const auto note = "# reset: image of " + juce::String ((int) own.size()) + " bytes, CRC-32 " + crc32Text (own)
                        + " without the zeros that end its last block (the file's own size and CRC, unless the file"
                          " itself ends in zeros); as written, padded to 1536 bytes, CRC-32 " + crc32Text (written)
                        + "; answered 02";
        const auto notes = surface->getNotes();
        EXPECT_TRUE (notes.contains (note)) << note << "\n" << notes.joinIntoString ("\n");
        TearDown();
    }
}

TEST_F (UpgradeModeTest, TheNextEraseForgetsTheImage)
{
    enterUpgradeMode();

    // 2048 bytes are four whole blocks, and the reset returns the surface to normal mode.
    for (const auto& packet : dialogue (randomImage (2048, 4)))
        answersTo (packet);

    // The second switch opens new upgrade ports, which replace the fixture's output and input.
    enterUpgradeMode();
    const auto smaller = randomImage (512, 5);

    // The same size and seed give the same bytes again. Neither the reset nor the second switch
    // cleared the image.
    EXPECT_EQ (surface->getWrittenImage(), randomImage (2048, 4)) << "kept until the next erase";

    for (const auto& packet : dialogue (smaller))
        ASSERT_EQ (answersTo (packet).size(), 1u);

    // 512 bytes are exactly one block, so the written image equals it with no fill.
    EXPECT_EQ (surface->getWrittenImage(), smaller);
}

TEST_F (UpgradeModeTest, TakesNoBlockBeyondTheFirmwareArea)
{
    enterUpgradeMode();
    // 125 blocks, one more than the firmware area takes.
    const auto image = randomImage (125 * 512, 6);
    answersTo (connectPacket);
    answersTo (erasePacket());

    for (int block = 0; block < 124; ++block)
        ASSERT_EQ (answersTo (dataPacket (image, block)).size(), 1u) << block;

    // Block 124 is refused with no answer, and the written image stops at 124 * 512 bytes.
    EXPECT_THAT (answersTo (dataPacket (image, 124)), IsEmpty());
    EXPECT_THAT (surface->getNotes()[surface->getNotes().size() - 1].toStdString(), HasSubstr ("beyond the firmware area"));
    EXPECT_EQ (surface->getWrittenImage().size(), 124u * 512u);
}

//==============================================================================
TEST_F (UpgradeModeTest, TheResetBringsBackTheNormalPortsAndTheUpgradePortsDie)
{
    // Opened before the switch, to show later that a normal port opened before the switch stays
    // dead after the reset.
    auto oldNormal = openOutputNamed (surface->getPortName());
    enterUpgradeMode();
    answersTo (connectPacket);
    // Connect and then reset with no erase leave the firmware whole, so the reset returns to
    // normal mode.
    answersTo (resetPacket);

    EXPECT_EQ (surface->getMode(), Mode::normal);
    EXPECT_THAT (toVector (MidiPorts::getOutputNames()), ElementsAre ("Varn Tamrel Virtual"));
    EXPECT_THAT (toVector (MidiPorts::getInputNames()), ElementsAre ("Varn Tamrel Virtual"));

    // The upgrade output is dead: a connect on it is recorded, noted once, and not answered.
    const auto notesBefore = (size_t) surface->getNotes().size();
    // output still points at the upgrade port opened before the reset.
    EXPECT_THAT (answersTo (connectPacket), IsEmpty());
    EXPECT_THAT (toStrings (notesSince (notesBefore)), ElementsAre (StartsWith ("# a port the surface no longer shows")));

    // So is the normal port of before; a newly opened one takes a transfer again.
    Sequence mapping;

    // The 32-message lead-in that opens a transfer on the normal port.
    for (int j = 0; j < 32; ++j)
        mapping.push_back ({ 0x9f, (juce::uint8) j, 0x00 });

    // The transfer's sysex header; a newly opened normal port takes it below.
    mapping.push_back ({ 0xf0, 0x1d, 0x03, 0x01, 0x30, 0x00, 0x01, 0x7f, 0xf7 });

    // 216 data messages: indices 90 to 179 carry 08, and every other index carries 00.
    for (int i = 0; i < 216; ++i)
        mapping.push_back (i < 90 || (i >= 180 && i < 198) ? Bytes { 0x9f, 0x00, 0x00 }
                                                           : (i < 180 ? Bytes { 0x9f, 0x08, 0x00 } : Bytes { 0x9f, 0x00, 0x00 }));

    // The message that closes the transfer.
    mapping.push_back ({ 0x9e, 0x7f, 0x7f });

    // Sent on the port opened before the switch, so no transfer is taken.
    sendMessages (*oldNormal, mapping);
    EXPECT_EQ (surface->getNumTransfersTaken(), 0);

    auto newNormal = openOutputNamed (surface->getPortName());
    ASSERT_NE (newNormal, nullptr);
    // The same transfer on a newly opened normal port is taken once.
    sendMessages (*newNormal, mapping);
    EXPECT_EQ (surface->getNumTransfersTaken(), 1) << surface->getNotes().joinIntoString ("\n");
}

//==============================================================================
// The whole dialogue of a three-block image under each fault switch: the answers the host gets.
struct FaultCase
{
    const char* name;
    // Sets the case's switches on an UpgradeFaults that starts with every switch off.
    std::function<void (UpgradeFaults&)> set;
    // Every answer the host receives over the whole dialogue, in order.
    Sequence expected;
    // The mode the surface is in after the reset.
    Mode modeAfter;
};

static void PrintTo (const FaultCase& c, std::ostream* os)  { *os << c.name; }

class FaultSwitch : public UpgradeModeTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P (FaultSwitch, ChangesOnlyTheAnswersItNames)
{
    const auto& c = GetParam();
    // Starts from every switch off, so each case turns on only what it names.
    UpgradeFaults faults;
    c.set (faults);
    surface->setUpgradeFaults (faults);
    // The getter must return exactly what was set.
    EXPECT_EQ (surface->getUpgradeFaults(), faults);

    enterUpgradeMode();

    // Uses sendPacket, not answersTo, since silent stages give no answer; the answers are compared
    // as a whole afterwards.
    for (const auto& packet : dialogue (image3))
        sendPacket (packet);

    EXPECT_EQ (answers.getMessages(), c.expected) << surface->getNotes().joinIntoString ("\n");
    EXPECT_EQ (surface->getMode(), c.modeAfter);
    // Each switch that acts leaves a note marking it as the switch's doing.
    EXPECT_THAT (surface->getNotes().joinIntoString ("\n").toStdString(), HasSubstr ("(fault switch)"));
}

// A whole write of image3 gets six answers: 7F, 00, 01 three times, and 02. A silent stage drops
// its one answer, and a wrong code replaces that stage's codes; with wrongCode left unset the code
// is 03. A silent block or a wrong code at data leaves the firmware not whole, so the reset stays
// in upgrade mode.
INSTANTIATE_TEST_SUITE_P (
    Cases, FaultSwitch,
    ::testing::Values (
        // A silent stage still does its work: the erase after a silent connect is taken.
        FaultCase { "silent connect", [] (UpgradeFaults& f) { f.silentAtConnect = true; },
                    { answer (0x00), answer (0x01), answer (0x01), answer (0x01), answer (0x02) }, Mode::normal },
        FaultCase { "silent erase", [] (UpgradeFaults& f) { f.silentAtErase = true; },
                    { answer (0x7f), answer (0x01), answer (0x01), answer (0x01), answer (0x02) }, Mode::normal },
        // The host gives up its write at a block it gets no answer for: the firmware is not
        // whole, and the reset brings back only the upgrade ports.
        FaultCase { "silent block 1", [] (UpgradeFaults& f) { f.silentAtBlock = 1; },
                    { answer (0x7f), answer (0x00), answer (0x01), answer (0x01), answer (0x02) }, Mode::upgrade },
        FaultCase { "silent reset", [] (UpgradeFaults& f) { f.silentAtReset = true; },
                    { answer (0x7f), answer (0x00), answer (0x01), answer (0x01), answer (0x01) }, Mode::normal },
        FaultCase { "wrong code at connect", [] (UpgradeFaults& f) { f.wrongCodeAt = Stage::connect; },
                    { answer (0x03), answer (0x00), answer (0x01), answer (0x01), answer (0x01), answer (0x02) }, Mode::normal },
        FaultCase { "wrong code 01 at erase", [] (UpgradeFaults& f) { f.wrongCodeAt = Stage::erase; f.wrongCode = 0x01; },
                    { answer (0x7f), answer (0x01), answer (0x01), answer (0x01), answer (0x01), answer (0x02) }, Mode::normal },
        FaultCase { "wrong code at data", [] (UpgradeFaults& f) { f.wrongCodeAt = Stage::data; f.wrongCode = 0x7f; },
                    { answer (0x7f), answer (0x00), answer (0x7f), answer (0x7f), answer (0x7f), answer (0x02) }, Mode::upgrade },
        FaultCase { "wrong code at reset", [] (UpgradeFaults& f) { f.wrongCodeAt = Stage::reset; f.wrongCode = 0x00; },
                    { answer (0x7f), answer (0x00), answer (0x01), answer (0x01), answer (0x01), answer (0x00) }, Mode::normal },
        // The answer to block 0 still comes; then nothing, as there is no port left.
        FaultCase { "vanish after block 0", [] (UpgradeFaults& f) { f.vanishesAfterBlock = 0; },
                    { answer (0x7f), answer (0x00), answer (0x01) }, Mode::gone }),
    [] (const ::testing::TestParamInfo<FaultCase>& caseInfo)
    {
        // The same naming rule as the refusal suite, but this one drops upper-case letters as
        // well.
        return juce::String (caseInfo.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789 ")
                                             .replaceCharacter (' ', '_').toStdString();
    });

//==============================================================================
// What a reset after each kind of dialogue leaves: the firmware whole and the normal ports
// back, or the firmware not whole and only the upgrade ports, on a new epoch.
TEST_F (UpgradeModeTest, TheResetRestartsInNormalModeOnlyWithTheFirmwareWrittenWhole)
{
    // 1300 bytes make three blocks: packet 0 is connect, 1 is erase, 2 to 4 are blocks 0 to 2, and
    // 5 is reset.
    const auto image = randomImage (1300, 8);

    // Removes one block from an otherwise whole dialogue; 2 + dropped skips past connect and
    // erase.
    const auto withoutBlock = [&] (int dropped)
    {
        auto packets = dialogue (image);
        packets.erase (packets.begin() + 2 + dropped);
        return packets;
    };

    struct Case { const char* what; std::vector<Bytes> packets; bool whole; };
    // A connect and reset alone count as whole, since nothing was erased. An erase with no blocks,
    // a missing block 1 (so block 2 is refused as out of order), a flipped checksum in packet 3
    // (block 1), or a connect after block 0 each leave the firmware not whole.
    const Case cases[] = {
        { "a whole write",                    dialogue (image),                                                  true },
        { "a connect and a reset alone",      { connectPacket, resetPacket },                                    true },
        { "an erase and no block",            { connectPacket, erasePacket(), resetPacket },                     false },
        { "a block missing in the middle",    withoutBlock (1),                                                  false },
        { "a block with a broken checksum",   [&] { auto p = dialogue (image); p[3].back() ^= 1; return p; } (), false },
        { "a new connect in the middle",      [&] { auto p = dialogue (image); p.insert (p.begin() + 3, connectPacket); return p; } (), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Fresh surface per case, as in the image test.
        SetUp();
        enterUpgradeMode();

        // sendPacket, since in the broken cases some packets get no answer.
        for (const auto& packet : c.packets)
            sendPacket (packet);

        EXPECT_EQ (surface->isFirmwareWhole(), c.whole);
        EXPECT_EQ (surface->getMode(), c.whole ? Mode::normal : Mode::upgrade);
        // Normal ports for whole firmware and upgrade ports otherwise, with exactly one of each.
        EXPECT_THAT (toVector (MidiPorts::getOutputNames()), ElementsAre (c.whole ? surface->getPortName() : upgradePort));
        EXPECT_THAT (toVector (MidiPorts::getInputNames()), ElementsAre (c.whole ? surface->getPortName() : upgradePort));

        if (! c.whole)
        {
            EXPECT_TRUE (surface->getNotes().contains ("# the firmware was not written whole: restarting in upgrade mode"))
                << surface->getNotes().joinIntoString ("\n");

            // The upgrade ports of before are dead; the new ones take a whole write, which
            // brings the normal ports back.
            const auto notesBefore = (size_t) surface->getNotes().size();
            // output is the upgrade port from before the reset, now dead; the note is its only
            // trace.
            EXPECT_THAT (answersTo (connectPacket), IsEmpty());
            EXPECT_THAT (toStrings (notesSince (notesBefore)), ElementsAre (StartsWith ("# a port the surface no longer shows")));

            // Opens the upgrade ports of the new epoch; a whole write through them brings back
            // normal mode.
            openUpgradePorts();

            for (const auto& packet : dialogue (image))
                ASSERT_EQ (answersTo (packet).size(), 1u);

            EXPECT_TRUE (surface->isFirmwareWhole());
            EXPECT_EQ (surface->getMode(), Mode::normal);
        }

        TearDown();
    }
}

// Off and on again: a surface cut off in the middle of a write, or after it vanished there,
// comes back with only its upgrade ports; one whose firmware is whole comes back as itself.
TEST_F (UpgradeModeTest, APowerCycleAfterAnUnfinishedWriteShowsOnlyTheUpgradePorts)
{
    const auto image = randomImage (2048, 9);

    // blocksSent -1 means connect only, with no erase; vanishAfter -1 leaves the vanish switch
    // off.
    struct Case { const char* what; int blocksSent; int vanishAfter; bool whole; };
    // Cases from a four-block image: two blocks sent and no more; all four sent while the surface
    // vanishes after block 1; or nothing erased, which leaves the firmware whole.
    const Case cases[] = {
        { "cut off after two of four blocks", 2, -1, false },
        { "vanished after block 1",           4,  1, false },
        { "cut off before the erase",         -1, -1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetUp();
        UpgradeFaults faults;
        faults.vanishesAfterBlock = c.vanishAfter;
        surface->setUpgradeFaults (faults);
        enterUpgradeMode();
        // sendPacket rather than answersTo, because a vanished surface sends nothing back.
        sendPacket (connectPacket);

        if (c.blocksSent >= 0)
        {
            sendPacket (erasePacket());

            for (int block = 0; block < c.blocksSent; ++block)
                sendPacket (dataPacket (image, block));
        }

        // Switches are cleared before the restart so the restarted surface does not vanish again.
        surface->setUpgradeFaults ({});
        surface->restart();

        EXPECT_EQ (surface->getMode(), c.whole ? Mode::normal : Mode::upgrade);
        EXPECT_THAT (toVector (MidiPorts::getOutputNames()), ElementsAre (c.whole ? surface->getPortName() : upgradePort));
        // The second-to-last note reports what the restart found.
        EXPECT_THAT (surface->getNotes()[surface->getNotes().size() - 2].toStdString(),
                     StartsWith (c.whole ? "# restarted: the firmware is whole" : "# restarted: the firmware is not whole"));
        // output is still the upgrade port opened before the restart.
        EXPECT_THAT (answersTo (connectPacket), IsEmpty()) << "the upgrade port of before the restart is dead";
        TearDown();
    }
}

// The state file carries the firmware's state from one surface to the next, as the editor
// started again finds the device as it was left.
TEST_F (UpgradeModeTest, TheStateFileKeepsAnUnfinishedWriteOverARestartOfTheEditor)
{
    const TemporaryFolder folder ("surface-state");
    const auto stateFile = folder.getFile().getChildFile ("surface.state");
    const auto image = randomImage (1536, 10);

    // The first run is cut off after one block.
    surface->setStateFile (stateFile);
    // Setting the file writes the current state at once, which is whole for a fresh surface.
    EXPECT_EQ (stateFile.loadFileAsString().trim(), "firmware whole");
    enterUpgradeMode();

    for (const auto& packet : { connectPacket, erasePacket(), dataPacket (image, 0) })
        sendPacket (packet);

    // Written at the erase, and still the exact text, newline included, after block 0.
    EXPECT_EQ (stateFile.loadFileAsString(), "firmware not written whole\n") << "kept from the erase on";
    // Releasing the ports and surface stands for closing the editor; the state file stays on disk.
    TearDown();

    // The next one comes up in upgrade mode, and a whole write brings it back as itself.
    surface = std::make_unique<VirtualSurface> (Model::tamrel);
    surface->setAnswerDelay (0);
    surface->install();
    // Until a state file is set, a new surface assumes whole firmware.
    EXPECT_EQ (surface->getMode(), Mode::normal) << "no state file given yet";
    surface->setStateFile (stateFile);

    // Reading the not-whole state switches the surface to upgrade mode at once.
    EXPECT_EQ (surface->getMode(), Mode::upgrade);
    EXPECT_FALSE (surface->isFirmwareWhole());
    EXPECT_THAT (toVector (MidiPorts::getOutputNames()), ElementsAre (upgradePort));
    EXPECT_THAT (toVector (MidiPorts::getInputNames()), ElementsAre (upgradePort));
    // Exactly two notes: the reason the surface started that way, then the switch.
    EXPECT_THAT (toStrings (surface->getNotes()),
                 ElementsAre ("# started with firmware that was not written whole: the firmware is not whole, so only the upgrade mode starts",
                              StartsWith ("# upgrade mode")));

    openUpgradePorts();

    for (const auto& packet : dialogue (image))
        ASSERT_EQ (answersTo (packet).size(), 1u) << surface->getNotes().joinIntoString ("\n");

    EXPECT_EQ (surface->getMode(), Mode::normal);
    // A whole write puts the file back to the whole state.
    EXPECT_EQ (stateFile.loadFileAsString().trim(), "firmware whole");
    TearDown();

    surface = std::make_unique<VirtualSurface> (Model::tamrel);
    surface->setStateFile (stateFile);
    // A third surface given the file comes up in normal mode.
    EXPECT_EQ (surface->getMode(), Mode::normal);

    // A file that says anything else, or none at all, is whole firmware.
    for (const char* text : { "", "firmware not written", "nonsense" })
    {
        // Empty text, a prefix of the not-whole text and any other words all read as whole
        // firmware.
        stateFile.replaceWithText (text);
        // Another model that is never installed: reading the state works without install.
        VirtualSurface other (Model::ostrel);
        other.setStateFile (stateFile);
        EXPECT_EQ (other.getMode(), Mode::normal) << text;
        EXPECT_TRUE (other.isFirmwareWhole()) << text;
    }
}

// The state file's name comes from the environment. A FIFO, a device or a folder there is
// neither waited on nor written over: the surface starts as with no state file, and says why.
TEST (VirtualSurfaceState, AStateFileThatIsNoRegularFileIsNeitherWaitedOnNorWrittenOver)
{
    const TemporaryFolder folder ("surface-state");
    const auto place = folder.getFile().getChildFile ("surface.state");
    const auto path = place.getFullPathName();

    // Uses lstat, so a FIFO, device or folder at the path is reported as itself. It returns the
    // S_IFMT bits, or 0 when nothing is there.
    const auto kindOf = [&path]
    {
        struct stat info {};
        return ::lstat (path.toRawUTF8(), &info) == 0 ? (info.st_mode & S_IFMT) : 0u;
    };

    // Each kind of non-regular file gets its own run at the same path.
    const struct { const char* what; mode_t kind; } cases[] = {
        { "a FIFO", S_IFIFO }, { "a device that never ends", S_IFCHR }, { "a folder", S_IFDIR },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Stays null except in the FIFO case, so the check below runs only when a watchdog exists.
        std::unique_ptr<FifoWatchdog> fifo;

        if (c.kind == S_IFIFO)
        {
            // Makes the FIFO at place; hadToRelease below reports whether the surface waited on
            // it.
            fifo = std::make_unique<FifoWatchdog> (place);
            ASSERT_TRUE (fifo->wasMade());
        }
        else if (c.kind == S_IFDIR)
        {
            ASSERT_TRUE (place.createDirectory());
        }
        else if (::mknod (path.toRawUTF8(), S_IFCHR | 0600, makedev (1, 5)) != 0)   // the zero device
        {
            // Making a character device needs privileges the test may lack; without them this case
            // is reported and skipped, not failed.
            std::printf ("no device made here (%s): %s not tried\n", std::strerror (errno), c.what);
            continue;
        }

        // Set on a thread of its own, with a generous deadline: a surface that waited on the
        // file, or read a device to its end, would otherwise hold the test for ever. The thread
        // keeps the surface alive for as long as it runs.
        auto surface = std::make_shared<VirtualSurface> (Model::tamrel);
        // The thread fulfils the promise when setStateFile returns; the future lets the test wait
        // with a deadline.
        std::promise<void> set;
        auto done = set.get_future();
        // Detached, and holding its own copy of the shared pointer, so the surface outlives a
        // thread still stuck past the deadline.
        std::thread ([surface, place, set = std::move (set)] () mutable
        {
            surface->setStateFile (place);
            set.set_value();
        }).detach();

        if (done.wait_for (std::chrono::seconds (20)) != std::future_status::ready)
        {
            // On a hang the path is unlinked so the next case can make its own file there.
            ADD_FAILURE() << "the surface still waits on " << c.what << " after 20 s";
            ::unlink (path.toRawUTF8());
            continue;
        }

        if (fifo != nullptr)
        {
            // Whatever opened the FIFO did not wait on it.
            EXPECT_FALSE (fifo->hadToRelease()) << "the surface waited on the FIFO";
        }

        EXPECT_EQ (surface->getMode(), Mode::normal);
        EXPECT_TRUE (surface->isFirmwareWhole());
        // The path still holds the same kind of file, so the surface did not replace it with its
        // state.
        EXPECT_EQ (kindOf(), (unsigned) c.kind) << "written over";
        // Exactly one note, naming the full path and the reason.
        EXPECT_THAT (toStrings (surface->getNotes()),
                     ElementsAre ("# cannot keep the firmware's state in " + path.toStdString() + ": it cannot be read as a file"));

        // Releases the watchdog first; then both rmdir and unlink are tried, and whichever does
        // not fit the file's kind fails without effect.
        fifo = nullptr;
        ::rmdir (path.toRawUTF8());
        ::unlink (path.toRawUTF8());
    }
}

TEST_F (UpgradeModeTest, AVanishedSurfaceShowsAndOpensNoPorts)
{
    UpgradeFaults faults;
    // Blocks 0 and 1 are written, then the surface shows no ports.
    faults.vanishesAfterBlock = 1;
    surface->setUpgradeFaults (faults);
    enterUpgradeMode();

    for (const auto& packet : dialogue (image3))
        sendPacket (packet);

    EXPECT_EQ (surface->getMode(), Mode::gone);
    EXPECT_THAT (toVector (MidiPorts::getOutputNames()), IsEmpty());
    EXPECT_THAT (toVector (MidiPorts::getInputNames()), IsEmpty());
    // Opening ports through the surface itself also yields nothing once it is gone.
    EXPECT_EQ (surface->openOutput (0), nullptr);
    EXPECT_EQ (surface->openInput (0, answers), nullptr);
    // Exactly 1024 bytes: the two blocks written before it vanished.
    EXPECT_EQ (surface->getWrittenImage(), Bytes (image3.begin(), image3.begin() + 1024));
}

TEST_F (UpgradeModeTest, RefusingUpgradeModeKeepsTheNormalPorts)
{
    UpgradeFaults faults;
    faults.refusesUpgradeMode = true;
    surface->setUpgradeFaults (faults);

    sendRequest();

    EXPECT_EQ (surface->getMode(), Mode::normal);
    EXPECT_THAT (toVector (MidiPorts::getOutputNames()), ElementsAre ("Varn Tamrel Virtual"));
    // Each of the two copies gets the same note, and the mode never changes.
    EXPECT_THAT (toVector (surface->getNotes()), ElementsAre ("# upgrade-mode request ignored (fault switch)",
                                                              "# upgrade-mode request ignored (fault switch)"));

    // Clearing the switch with a default UpgradeFaults lets the next request through.
    surface->setUpgradeFaults ({});
    sendRequest();
    EXPECT_EQ (surface->getMode(), Mode::upgrade);
}

TEST_F (UpgradeModeTest, ASwitchSetInTheMiddleOfAnUpgradeCountsFromThere)
{
    enterUpgradeMode();
    answersTo (connectPacket);

    UpgradeFaults faults;
    // Set after connect was answered; it acts from the next packet on.
    faults.silentAtErase = true;
    surface->setUpgradeFaults (faults);

    EXPECT_THAT (answersTo (erasePacket()), IsEmpty());
}

//==============================================================================
TEST (UpgradeFaultText, SetsTheSwitchesItNamesAndNotesWhatItDoesNotUnderstand)
{
    struct Case
    {
        const char* text;
        // Sets the switches expected after parsing, on an UpgradeFaults with every switch off.
        std::function<void (UpgradeFaults&)> expect;
        // Tokens the parser must report as not understood, in the order they appear.
        std::vector<juce::String> unknown;
    };

    // Commas, blanks or both separate tokens. silent-data=17 is taken, but -1, x and 256 are not.
    // wrong-code takes a stage and an optional hex code, but neither "flash" nor code 80 is
    // accepted. A plain switch given a value, and an unknown word, are refused while the rest of
    // the text still applies.
    const std::vector<Case> cases {
        { "", [] (UpgradeFaults&) {}, {} },
        { "silent-connect", [] (UpgradeFaults& f) { f.silentAtConnect = true; }, {} },
        { "silent-erase, silent-reset", [] (UpgradeFaults& f) { f.silentAtErase = f.silentAtReset = true; }, {} },
        { "silent-data=17", [] (UpgradeFaults& f) { f.silentAtBlock = 17; }, {} },
        { "vanish-after-data=0 refuse-upgrade-mode", [] (UpgradeFaults& f) { f.vanishesAfterBlock = 0; f.refusesUpgradeMode = true; }, {} },
        { "wrong-code=data", [] (UpgradeFaults& f) { f.wrongCodeAt = Stage::data; }, {} },
        { "wrong-code=reset:7F", [] (UpgradeFaults& f) { f.wrongCodeAt = Stage::reset; f.wrongCode = 0x7f; }, {} },
        { "wrong-code=flash", [] (UpgradeFaults&) {}, { "wrong-code=flash" } },
        { "wrong-code=erase:80", [] (UpgradeFaults&) {}, { "wrong-code=erase:80" } },
        { "silent-data=-1,silent-data=x,silent-data=256", [] (UpgradeFaults&) {}, { "silent-data=-1", "silent-data=x", "silent-data=256" } },
        { "silent-connect=1,loud,silent-erase", [] (UpgradeFaults& f) { f.silentAtErase = true; }, { "silent-connect=1", "loud" } },
    };

    // The port layer for the surfaces made in this test, declared before them so it outlives them.
    FakeMidiPorts system;

    for (const auto& c : cases)
    {
        // Fresh for each case and never installed: parsing needs no ports.
        VirtualSurface surface (Model::ostrel);
        const auto unknown = surface.setFaultsFromText (c.text);

        UpgradeFaults expected;
        c.expect (expected);
        EXPECT_EQ (surface.getUpgradeFaults(), expected) << c.text;
        EXPECT_EQ (toVector (unknown), c.unknown) << c.text;

        const auto notes = surface.getNotes();
        // Each refused token gives exactly one note, in order, and nothing else is noted.
        ASSERT_EQ (notes.size(), (int) c.unknown.size()) << c.text;

        for (size_t i = 0; i < c.unknown.size(); ++i)
            EXPECT_EQ (notes[(int) i], "# fault switch \"" + c.unknown[i] + "\" not understood: ignored");
    }

    VirtualSurface surface (Model::tamrel);
    surface.install();
    // refuse-output and refuse-input make the surface's ports refuse to open; ack-delay sets the
    // answer delay in milliseconds.
    EXPECT_THAT (toVector (surface.setFaultsFromText ("refuse-output refuse-input ack-delay=25")), IsEmpty());
    EXPECT_EQ (surface.getAnswerDelay(), 25);
    EXPECT_EQ (MidiPorts::openOutput (0), nullptr);
    // The log is a temporary that lives until the end of the statement, which is enough since the
    // open is refused.
    EXPECT_EQ (MidiPorts::openInput (0, *std::make_unique<AnswerLog>()), nullptr);
}

TEST_F (UpgradeModeTest, TheEnvironmentSetsTheSwitchesAndTheLogGetsTheUpgrade)
{
    const juce::TemporaryFile temp (".log");
    // These variables name the model, the log file and the fault text that installFromEnvironment
    // reads.
    const ScopedEnvironment env ("KESTAL_VIRTUAL_SURFACE", "tamrel");
    const ScopedEnvironment log ("KESTAL_VIRTUAL_SURFACE_LOG", temp.getFile().getFullPathName().toRawUTF8());
    const ScopedEnvironment faults ("KESTAL_VIRTUAL_SURFACE_FAULTS", "silent-erase,nonsense");

    // The fixture's surface is released before the one from the environment installs.
    surface.reset();
    surface = VirtualSurface::installFromEnvironment();
    ASSERT_NE (surface, nullptr);
    EXPECT_TRUE (surface->getUpgradeFaults().silentAtErase);
    // With no delay switch in the text, the answer delay stays at its default of 1 ms.
    EXPECT_EQ (surface->getAnswerDelay(), 1);

    // Set to 0 so that answersTo sees each answer before the send returns.
    surface->setAnswerDelay (0);
    enterUpgradeMode();
    EXPECT_THAT (answersTo (connectPacket), ElementsAre (answer (0x7f)));
    EXPECT_THAT (answersTo (erasePacket()), IsEmpty());
    // Ports and surface are released before the log is read.
    input.reset();
    output.reset();
    surface.reset();

    juce::StringArray lines;
    lines.addLines (temp.getFile().loadFileAsString());
    // Blank lines are dropped, so the last line is the last entry.
    lines.removeEmptyStrings();

    // The unknown switch, two requests, 34 packet bytes, and the notes on them.
    ASSERT_GE (lines.size(), 1);
    EXPECT_EQ (lines[0], "# fault switch \"nonsense\" not understood: ignored");

    int numMessages = 0;
    juce::StringArray notes;

    for (const auto& line : lines)
    {
        // Lines starting with # are notes; every other line is a message written as a time in
        // digits, a tab, and the bytes in hex.
        if (line.startsWith ("#"))
        {
            notes.add (line);
            continue;
        }

        ++numMessages;
        const auto time = line.upToFirstOccurrenceOf ("\t", false, false);
        EXPECT_TRUE (time.isNotEmpty() && time.containsOnly ("0123456789")) << line;
    }

    // Two request copies plus 17 transport messages each for connect and erase.
    EXPECT_EQ (numMessages, 2 + 34);
    // lines[1] is the first request copy, with family 176 written as 01 30.
    EXPECT_TRUE (lines[1].endsWith ("\tF0 1D 03 01 30 00 7F 7F F7")) << lines[1];
    // The erase's last transport message, which comes just before the final note about the erase.
    EXPECT_TRUE (lines[lines.size() - 2].endsWith ("\t9F 02 0B")) << "the erase packet's checksum, 2B";
    // The notes in order: the unknown switch, the mode switch, the second copy on a port that is
    // gone, the connect, and the silent erase.
    EXPECT_THAT (toStrings (notes), ElementsAre ("# fault switch \"nonsense\" not understood: ignored",
                                                StartsWith ("# upgrade mode"),
                                                StartsWith ("# a port the surface no longer shows"),
                                                "# connected; answered 7F",
                                                "# firmware area erased; not answered (fault switch)"));
}

//==============================================================================
TEST_F (UpgradeModeTest, WithNoDelayTheAnswerComesOnTheSendingThreadBeforeTheSendReturns)
{
    enterUpgradeMode();

    // Sends every connect byte but the last; a packet gets no answer until it is complete.
    for (size_t i = 0; i + 1 < connectPacket.size(); ++i)
        output->sendMessageNow (toMessage (transport (connectPacket[i])));

    EXPECT_THAT (answers.getMessages(), IsEmpty());
    output->sendMessageNow (toMessage (transport (connectPacket.back())));

    // With no delay, the answer is delivered during the last send, on this thread.
    ASSERT_EQ (answers.getMessages(), (Sequence { answer (0x7f) }));
    EXPECT_EQ (answers.threads[0], std::this_thread::get_id());
}

TEST_F (UpgradeModeTest, WithADelayTheAnswerComesOnAThreadOfItsOwnNoSoonerThanThat)
{
    // -1 keeps the surface's default delay; 20 sets a delay of its own.
    for (int delay : { -1, 20 })
    {
        // A new surface, without the fixture's delay of 0.
        surface = std::make_unique<VirtualSurface> (Model::tamrel);
        surface->install();

        if (delay >= 0)
            surface->setAnswerDelay (delay);
        else
            delay = 1;   // the default

        EXPECT_EQ (surface->getAnswerDelay(), delay);

        // The log is cleared directly between runs; no answer is in flight at this point.
        answers.messages.clear();
        answers.threads.clear();
        answers.times.clear();
        enterUpgradeMode();

        for (size_t i = 0; i + 1 < connectPacket.size(); ++i)
            output->sendMessageNow (toMessage (transport (connectPacket[i])));

        // The time is taken before the last byte is sent, so the measured gap is never longer than
        // the real one.
        const auto lastSent = std::chrono::steady_clock::now();
        output->sendMessageNow (toMessage (transport (connectPacket.back())));

        ASSERT_TRUE (answers.waitFor (1)) << delay;
        // Holds the lock while reading threads and times, which waitFor does not return.
        const std::lock_guard<std::mutex> guard (answers.mutex);
        EXPECT_EQ (answers.messages, (Sequence { answer (0x7f) }));
        // A delayed answer comes on a thread other than the sender's.
        EXPECT_NE (answers.threads[0], std::this_thread::get_id());
        EXPECT_GE (answers.times[0] - lastSent, std::chrono::milliseconds (delay)) << delay;
    }
}

TEST_F (UpgradeModeTest, DelayedAnswersKeepTheirOrderAndTheResetAnswerStillComes)
{
    // A 2 ms delay, so all six packets are sent before any answer is due.
    surface->setAnswerDelay (2);
    enterUpgradeMode();

    // All packets in one go, without waiting for any answer.
    for (const auto& packet : dialogue (image3))
        sendPacket (packet);

    // The mode changes when the reset is read, before its answer arrives.
    EXPECT_EQ (surface->getMode(), Mode::normal);
    ASSERT_TRUE (answers.waitFor (6));
    // Delayed answers keep the packet order, with the reset answer last.
    EXPECT_EQ (answers.getMessages(), (Sequence { answer (0x7f), answer (0x00), answer (0x01), answer (0x01),
                                                  answer (0x01), answer (0x02) }));
}

TEST_F (UpgradeModeTest, AStoppedInputGetsNoAnswerThatWasStillDue)
{
    // 50 ms leaves time to stop the input before the answer is due.
    surface->setAnswerDelay (50);
    enterUpgradeMode();

    AnswerLog witness;
    // In upgrade mode, index 0 is the upgrade input, the only input listed, so witness opens a
    // second input on the same port.
    auto other = MidiPorts::openInput (0, witness);
    other->start();

    sendPacket (connectPacket);
    // Stopped while the answer is still pending.
    input->stop();

    // The input that is still started receives the answer, so the stop affects only the stopped
    // input.
    ASSERT_TRUE (witness.waitFor (1));
    EXPECT_EQ (witness.getMessages(), (Sequence { answer (0x7f) }));
    EXPECT_THAT (answers.getMessages(), IsEmpty());
}

TEST_F (UpgradeModeTest, DestroyingTheSurfaceDropsTheAnswersStillDue)
{
    surface->setAnswerDelay (200);
    enterUpgradeMode();
    sendPacket (connectPacket);
    // Destroyed while the 200 ms answer is still pending.
    surface.reset();

    EXPECT_THAT (answers.getMessages(), IsEmpty());
    // Waits past the delay to show that nothing arrives late either.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_THAT (answers.getMessages(), IsEmpty());
}

//==============================================================================
// The host's callback lists and opens ports while another thread opens them too. Any lock the
// surface held around the callback would meet the port layer's lock in the other order.
namespace
{
// Runs the body on a detached thread and waits up to 60 seconds, so a deadlock fails the test
// instead of hanging it.
void runBounded (const char* what, std::function<void()> body)
{
    // The promise is shared, so the detached thread can still set it after this function has
    // returned.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();

    std::thread ([body, done] { body(); done->set_value(); }).detach();

    if (finished.wait_for (std::chrono::seconds (60)) != std::future_status::ready)
    {
        ADD_FAILURE() << what << ": still running after 60 s, a deadlock";
        std::fflush (stdout);
        // Deadlocked threads cannot be joined or unwound, so the process ends here; _Exit skips
        // the usual flushing, hence the fflush before it.
        std::_Exit (1);
    }
}
}

TEST_F (UpgradeModeTest, ACallbackThatListsAndOpensPortsMeetsNoDeadlock)
{
    // With delay 0 the callback runs on the sending thread inside the send, and with delay 1 on
    // the surface's thread; both meet the opener thread.
    for (int delay : { 0, 1 })
    {
        surface->setAnswerDelay (delay);
        enterUpgradeMode();

        std::atomic<int> opened { 0 };
        // Each answer lists the outputs and opens the upgrade output from inside the callback; the
        // port closes at the end of the if.
        answers.onMessage = [&opened]
        {
            const auto names = MidiPorts::getOutputNames();

            if (auto out = MidiPorts::openOutput (names.indexOf (upgradePort)))
                ++opened;
        };

        // Read by the opener thread without a lock, hence atomic.
        std::atomic<bool> stop { false };
        AnswerLog other;

        runBounded ("callback and another thread opening ports", [&]
        {
            std::thread opener ([&]
            {
                while (! stop)
                {
                    // Input 0 and output 0 are the upgrade ports in this mode; both close at the
                    // end of each pass.
                    auto in = MidiPorts::openInput (0, other);
                    auto out = MidiPorts::openOutput (0);
                    (void) MidiPorts::getOutputNames();
                }
            });

            // 200 connect packets, each answered 7F, so the callback runs 200 times.
            for (int i = 0; i < 200; ++i)
                sendPacket (connectPacket);

            // A bounded wait; a shortfall is caught by the count check after runBounded.
            answers.waitFor (200);
            stop = true;
            opener.join();
        });

        EXPECT_EQ (answers.getMessages().size(), 200u) << delay;
        // Every open from inside the callback succeeded, despite the opener thread.
        EXPECT_EQ (opened.load(), 200) << delay;

        // Clears the callback, ports and log, and makes a fresh surface for the next delay, which
        // the loop sets at its top.
        answers.onMessage = nullptr;
        input.reset();
        output.reset();
        answers.messages.clear();
        surface = std::make_unique<VirtualSurface> (Model::tamrel);
        surface->install();
    }
}

TEST_F (UpgradeModeTest, ACallbackMayCloseItsOwnPortAndNothingFollows)
{
    enterUpgradeMode();
    // The callback closes the input it is being called from.
    answers.onMessage = [this] { input.reset(); };

    sendPacket (connectPacket);
    sendPacket (erasePacket());

    // Only the connect answer arrives: once its input is closed, the erase answer reaches no one.
    EXPECT_EQ (answers.getMessages(), (Sequence { answer (0x7f) }));
}
