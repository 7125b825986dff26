/*
 * Simulates a MIDI device that installs itself as a port provider and lists one input and output
 * pair, whose name and identifier change with each mode change. The host's sends pass through
 * OutputPort into receive() under the Link's lock. receive() records each message and checks it
 * against the current mode and epoch. It then hands it to the mapping, to the upgrade-mode
 * request, or to the upgrade model. Answers come back after the lock is released: at once, or on
 * AnswerThread once answerDelay has passed. Link holds all shared state and is kept by every port,
 * so ports may outlive the surface. A state file carries the firmware's wholeness from one run to
 * the next.
 */
#include "fenz_VirtualSurface.h"
#include "fenz_VirtualSurfaceFaults.h"
#include "fenz_VirtualSurfaceHex.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include "fenz_RegularFile.h"
#include "fenz_Text.h"

namespace fenz
{

namespace
{

// Both models answer to the main unit's id, and both take the same erase byte.
constexpr int surfaceFamilyId = 176;
constexpr juce::uint8 surfaceEraseByte = 0x70;

} // namespace

//==============================================================================
enum class PortKind { normal, upgrade };

// Which ports a message came through, or is meant for: the kind, and the count of mode changes
// when the port was opened. A port of an earlier count is dead, as a device's port is once it
// has left that mode.
struct VirtualSurface::PortTag
{
    PortKind kind = PortKind::normal;
    // Compared with Link::epoch in receive() and Link::deliver(): a tag of any earlier epoch
    // belongs to a dead port.
    int epoch = 0;
    bool deadNoted = false;   // the surface says once that it ignores a dead port
};

// One open input: the host's callback and when it may be called. The lock is held while the
// callback runs, so once stop() or closing returns no callback is running, and nothing else
// of the surface's is held then.
struct VirtualSurface::InputState
{
    // A new input has neither flag set, so nothing reaches the callback until the host calls
    // start().
    InputState (juce::MidiInputCallback& cb, PortTag t) : callback (cb), tag (t) {}

    // The flags are read under deliveryLock, so a stop() or close waits for a running callback to
    // end. The source passed to the callback is null because no juce::MidiInput object exists
    // here.
    void deliver (const juce::MidiMessage& message)
    {
        const juce::ScopedLock sl (deliveryLock);

        if (started && ! closed)
            callback.handleIncomingMidiMessage (nullptr, message);
    }

    juce::MidiInputCallback& callback;
    const PortTag tag;
    juce::CriticalSection deliveryLock;
    bool started = false, closed = false;   // deliveryLock held
};

// A message for the host, due at a given time on the inputs of one kind and epoch.
struct VirtualSurface::Answer
{
    juce::MidiMessage message;
    PortTag to;
    // A steady_clock time, so changing the wall clock moves no answer.
    std::chrono::steady_clock::time_point due;
    bool now = false;   // on the sending thread, before its send returns
};

// The surface's shared state, held through shared_ptr by the surface and by each port it opens. A
// port the host keeps past the surface's end still has a valid lock and finds surface null. Every
// field is read and written under lock, except answerDelay.
struct VirtualSurface::Link
{
    juce::CriticalSection lock;
    VirtualSurface* surface = nullptr;   // null once the surface is gone
    std::vector<std::shared_ptr<InputState>> inputs;
    std::vector<Entry> record;
    VirtualSurfaceMapping mapping { surfaceFamilyId };
    VirtualSurfaceUpgrade upgrade { surfaceEraseByte };
    UpgradeFaults faults;
    Mode mode = Mode::normal;
    int epoch = 0;
    // Atomic because setAnswerDelay() writes it without the lock; 0 sends answers on the sending
    // thread.
    std::atomic<int> answerDelay { 1 };
    std::unique_ptr<juce::FileOutputStream> log;
    juce::File stateFile;
    std::shared_ptr<AnswerThread> answerThread;   // created on first use, stopped with the surface

    // A tag made here always has deadNoted false; only a port's own copy gets it set.
    PortTag currentTag() const  { return { mode == Mode::upgrade ? PortKind::upgrade : PortKind::normal, epoch }; }

    // Hands the message to every input the tag names. Call without the lock.
    void deliver (const juce::MidiMessage& message, const PortTag& to)
    {
        // The matching inputs are copied under the lock and called after it is released, so no
        // host callback runs under the link's lock. The shared_ptr copies keep each InputState
        // alive even if its port closes in between.
        std::vector<std::shared_ptr<InputState>> targets;

        {
            const juce::ScopedLock sl (lock);

            for (const auto& input : inputs)
                if (input->tag.kind == to.kind && input->tag.epoch == to.epoch)
                    targets.push_back (input);
        }

        for (const auto& input : targets)
            input->deliver (message);
    }

    void dispatch (std::vector<Answer>& answers);   // without the lock
};

// Sends answers when they are due, in the order they were made, on a thread of its own.
class VirtualSurface::AnswerThread
{
public:
    // The thread is built last among the members, so run() starts only once the mutex, queue and
    // flag exist.
    explicit AnswerThread (Link& l) : link (l), thread ([this] { run(); }) {}

    ~AnswerThread()  { stop(); }

    // Drops what is still due; once it returns no answer is being sent.
    void stop()
    {
        {
            // Set under the mutex so run()'s wait predicate cannot miss it between its check and
            // its sleep.
            const std::lock_guard<std::mutex> guard (mutex);
            stopping = true;
        }

        wake.notify_all();

        // After the first join the thread is no longer joinable, so the destructor's call after an
        // explicit stop() only sets the flag again.
        if (thread.joinable())
            thread.join();
    }

    void post (Answer answer)
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);

            // An answer posted after stop() is dropped, not queued.
            if (stopping)
                return;

            queue.push_back (std::move (answer));
        }

        wake.notify_all();
    }

private:
    Link& link;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Answer> queue;
    bool stopping = false;
    std::thread thread;   // last, so that it starts once everything else is there

    void run()
    {
        std::unique_lock<std::mutex> guard (mutex);

        for (;;)
        {
            // Sleeps until there is something due or a stop, and checks the flag before looking at
            // the queue.
            wake.wait (guard, [this] { return stopping || ! queue.empty(); });

            if (stopping)
                return;

            // Never early, whatever wakes the wait.
            const auto due = queue.front().due;

            // The front waits for its own time even if later answers are due earlier. Example:
            // posted with a 10 ms delay, then with 1 ms, the second still goes after the first,
            // keeping the order. This wait_until ends only at the due time or on a stop: a post's
            // notify finds the predicate false and sleeps on.
            if (std::chrono::steady_clock::now() < due)
            {
                wake.wait_until (guard, due, [this] { return stopping; });
                continue;
            }

            auto answer = std::move (queue.front());
            queue.pop_front();

            // The mutex is let go while delivering, so post() from another thread, or from a host
            // callback that sends back, does not wait for this delivery.
            guard.unlock();
            link.deliver (answer.message, answer.to);
            guard.lock();
        }
    }
};

// Answers marked now are delivered straight away, in order with the rest. The others start the
// thread lazily under the lock. Once the surface is gone, this answer and all after it are
// dropped, now answers too. The local shared_ptr keeps the thread object alive even after the
// destructor has taken it; post() then drops the answer.
void VirtualSurface::Link::dispatch (std::vector<Answer>& answers)
{
    for (auto& answer : answers)
    {
        if (answer.now)
        {
            deliver (answer.message, answer.to);
            continue;
        }

        std::shared_ptr<AnswerThread> thread;

        {
            const juce::ScopedLock sl (lock);

            if (surface == nullptr)
                return;

            if (answerThread == nullptr)
                answerThread = std::make_shared<AnswerThread> (*this);

            thread = answerThread;
        }

        thread->post (std::move (answer));
    }
}

class VirtualSurface::OutputPort final : public MidiOutputPort
{
public:
    OutputPort (std::shared_ptr<Link> l, PortTag t) : link (std::move (l)), tag (t) {}

    // receive() runs under the link's lock and only collects answers; they are dispatched after
    // the lock is released, so delivery never holds it.
    void sendMessageNow (const juce::MidiMessage& message) override
    {
        std::vector<Answer> answers;

        {
            const juce::ScopedLock sl (link->lock);

            if (link->surface != nullptr)
                link->surface->receive (message, tag, answers);
        }

        link->dispatch (answers);
    }

    void sendBlockOfMessagesNow (const juce::MidiBuffer& buffer) override
    {
        std::vector<Answer> answers;

        {
            const juce::ScopedLock sl (link->lock);

            // Every message of the block carries this port's tag. After one of them changes the
            // mode, the rest of the block arrive at a dead port and are only recorded.
            for (const auto metadata : buffer)
                if (link->surface != nullptr)
                    link->surface->receive (metadata.getMessage(), tag, answers);
        }

        link->dispatch (answers);
    }

private:
    std::shared_ptr<Link> link;
    // receive() writes the tag's deadNoted, so the "ignored" note is added once per port.
    PortTag tag;   // link's lock held
};

class VirtualSurface::InputPort final : public MidiInputPort
{
public:
    // Registers itself with the link; the caller holds the link's lock.
    InputPort (std::shared_ptr<Link> l, juce::MidiInputCallback& callback, PortTag tag)
        : link (std::move (l)), state (std::make_shared<InputState> (callback, tag))
    {
        link->inputs.push_back (state);
    }

    // closed is set first, under deliveryLock: a delivery already running ends before this goes
    // on, and one that copied this state earlier finds it closed. Then the state leaves the link's
    // list.
    ~InputPort() override
    {
        {
            const juce::ScopedLock sl (state->deliveryLock);
            state->closed = true;
        }

        const juce::ScopedLock sl (link->lock);
        link->inputs.erase (std::remove (link->inputs.begin(), link->inputs.end(), state), link->inputs.end());
    }

    void start() override
    {
        const juce::ScopedLock sl (state->deliveryLock);
        state->started = true;
    }

    void stop() override
    {
        const juce::ScopedLock sl (state->deliveryLock);
        state->started = false;
    }

private:
    std::shared_ptr<Link> link;
    std::shared_ptr<InputState> state;
};

//==============================================================================
juce::String VirtualSurface::Entry::toLogLine() const
{
    if (isNote())
        return note;

    return juce::String (microseconds) + "\t" + VirtualSurfaceHex::ofBytes (bytes.data(), bytes.size());
}

// The Link gets the surface's pointer here; the destructor clears it.
VirtualSurface::VirtualSurface (Model m)
    : link (std::make_shared<Link>()),
      model (m),
      startTicks (juce::Time::getHighResolutionTicks())
{
    link->surface = this;
}

// uninstall() comes first, so the provider lists no ports while the rest is taken apart. Setting
// surface to null makes later sends from ports still open do nothing.
VirtualSurface::~VirtualSurface()
{
    uninstall();

    std::shared_ptr<AnswerThread> answerThread;

    {
        const juce::ScopedLock sl (link->lock);
        link->surface = nullptr;
        answerThread = std::move (link->answerThread);

        if (link->log != nullptr)
            link->log->flush();

        link->log.reset();
    }

    // Without the lock: an answer on its way takes it.
    if (answerThread != nullptr)
        answerThread->stop();
}

// Only "tamrel" or "ostrel", after trimming and lower-casing, build a surface; " Ostrel " picks
// ostrel. Any other value returns null and reads no other setting. Relative paths are taken from
// the working directory. The state, log and faults are set before install(), so the first listing
// already reflects them.
std::unique_ptr<VirtualSurface> VirtualSurface::installFromEnvironment()
{
    const auto wanted = environmentText ("KESTAL_VIRTUAL_SURFACE").trim().toLowerCase();

    std::unique_ptr<VirtualSurface> surface;

    if (wanted == "tamrel")
        surface = std::make_unique<VirtualSurface> (Model::tamrel);
    else if (wanted == "ostrel")
        surface = std::make_unique<VirtualSurface> (Model::ostrel);
    else
        return nullptr;

    const auto logPath = environmentText ("KESTAL_VIRTUAL_SURFACE_LOG");

    if (logPath.isNotEmpty())
        surface->setLogFile (juce::File::getCurrentWorkingDirectory().getChildFile (logPath));

    const auto statePath = environmentText ("KESTAL_VIRTUAL_SURFACE_STATE");

    if (statePath.isNotEmpty())
        surface->setStateFile (juce::File::getCurrentWorkingDirectory().getChildFile (statePath));

    surface->setFaultsFromText (environmentText ("KESTAL_VIRTUAL_SURFACE_FAULTS"));
    surface->install();
    return surface;
}

Product::PID VirtualSurface::getProductId() const noexcept
{
    return model == Model::tamrel ? Product::tamrel : Product::ostrel;
}

juce::String VirtualSurface::getPortName() const
{
    return model == Model::tamrel ? "Varn Tamrel Virtual" : "Varn Ostrel Virtual";
}

VirtualSurface::Mode VirtualSurface::getMode() const
{
    const juce::ScopedLock sl (link->lock);
    return link->mode;
}

void VirtualSurface::install()
{
    // The exchange makes install() add the provider once however often it is called; uninstall()
    // mirrors it.
    if (! installed.exchange (true))
        MidiPorts::addProvider (this);
}

void VirtualSurface::uninstall()
{
    if (installed.exchange (false))
        MidiPorts::removeProvider (this);
}

// The new stream is opened outside the lock. A file that fails to open, or an empty File, leaves
// no log at all. Either way, the earlier log is flushed and replaced.
void VirtualSurface::setLogFile (const juce::File& file)
{
    std::unique_ptr<juce::FileOutputStream> stream;

    if (file != juce::File())
    {
        stream = std::make_unique<juce::FileOutputStream> (file);

        if (stream->failedToOpen())
        {
            DBG ("Virtual surface cannot write its log to " << file.getFullPathName());
            stream.reset();
        }
    }

    const juce::ScopedLock sl (link->lock);

    if (link->log != nullptr)
        link->log->flush();

    link->log = std::move (stream);
}

namespace
{
    // The state file's whole text for firmware that is not whole; anything else reads as whole.
    constexpr const char* notWholeText = "firmware not written whole";
    constexpr const char* wholeText = "firmware whole";

    // The state file's text, trimmed, or nothing when it cannot be read as a regular file. The
    // name comes from the environment: a FIFO would keep the editor waiting at its start for a
    // writer, and a device might never end.
    std::optional<juce::String> readState (const juce::File& file)
    {
        constexpr size_t enough = 256;   // far more than either text
        const auto bytes = readRegularFile (file, enough);

        if (! bytes.has_value())
            return std::nullopt;

        // Bytes that are not UTF-8 read as an empty text. That matches neither text, so the
        // firmware reads as whole.
        return decodeUtf8 (bytes->getData(), bytes->getSize()).value_or (juce::String()).trim();
    }
}

// The file is read and written under the link's lock. A stored "not whole" state restarts a
// surface that was whole into upgrade mode; any other state just writes the current one. For
// example, a missing file gets "firmware whole".
void VirtualSurface::setStateFile (const juce::File& file)
{
    const juce::ScopedLock sl (link->lock);
    link->stateFile = file;

    if (file == juce::File())
        return;

    const auto state = readState (file);

    // Something that is there but is no regular file (a FIFO, a device, a folder) is neither
    // read nor written over: the surface starts as with no state file.
    if (! state.has_value() && file.exists())
    {
        addNote ("cannot keep the firmware's state in " + file.getFullPathName() + ": it cannot be read as a file");
        link->stateFile = juce::File();
        return;
    }

    // A read failure (nullopt) never equals notWholeText, so a missing file goes to keepState().
    if (state == juce::String (notWholeText) && link->upgrade.isFirmwareWhole())
    {
        link->upgrade.setFirmwareWhole (false);
        restartAsFirmwareAllows ("started with firmware that was not written whole");
    }
    else
    {
        keepState();
    }
}

void VirtualSurface::restart()
{
    const juce::ScopedLock sl (link->lock);
    restartAsFirmwareAllows ("restarted");
}

bool VirtualSurface::isFirmwareWhole() const
{
    const juce::ScopedLock sl (link->lock);
    return link->upgrade.isFirmwareWhole();
}

// The caller holds the link's lock; enterMode() bumps the epoch, so every port open before the
// restart is dead afterwards.
void VirtualSurface::restartAsFirmwareAllows (const juce::String& why)
{
    if (link->upgrade.isFirmwareWhole())
    {
        addNote (why + ": the firmware is whole");
        enterMode (Mode::normal);
    }
    else
    {
        addNote (why + ": the firmware is not whole, so only the upgrade mode starts");
        enterMode (Mode::upgrade);
    }
}

void VirtualSurface::keepState()
{
    if (link->stateFile == juce::File())
        return;

    const juce::String text (link->upgrade.isFirmwareWhole() ? wholeText : notWholeText);

    // The file is written only when its text differs from the state. An unreadable file reads as
    // nullopt, which always differs, so a write is tried.
    if (readState (link->stateFile) != text && ! link->stateFile.replaceWithText (text + "\n", false, false, "\n"))
        addNote ("cannot keep the firmware's state in " + link->stateFile.getFullPathName());
}

//==============================================================================
void VirtualSurface::sendToHost (const juce::MidiMessage& message)
{
    PortTag to;

    {
        const juce::ScopedLock sl (link->lock);

        // A gone surface has no ports, so nothing is delivered.
        if (link->mode == Mode::gone)
            return;

        to = link->currentTag();
    }

    link->deliver (message, to);
}

//==============================================================================
void VirtualSurface::setUpgradeFaults (const UpgradeFaults& faults)
{
    const juce::ScopedLock sl (link->lock);
    link->faults = faults;
    link->upgrade.setFaults (faults);
}

UpgradeFaults VirtualSurface::getUpgradeFaults() const
{
    const juce::ScopedLock sl (link->lock);
    return link->faults;
}

// The text's switches are read on top of the current faults. Refusal switches can only be turned
// on here, never off. The delay changes only when the text gives one.
juce::StringArray VirtualSurface::setFaultsFromText (const juce::String& text)
{
    const auto read = readVirtualSurfaceFaults (text, getUpgradeFaults());

    if (read.refusesToOpenOutput)
        setRefusesToOpenOutput (true);

    if (read.refusesToOpenInput)
        setRefusesToOpenInput (true);

    if (read.answerDelay.has_value())
        setAnswerDelay (*read.answerDelay);

    setUpgradeFaults (read.upgrade);

    const juce::ScopedLock sl (link->lock);

    for (const auto& item : read.notUnderstood)
        addNote ("fault switch \"" + item + "\" not understood: ignored");

    return read.notUnderstood;
}

void VirtualSurface::setAnswerDelay (int milliseconds)
{
    // Negative values clamp to 0; for example -5 becomes 0, which sends answers on the sending
    // thread.
    link->answerDelay = juce::jmax (0, milliseconds);
}

int VirtualSurface::getAnswerDelay() const noexcept
{
    return link->answerDelay;
}

std::vector<juce::uint8> VirtualSurface::getWrittenImage() const
{
    const juce::ScopedLock sl (link->lock);
    return link->upgrade.getImage();
}

//==============================================================================
std::vector<VirtualSurface::Entry> VirtualSurface::getRecord() const
{
    const juce::ScopedLock sl (link->lock);
    return link->record;
}

std::vector<std::vector<juce::uint8>> VirtualSurface::getReceivedMessages() const
{
    const juce::ScopedLock sl (link->lock);

    std::vector<std::vector<juce::uint8>> messages;

    for (const auto& entry : link->record)
        if (! entry.isNote())
            messages.push_back (entry.bytes);

    return messages;
}

juce::StringArray VirtualSurface::getNotes() const
{
    const juce::ScopedLock sl (link->lock);

    juce::StringArray notes;

    for (const auto& entry : link->record)
        if (entry.isNote())
            notes.add (entry.note);

    return notes;
}

void VirtualSurface::clearRecord()
{
    const juce::ScopedLock sl (link->lock);
    link->record.clear();
}

std::optional<VirtualSurface::Assignment> VirtualSurface::getAssignment (int mode) const
{
    const juce::ScopedLock sl (link->lock);
    return link->mapping.getAssignment (mode);
}

int VirtualSurface::getNumTransfersTaken() const
{
    const juce::ScopedLock sl (link->lock);
    return link->mapping.getNumTaken();
}

int VirtualSurface::getNumTransfersRefused() const
{
    const juce::ScopedLock sl (link->lock);
    return link->mapping.getNumRefused();
}

//==============================================================================
juce::StringArray VirtualSurface::getOutputNames()
{
    juce::StringArray names;

    for (const auto& output : getOutputs())
        names.add (output.name);

    return names;
}

// Input and output share the single listed name.
juce::StringArray VirtualSurface::getInputNames()
{
    return getOutputNames();
}

// A port lives for one mode: the port of every later mode is another one.
static juce::String identifierOfEpoch (int epoch)  { return "mode-" + juce::String (epoch); }

// hidePorts is checked before the lock. The identifier carries the epoch, so after three mode
// changes the port is "mode-3".
juce::Array<MidiOutputInfo> VirtualSurface::getOutputs()
{
    if (hidePorts)
        return {};

    const juce::ScopedLock sl (link->lock);

    switch (link->mode)
    {
        case Mode::normal:  return { MidiOutputInfo { getPortName(), identifierOfEpoch (link->epoch) } };
        case Mode::upgrade: return { MidiOutputInfo { upgradePortName, identifierOfEpoch (link->epoch) } };
        case Mode::gone:    break;
    }

    return {};
}

std::unique_ptr<MidiOutputPort> VirtualSurface::openOutputWithIdentifier (const juce::String& identifier)
{
    if (hidePorts || refuseOutput)
        return nullptr;

    // Looked at and opened under one lock, so that the mode cannot change in between.
    const juce::ScopedLock sl (link->lock);

    // A host holding "mode-1" from a listing made before the switch to upgrade mode (epoch 2) gets
    // nothing.
    if (link->mode == Mode::gone || identifier != identifierOfEpoch (link->epoch))
        return nullptr;

    return std::make_unique<OutputPort> (link, link->currentTag());
}

// Its input is listed and identified as its output is.
juce::Array<MidiInputInfo> VirtualSurface::getInputs()
{
    return getOutputs();
}

std::unique_ptr<MidiInputPort> VirtualSurface::openInputWithIdentifier (const juce::String& identifier,
                                                                        juce::MidiInputCallback& callback)
{
    if (hidePorts || refuseInput)
        return nullptr;

    const juce::ScopedLock sl (link->lock);

    if (link->mode == Mode::gone || identifier != identifierOfEpoch (link->epoch))
        return nullptr;

    return std::make_unique<InputPort> (link, callback, link->currentTag());
}

std::unique_ptr<MidiOutputPort> VirtualSurface::openOutput (int index)
{
    // Only index 0 exists. Opening by index takes the current tag with no identifier check, so it
    // always reaches the current mode's port.
    if (hidePorts || refuseOutput || index != 0)
        return nullptr;

    const juce::ScopedLock sl (link->lock);

    if (link->mode == Mode::gone)
        return nullptr;

    return std::make_unique<OutputPort> (link, link->currentTag());
}

std::unique_ptr<MidiInputPort> VirtualSurface::openInput (int index, juce::MidiInputCallback& callback)
{
    if (hidePorts || refuseInput || index != 0)
        return nullptr;

    const juce::ScopedLock sl (link->lock);

    if (link->mode == Mode::gone)
        return nullptr;

    return std::make_unique<InputPort> (link, callback, link->currentTag());
}

//==============================================================================
juce::int64 VirtualSurface::microsecondsNow() const
{
    // Microseconds since the surface was built, as recorded in each entry.
    const auto elapsed = juce::Time::getHighResolutionTicks() - startTicks;
    return (juce::int64) (juce::Time::highResolutionTicksToSeconds (elapsed) * 1.0e6);
}

// Called under the link's lock. Each message is recorded before any check, even one from a dead
// port.
void VirtualSurface::receive (const juce::MidiMessage& message, PortTag& port, std::vector<Answer>& answers)
{
    Entry entry;
    entry.microseconds = microsecondsNow();
    entry.bytes.assign (message.getRawData(), message.getRawData() + message.getRawDataSize());
    addEntry (std::move (entry));

    const auto current = link->currentTag();

    if (link->mode == Mode::gone || port.kind != current.kind || port.epoch != current.epoch)
    {
        if (! port.deadNoted)
            addNote ("a port the surface no longer shows: ignored from here on");

        port.deadNoted = true;
        return;
    }

    if (link->mode == Mode::normal)
    {
        // Between transfers the device also listens for the request that switches it into
        // firmware-upgrade mode; within one, a request is only a broken transfer.
        if (link->mapping.isBetweenTransfers())
        {
            // Only a message that parses as a request is taken here; any other message goes to the
            // mapping.
            if (const auto request = VirtualSurfaceUpgrade::readRequest (message))
                return receiveRequest (*request);
        }

        const auto outcome = link->mapping.receive (message);

        if (outcome.kind != VirtualSurfaceMapping::Outcome::nothing)
            addNote (outcome.text);

        return;
    }

    // The state file is rewritten only when this message changed the firmware's wholeness.
    const bool wasWhole = link->upgrade.isFirmwareWhole();
    const auto outcome = link->upgrade.receive (message);

    for (const auto& note : outcome.notes)
        addNote (note);

    if (link->upgrade.isFirmwareWhole() != wasWhole)
        keepState();

    if (outcome.answer.has_value())
    {
        Answer answer;
        // The answer byte travels as the second of three bytes.
        const juce::uint8 bytes[] { 0x9f, *outcome.answer, 0x00 };
        answer.message = juce::MidiMessage (bytes, 3);
        // The tag was taken before enterMode() below, so the answer reaches the inputs opened in
        // the mode that received the message, even after the epoch moves on.
        answer.to = current;

        const auto delay = link->answerDelay.load();
        answer.now = delay == 0;
        answer.due = std::chrono::steady_clock::now() + std::chrono::milliseconds (delay);
        answers.push_back (std::move (answer));
    }

    if (outcome.next == VirtualSurfaceUpgrade::Outcome::Next::normalMode)
        enterMode (Mode::normal);
    else if (outcome.next == VirtualSurfaceUpgrade::Outcome::Next::upgradeModeAgain)
        enterMode (Mode::upgrade);
    else if (outcome.next == VirtualSurfaceUpgrade::Outcome::Next::vanish)
        enterMode (Mode::gone);
}

void VirtualSurface::receiveRequest (const VirtualSurfaceUpgrade::Request& request)
{
    if (request.isSecondMessage)
        return addNote ("second upgrade-mode message for product " + juce::String (request.id)
                          + " ignored: this surface needs none");

    if (request.id != surfaceFamilyId)
        return addNote ("upgrade-mode request for family " + juce::String (request.id)
                          + " ignored: this surface is of family " + juce::String (surfaceFamilyId));

    if (link->faults.refusesUpgradeMode)
        return addNote ("upgrade-mode request ignored (fault switch)");

    enterMode (Mode::upgrade);
}

// The caller holds the link's lock. Every call bumps the epoch, even into the same mode, so
// upgradeModeAgain leaves every earlier port dead.
void VirtualSurface::enterMode (Mode newMode)
{
    link->mode = newMode;
    ++link->epoch;

    switch (newMode)
    {
        case Mode::upgrade:
            link->mapping.restart();
            link->upgrade.begin (link->faults);
            addNote ("upgrade mode: the ports \"" + getPortName() + "\" are gone, \"" + upgradePortName + "\" is shown");
            break;

        case Mode::normal:
            link->mapping.restart();
            addNote ("normal mode: the ports \"" + getPortName() + "\" are back");
            break;

        case Mode::gone:
            addNote ("gone: no ports at all from here on");
            break;
    }
}

void VirtualSurface::addNote (const juce::String& text)
{
    Entry entry;
    entry.microseconds = microsecondsNow();
    entry.note = "# " + text;
    addEntry (std::move (entry));
}

// The record keeps every entry until clearRecord(). Message lines stay in the log stream's buffer
// until a note flushes it.
void VirtualSurface::addEntry (Entry entry)
{
    if (auto* log = link->log.get())
    {
        log->writeText (entry.toLogLine() + "\n", false, false, nullptr);

        // Notes are rare and mark what a reader of the log looks for; messages come every
        // 2 ms and stay in the stream's buffer until then.
        if (entry.isNote())
            log->flush();
    }

    link->record.push_back (std::move (entry));
}

} // namespace fenz
