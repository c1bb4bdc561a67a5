/*
 * Keeps one client per user with an exclusive lock plus a Unix socket, and one per machine with a
 * second lock. claimSession takes the user lock. The winner starts a listener thread
 * (startListening, serve, serveClient, handle) that reads newline-ended requests from trusted
 * peers; a later start instead hands its redirect over through request() and returns false. handle
 * pulses sessionEvent_, feeds the redirect mailbox, or posts kMsgActivation to the target set by
 * setActivationTarget under targetMutex_. release stops the thread before closing the socket and
 * dropping both locks.
 */
#include "ui/shell/single_instance.h"

#include <cerrno>
#include <cstdlib>

#include "core/client_log.h"
#include "core/redirect_mailbox.h"
#include "core/secret_mask.h"
#include "core/settings_store.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/error_codes.h"
#include "platform/folders.h"

namespace vt::ui {

namespace {

constexpr std::string_view kPulseRequest = "pulse";
constexpr std::string_view kActivateRequest = "activate";
constexpr std::string_view kRedirectRequest = "redirect ";  // followed by the address
// Bytes read from one later start: a redirect address and its request word.
constexpr size_t kRequestLimit = kRedirectAddressLimit + 64;
constexpr uint32_t kTransferMs = 1000;      // per request, both sides
constexpr uint32_t kFindListenerMs = 2000;  // the first instance may not listen yet
constexpr uint32_t kRetryMs = 20;
constexpr uint32_t kAcceptSliceMs = 1000;   // the listener re-checks its stop flag

// Maps a socket result to a system error code: 0 for Ok, fixed errno values for the named
// failures, and the stream's own last error only for Failed.
uint32_t socketError(platform::SocketResult result, int lastError)
{
    switch (result) {
    case platform::SocketResult::Ok:
        return 0;
    case platform::SocketResult::NotFound:
        return platform::systemErrorFromErrno(ENOENT);
    case platform::SocketResult::Busy:
        return platform::systemErrorFromErrno(EBUSY);
    case platform::SocketResult::TimedOut:
        return platform::systemErrorFromErrno(ETIMEDOUT);
    case platform::SocketResult::Closed:
        return platform::systemErrorFromErrno(EPIPE);
    case platform::SocketResult::Failed:
        break;
    }
    return platform::systemErrorFromErrno(lastError);
}

}  // namespace

InstancePlaces InstancePlaces::defaults()
{
    InstancePlaces places;
    places.userFolder = platform::runtimeFolder() / "pexlin";
    std::filesystem::path lockFolder = "/tmp";
    // The variable is used only when it is set and starts with '/', so a relative or empty value
    // keeps /tmp.
    if (const char* folder = std::getenv("VELTRANE_LOCK_DIR"); folder && *folder == '/')
        lockFolder = folder;
    places.machineLockFile = lockFolder / (std::string(".veltrane-") + kInstanceName + "event.lock");
    return places;
}

std::filesystem::path InstancePlaces::socketFile() const { return userFolder / (std::string(kInstanceName) + ".sock"); }

std::filesystem::path InstancePlaces::userLockFile() const
{
    return userFolder / (std::string(kInstanceName) + ".lock");
}

SingleInstance::SingleInstance(InstancePlaces places) : places_(std::move(places)) {}

SingleInstance::~SingleInstance() { release(); }

bool SingleInstance::claimSession(const std::string& commandLine)
{
    // The private folder must exist before the lock file and socket are placed in it; failing here
    // returns false, the same as a later start.
    if (const int error = platform::makePrivateFolder(places_.userFolder); error != 0) {
        ClientLog::write(format("Failed to prepare the instance folder %s, error code %u",
                                places_.userFolder.c_str(), platform::systemErrorFromErrno(error)),
                         LogLevel::Error);
        return false;
    }
    // Acquired makes this process the first instance; HeldElsewhere means another process of this
    // user holds the lock, and control falls through to the hand-over below.
    switch (userLock_.acquire(places_.userLockFile())) {
    case platform::LockResult::Acquired:
        startListening();
        return true;
    case platform::LockResult::Failed:
        ClientLog::write(format("Failed to create the instance mark, error code %u",
                                platform::systemErrorFromErrno(userLock_.lastError())),
                         LogLevel::Error);
        return false;
    case platform::LockResult::HeldElsewhere:
        break;
    }

    // A later start: hand the command line over to the running instance.
    // The debug copy is kept in clear: the redirect's codes are masked.
    settings().writeString("OauthDebugRet", MaskRedirectParameters(commandLine));
    // The redirect (with its code) goes to the running instance over this
    // user's socket, straight into its memory: never into a file, never
    // onto another command line.
    if (const size_t at = commandLine.find(kRedirectAddressPrefix); at != std::string::npos) {
        const std::string_view address = std::string_view(commandLine).substr(at);
        // A line break would split the request, since serveClient handles each newline-ended piece
        // on its own; an over-long address would not fit within kRequestLimit.
        if (address.size() > kRedirectAddressLimit || address.find('\n') != std::string_view::npos)
            ClientLog::writeDebug("The browser redirect is too long or holds a line break: not handed over");
        else if (const uint32_t error = request(std::string(kRedirectRequest) + std::string(address)))
            ClientLog::writeFormatDebug("Failed to hand the redirect to the running instance, error code %u", error);
    }
    // A later start returns false whether or not the hand-over worked.
    return false;
}

uint32_t SingleInstance::sendActivation() { return request(kActivateRequest); }

bool SingleInstance::holdMachineWide()
{
    if (machineLock_.held())
        return true;
    const platform::LockResult result = machineLock_.acquire(places_.machineLockFile);
    if (result == platform::LockResult::Failed)
        ClientLog::writeFormatDebug("Failed to create the machine mark %s, error code %u",
                                    places_.machineLockFile.c_str(),
                                    platform::systemErrorFromErrno(machineLock_.lastError()));
    // HeldElsewhere gives false without a log entry; only Failed is logged.
    return result == platform::LockResult::Acquired;
}

void SingleInstance::setActivationTarget(platform::MessageTarget* target)
{
    std::lock_guard<std::mutex> guard(targetMutex_);
    activationTarget_ = target;
}

void SingleInstance::release()
{
    stopListening();
    userLock_.release();
    machineLock_.release();
}

void SingleInstance::startListening()
{
    const platform::SocketResult result = listener_.listen(places_.socketFile(), 8);
    if (result != platform::SocketResult::Ok) {
        // Start-up goes on: later starts then cannot reach this instance.
        ClientLog::write(format("Failed to listen for later starts, error code %u",
                                socketError(result, listener_.lastError())),
                         LogLevel::Error);
        return;
    }
    // Reset before the thread starts, so serve does not end at once when an earlier stopListening
    // left the flag set.
    stopping_ = false;
    uint32_t error = 0;
    listenerThread_ = platform::threads().start(
        "instance listener",
        [this] {
            serve();
            return 0u;
        },
        error);
    if (!listenerThread_) {
        ClientLog::write(format("Failed to create the instance listener, error code %u", error), LogLevel::Error);
        // Without a thread nothing would accept, so the socket is closed again.
        listener_.close();
    }
}

void SingleInstance::stopListening()
{
    if (listenerThread_) {
        // Set before the wake connection, so that serve, returning from accept, sees the flag and
        // ends instead of serving it.
        stopping_ = true;
        // Wake the accept at once; the accept slice bounds the wait otherwise.
        platform::LocalStream wake;
        wake.connect(places_.socketFile(), 0);
        // The thread is joined before listener_.close(), because serve uses listener_ until it
        // returns.
        listenerThread_->wait(platform::kInfinite);
        listenerThread_.reset();
    }
    listener_.close();
}

void SingleInstance::serve()
{
    while (!stopping_) {
        platform::LocalStream client;
        const platform::SocketResult result =
            listener_.accept(client, platform::clock().deadlineAfter(kAcceptSliceMs));
        // The flag is read again after accept, so a connection arriving during shutdown, including
        // the wake one, is dropped unserved.
        if (stopping_ || result == platform::SocketResult::Closed)
            return;
        // Each timeout only returns to the flag check, which bounds shutdown to about one
        // kAcceptSliceMs slice when the wake connection fails.
        if (result == platform::SocketResult::TimedOut)
            continue;
        if (result != platform::SocketResult::Ok) {
            ClientLog::writeFormatDebug("Failed to accept a later start, error code %u",
                                        socketError(result, listener_.lastError()));
            platform::clock().sleepFor(platform::Millis(100));  // e.g. out of descriptors
            continue;
        }
        if (!client.peerIsTrusted())
            continue;  // only this user's own starts may ask anything
        serveClient(client);
    }
}

void SingleInstance::serveClient(platform::LocalStream& client)
{
    // One deadline covers the whole connection: a peer gets kTransferMs in all, not per read.
    const platform::MonoTime deadline = platform::clock().deadlineAfter(kTransferMs);
    std::string pending;
    char buffer[kRequestLimit];
    while (pending.size() < kRequestLimit) {
        size_t received = 0;
        // Reads at most what is left below kRequestLimit, so pending never grows past it. The
        // connection ends once pending is full with no line break, or when a read fails, times out
        // or the peer closes.
        if (client.receiveSome(buffer, kRequestLimit - pending.size(), received, deadline) !=
            platform::SocketResult::Ok)
            return;
        pending.append(buffer, received);
        // Handles every complete line received so far; for example, "pulse\nactivate\n" gives two
        // calls. A tail without a newline waits for the next read.
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            handle(std::string_view(pending).substr(0, end));
            pending.erase(0, end + 1);
        }
    }
}

void SingleInstance::handle(std::string_view request)
{
    // A redirect is taken only when the text after "redirect " itself starts with the redirect
    // prefix; other text, like unknown words, is ignored.
    if (request.starts_with(kRedirectRequest) &&
        request.substr(kRedirectRequest.size()).starts_with(kRedirectAddressPrefix)) {
        ClientLog::writeDebug("Later start handed a browser redirect over");
        redirectMailbox().deliver(std::string(request.substr(kRedirectRequest.size())));
        // Delivered before the pulse, so the waiter woken by sessionEvent finds the address
        // already in the mailbox.
        sessionEvent_.pulse();
    } else if (request == kPulseRequest) {
        sessionEvent_.pulse();
        redirectMailbox().wake();
    } else if (request == kActivateRequest) {
        ClientLog::writeDebug("Later start asks for the window");
        // The lock pairs with setActivationTarget, so once a target is cleared on the GUI thread
        // it is never posted to afterwards.
        std::lock_guard<std::mutex> guard(targetMutex_);
        if (activationTarget_)
            activationTarget_->post(platform::Message{kMsgActivation, 0, {}});
    }
}

uint32_t SingleInstance::request(std::string_view text)
{
    platform::Clock& time = platform::clock();
    const platform::MonoTime findDeadline = time.deadlineAfter(kFindListenerMs);
    platform::LocalStream stream;
    for (;;) {
        const platform::SocketResult result = stream.connect(places_.socketFile(), kTransferMs);
        if (result == platform::SocketResult::Ok)
            break;
        // Only NotFound is retried, every kRetryMs until kFindListenerMs has passed, since the
        // first instance may not be listening yet; other failures return at once.
        if (result != platform::SocketResult::NotFound || time.now() >= findDeadline)
            return socketError(result, stream.lastError());
        time.sleepFor(platform::Millis(kRetryMs));
    }
    if (!stream.peerIsTrusted())
        return platform::kErrorAccessDenied;
    const std::string line = std::string(text) + '\n';
    return socketError(stream.sendAll(line.data(), line.size(), time.deadlineAfter(kTransferMs)), stream.lastError());
}

}  // namespace vt::ui
