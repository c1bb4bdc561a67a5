// The single-instance marks inside one process (two SingleInstance objects
// stand for two starts: the locks are per open file, so they exclude each
// other here too): the later start's hand-over over the real socket, the
// wake-up of a waiting browser sign-on, activation requests, the
// machine-wide mark and the private runtime folder.
#include "ui/shell/single_instance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <thread>

#include "core/redirect_mailbox.h"
#include "core/settings_store.h"
#include "platform/instance_lock.h"
#include "tests/support/temp_folder.h"
#include "tests/support/memory_hive.h"
#include "tests/support/virtual_clock.h"

using namespace vt;
using namespace vt::ui;
using namespace std::chrono_literals;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    InstancePlaces places() const
    {
        InstancePlaces places;
        places.userFolder = folder_.path() / "run" / "pexlin";
        places.machineLockFile = folder_.path() / ".veltrane-KVT_PEXLINevent.lock";
        return places;
    }

    test::TempFolder folder_;
    test::MemoryHive hive_;
    test::ScopedHive scopedHive_{hive_};
};

// Receives the activation requests on whatever thread posts them.
class ActivationRecorder final : public platform::MessageTarget {
public:
    void post(platform::Message message) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ids_.push_back(message.id);
        arrived_.notify_all();
    }
    void send(platform::Message message) override { post(std::move(message)); }
    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, 20s, [&] { return ids_.size() >= count; });
    }
    std::vector<uint32_t> ids()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return ids_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<uint32_t> ids_;
};

TEST_F(SingleInstanceTest, LaterStartStoresItsCommandLineAndIsRefused)
{
    SingleInstance first(places());
    ASSERT_TRUE(first.claimSession(""));
    EXPECT_TRUE(first.isFirst());

    struct Case {
        std::string commandLine;
        bool redirect;
        std::string debugCopy;  // the code of a redirect masked
    };
    for (const Case& c : {Case{"-logout -invalidToken", false, "-logout -invalidToken"}, Case{"", false, ""},
                          Case{"com.pexlin://redirect?code=42", true, "com.pexlin://redirect?code=***"},
                          Case{"com.pexlin://redirect?state=s&code=4 2&barcode=7", true,
                               "com.pexlin://redirect?state=s&code=*** 2&barcode=***"},
                          Case{"REDIRECT upper case", false, "REDIRECT upper case"}}) {
        settings().writeProtectedString("OauthBrowerRet", "before");
        SingleInstance later(places());
        EXPECT_FALSE(later.claimSession(c.commandLine)) << c.commandLine;
        EXPECT_FALSE(later.isFirst());
        EXPECT_EQ(settings().readString("OauthDebugRet", "unset"), c.debugCopy);
        // The redirect goes over the socket, never into the settings.
        EXPECT_EQ(settings().readProtectedString("OauthBrowerRet"), "before") << c.commandLine;
    }
}

TEST_F(SingleInstanceTest, RedirectWakesTheWaitingBrowserSignOn)
{
    test::VirtualClock clock;
    test::ScopedClock scopedClock(clock);
    SingleInstance first(places());
    ASSERT_TRUE(first.claimSession(""));
    ASSERT_TRUE(clock.waitForSleepers(1));  // the listener waits for later starts

    std::promise<bool> woke;
    std::thread signOn([&] { woke.set_value(first.sessionEvent().wait(platform::kInfinite)); });
    ASSERT_TRUE(clock.waitForSleepers(2));  // the sign-on waits on the session event

    SingleInstance later(places());
    EXPECT_FALSE(later.claimSession("com.pexlin://redirect?code=1&state=com.pexlin://redirect"));
    auto result = woke.get_future();
    const bool arrived = result.wait_for(20s) == std::future_status::ready;
    if (!arrived)
        first.sessionEvent().set();  // release the thread before failing
    signOn.join();
    EXPECT_TRUE(arrived);
    // An auto-reset event that was pulsed is not left signalled.
    EXPECT_FALSE(first.sessionEvent().isSignalled());
}

TEST_F(SingleInstanceTest, RedirectReachesTheRedirectMailbox)
{
    SingleInstance first(places());
    ASSERT_TRUE(first.claimSession(""));
    redirectMailbox().open();
    SingleInstance later(places());
    EXPECT_FALSE(later.claimSession("-x com.pexlin://redirect?code=1&state=S"));
    // Kept (in memory) for a sign-on that was not in its wait yet.
    ASSERT_TRUE(redirectMailbox().arrived().wait(20000)) << "the mailbox was not woken";
    EXPECT_EQ(redirectMailbox().take(), "com.pexlin://redirect?code=1&state=S");
    EXPECT_EQ(settings().readProtectedString("OauthBrowerRet"), "");

    // A redirect as long as the limit arrives whole.
    const std::string longest = std::string(kRedirectAddressPrefix) + "?code=" +
                                std::string(kRedirectAddressLimit - std::strlen(kRedirectAddressPrefix) - 6, 'c');
    SingleInstance third(places());
    EXPECT_FALSE(third.claimSession(longest));
    ASSERT_TRUE(redirectMailbox().arrived().wait(20000)) << "the mailbox was not woken";
    EXPECT_EQ(redirectMailbox().take(), longest);
}

TEST_F(SingleInstanceTest, ActivationRequestsReachTheTarget)
{
    SingleInstance first(places());
    ASSERT_TRUE(first.claimSession(""));
    ActivationRecorder target;
    first.setActivationTarget(&target);

    SingleInstance later(places());
    ASSERT_FALSE(later.claimSession(""));
    EXPECT_EQ(later.sendActivation(), 0u);
    EXPECT_EQ(later.sendActivation(), 0u);
    ASSERT_TRUE(target.waitFor(2));
    EXPECT_EQ(target.ids(), (std::vector<uint32_t>{kMsgActivation, kMsgActivation}));
    first.setActivationTarget(nullptr);
}

TEST_F(SingleInstanceTest, ReleasedMarksLetTheNextInstanceIn)
{
    SingleInstance first(places());
    ASSERT_TRUE(first.claimSession(""));
    first.release();
    EXPECT_FALSE(first.isFirst());
    SingleInstance next(places());
    EXPECT_TRUE(next.claimSession(""));
    // Nobody listens for the old instance any more: the new one answers.
    ActivationRecorder target;
    next.setActivationTarget(&target);
    SingleInstance later(places());
    ASSERT_FALSE(later.claimSession(""));
    EXPECT_EQ(later.sendActivation(), 0u);
    EXPECT_TRUE(target.waitFor(1));
    next.setActivationTarget(nullptr);
}

TEST_F(SingleInstanceTest, MachineWideMarkIsHeldByOneProcessAtATime)
{
    SingleInstance mine(places());
    InstancePlaces otherUser = places();
    otherUser.userFolder = folder_.path() / "run2" / "pexlin";
    SingleInstance other(otherUser);
    ASSERT_TRUE(mine.claimSession(""));
    ASSERT_TRUE(other.claimSession(""));  // another user's session: its own first instance

    EXPECT_TRUE(mine.holdMachineWide());
    EXPECT_TRUE(mine.holdMachineWide());  // held already: still true
    EXPECT_FALSE(other.holdMachineWide());
    EXPECT_FALSE(other.holdMachineWide());  // every attempt repeats the test
    mine.release();
    EXPECT_TRUE(other.holdMachineWide());
}

TEST_F(SingleInstanceTest, UserMarkThatCannotBeMadeCountsAsAnotherInstance)
{
    InstancePlaces broken = places();
    std::filesystem::create_directories(folder_.path() / "run");
    { std::ofstream(folder_.path() / "run" / "pexlin") << "a file where the folder belongs"; }
    SingleInstance instance(broken);
    EXPECT_FALSE(instance.claimSession("-x"));
    EXPECT_FALSE(instance.isFirst());
    // Nothing was handed over: the refusal did not come from a running client.
    EXPECT_EQ(settings().readString("OauthDebugRet", "unset"), "unset");
}

TEST(PrivateFolderTest, CreatesTightensAndRefuses)
{
    test::TempFolder folder;
    const auto nested = folder.path() / "a" / "b";
    ASSERT_EQ(platform::makePrivateFolder(nested), 0);
    struct stat info {};
    ASSERT_EQ(::stat(nested.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder.path() / "a").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ::chmod(nested.c_str(), 0755);
    ASSERT_EQ(platform::makePrivateFolder(nested), 0);
    ASSERT_EQ(::stat(nested.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const auto link = folder.path() / "link";
    std::filesystem::create_directory_symlink(nested, link);
    EXPECT_EQ(platform::makePrivateFolder(link), ENOTDIR);
    EXPECT_EQ(platform::makePrivateFolder("relative/folder"), EINVAL);

    // A parent others may write to without the sticky bit could swap it.
    const auto open = folder.path() / "open";
    std::filesystem::create_directory(open);
    ::chmod(open.c_str(), 0777);
    EXPECT_EQ(platform::makePrivateFolder(open / "inner"), EPERM);
}

TEST(InstanceLockTest, RefusesLinksAndOtherFiles)
{
    test::TempFolder folder;
    std::filesystem::create_symlink(folder.path() / "target", folder.path() / "link");
    platform::InstanceLock lock;
    EXPECT_EQ(lock.acquire(folder.path() / "link"), platform::LockResult::Failed);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "target"));
    ASSERT_EQ(::mkfifo((folder.path() / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(lock.acquire(folder.path() / "fifo"), platform::LockResult::Failed);
    EXPECT_EQ(lock.acquire(folder.path() / "plain.lock"), platform::LockResult::Acquired);
    struct stat info {};
    ASSERT_EQ(::stat((folder.path() / "plain.lock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);  // other users can lock the same file
}

}  // namespace
