/*
 * Keeps a subscription to "events.sock" alive on a background thread and turns "up" and "down"
 * lines into setting the caller's events. The listener and its thread share a State through a
 * shared_ptr; its mutex guards the stopping flag, the open flag, the event pointers and
 * replacement of the stream. start() makes the first subscribe attempt on the caller's thread,
 * then the thread loops: read lines until the connection ends, unsubscribe, wait retryMs on
 * stopEvent, subscribe again. stop() marks stopping, drops the event pointers and shuts the stream
 * down to wake the blocked read, then signals stopEvent and waits a bounded time.
 */
#include "connection/datapath_events.h"

#include <mutex>
#include <string>

#include "connection/datapath_channel.h"
#include "core/client_log.h"
#include "platform/event.h"
#include "platform/local_socket.h"
#include "platform/thread.h"

namespace vt {

namespace {
// Bound on how long stop() waits for the woken reader to end.
constexpr uint32_t kStopWaitMs = 5000;
} // namespace

// Shared by the listener and its reader thread, so that a reader that
// outlives stop() touches nothing of the caller's.
struct DatapathEventListener::State {
    std::filesystem::path socketPath;
    uint32_t retryMs = 0;
    // Manual reset: once stop() sets it, every later wait in run() returns at once.
    platform::Event stopEvent{platform::Event::Reset::Manual};

    mutable std::mutex mutex;
    bool stopping = false;
    bool open = false;
    // Nulled by stop() under the mutex, so handle() ignores any line that arrives later and the
    // caller's events are not touched after stop().
    platform::Event* connection = nullptr;
    platform::Event* disconnection = nullptr;
    platform::LocalStream stream; // replaced and closed only under `mutex`

    bool subscribe()
    {
        // Connect with no busy wait, and do the trust check outside the mutex so a slow connect
        // never holds up stop().
        platform::LocalStream candidate;
        if (candidate.connect(socketPath, 0) != platform::SocketResult::Ok || !candidate.peerIsTrusted())
            return false;
        std::lock_guard<std::mutex> guard(mutex);
        // Checked under the mutex so that a stream cannot be installed after stop() has already
        // shut the old one down.
        if (stopping)
            return false;
        stream = std::move(candidate);
        open = true;
        return true;
    }

    void unsubscribe()
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Closing under the mutex keeps it from racing with stop()'s shutdown of the same stream.
        stream.close();
        open = false;
    }

    void handle(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Lines must match exactly once a trailing '\r' is stripped; any other line, or a line
        // after stop() nulled the events, is ignored.
        if (line == "up" && connection) {
            ClientLog::writeDebug("Datapath service: datapath up");
            connection->set();
        } else if (line == "down" && disconnection) {
            ClientLog::writeDebug("Datapath service: datapath down");
            disconnection->set();
        }
    }

    // Reads lines until the connection ends.
    void readLines()
    {
        std::string line;
        char buffer[256];
        for (;;) {
            size_t got = 0;
            // Blocks with no deadline; it ends only when the service closes the connection or
            // stop() shuts the stream down.
            if (stream.receiveSome(buffer, sizeof buffer, got, platform::MonoTime::max()) != platform::SocketResult::Ok)
                return;
            for (size_t i = 0; i < got; ++i) {
                if (buffer[i] == '\n') {
                    if (!line.empty() && line.back() == '\r')
                        line.pop_back();
                    handle(line);
                    line.clear();
                } else if (line.size() < kDatapathEventLineMax) {
                    line += buffer[i];
                } else {
                    return; // not a notification stream
                }
            }
        }
    }

    uint32_t run()
    {
        for (;;) {
            // isOpenNow() picks up the subscription made by start() on the caller's thread; only
            // when none is open does the thread try to connect itself.
            if (isOpenNow() || subscribe()) {
                readLines();
                unsubscribe();
                ClientLog::writeDebug("Datapath notifications interrupted, subscribing again");
            }
            // True means stop() was called, so the thread returns. Otherwise it waits retryMs
            // after each lost or failed subscription before trying again.
            if (stopEvent.wait(retryMs))
                return 0;
        }
    }

    bool isOpenNow()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return open && !stopping;
    }
};

DatapathEventListener::DatapathEventListener(std::filesystem::path socketFolder, uint32_t retryMs)
    : socketFolder_(std::move(socketFolder)), retryMs_(retryMs)
{
}

DatapathEventListener::~DatapathEventListener()
{
    stop();
}

bool DatapathEventListener::start(platform::Event& connectionEvent, platform::Event& disconnectionEvent,
                                  uint32_t& error)
{
    // Stopping first means calling start() again replaces the previous thread and state instead of
    // running two readers.
    stop();
    error = 0;
    auto state = std::make_shared<State>();
    state->socketPath = (socketFolder_.empty() ? datapathSocketFolder() : socketFolder_) / kEventsSocketName;
    state->retryMs = retryMs_;
    state->connection = &connectionEvent;
    state->disconnection = &disconnectionEvent;
    // The result is not needed: if this attempt fails, the thread's loop keeps retrying.
    state->subscribe();
    auto thread = platform::threads().start(
        "datapath events", [state] { return state->run(); }, error);
    if (!thread)
        return false;
    // Stored only once the thread exists, so after a failed start state_ stays null and
    // subscribed() returns false.
    state_ = std::move(state);
    thread_ = std::move(thread);
    return true;
}

void DatapathEventListener::stop()
{
    if (!state_)
        return;
    {
        std::lock_guard<std::mutex> guard(state_->mutex);
        state_->stopping = true;
        state_->connection = nullptr;
        state_->disconnection = nullptr;
        // Wakes the reader blocked in receiveSome without waiting for it.
        state_->stream.shutdown();
    }
    // Wakes a reader that is sleeping between retries rather than reading.
    state_->stopEvent.set();
    if (thread_)
        thread_->wait(kStopWaitMs);
    thread_.reset();
    // The thread's lambda holds its own copy of the shared_ptr, so a reader still running after
    // the bounded wait keeps a valid State.
    state_.reset();
}

bool DatapathEventListener::subscribed() const
{
    if (!state_)
        return false;
    std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->open;
}

} // namespace vt
