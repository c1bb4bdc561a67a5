// Window messages from workers: handlers run on the GUI thread, posts keep
// their order, a send returns only once its handler has run, and messages
// queued for a target that is gone are dropped.
#include "ui/shell/qt_message_target.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/ui_shell/qt_test_app.h"

using namespace vt;
using namespace vt::ui;

namespace {

// Only kMessage is ever given a handler; kOther is posted among the kMessage posts to show that a
// message with no handler is skipped without holding back the ones queued after it.
constexpr uint32_t kMessage = platform::kWmUser + 6;
constexpr uint32_t kOther = platform::kWmUser + 7;

// Runs the GUI thread's event loop until `done` holds (bounded).
template <typename Done>
bool pumpUntil(Done done)
{
    // The 20-second bound makes a hang fail the ASSERT instead of stalling the run, for example a
    // send whose handler never gets delivered.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Each round waits at most 10 ms, so done() is checked again at least that often while
        // events are delivered on the calling thread.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class MessageTargetTest : public ::testing::Test {
protected:
    // Makes sure the shared QApplication exists before each test builds its target.
    void SetUp() override { test::qtApp(); }
};

TEST_F(MessageTargetTest, WorkerPostsAndSendsRunOnTheGuiThreadInOrder)
{
    QtMessageTarget target;
    std::vector<std::string> seen;
    // This flag and seen are plain variables because the handler is expected to run on this same
    // thread, which is the one pumping events.
    bool allOnGuiThread = true;
    target.on(kMessage, [&](platform::Message& message) {
        allOnGuiThread = allOnGuiThread && QThread::currentThread() == qApp->thread();
        seen.push_back(std::to_string(message.wparam) + ":" + std::any_cast<std::string>(message.payload));
    });

    // Atomic because the worker writes these while this thread reads them inside pumpUntil.
    std::atomic<bool> sendReturned{false};
    std::atomic<size_t> seenWhenSendReturned{0};
    std::thread worker([&] {
        for (int code = 1; code <= 3; ++code)
            target.post({kMessage, code, std::string("posted")});
        target.post({kOther, 9, std::string("no handler")});
        // send blocks the worker until the GUI thread has run this handler, and the three earlier
        // posts are queued ahead of it, so seen already holds four entries when it returns.
        target.send({kMessage, 4, std::string("sent")});
        seenWhenSendReturned = seen.size();  // the GUI thread is idle now: no race
        sendReturned = true;
    });
    // Without this pumping nothing is delivered, so the send would never return and the worker
    // could not be joined.
    ASSERT_TRUE(pumpUntil([&] { return sendReturned.load(); }));
    worker.join();

    EXPECT_TRUE(allOnGuiThread);
    // No entry for kOther (wparam 9) appears, and the posts keep their order ahead of the send.
    EXPECT_EQ(seen, (std::vector<std::string>{"1:posted", "2:posted", "3:posted", "4:sent"}));
    // If send returned before its handler ran, the size read on the worker would be 3 or less.
    EXPECT_EQ(seenWhenSendReturned.load(), 4u) << "send returned before its handler ran";
}

TEST_F(MessageTargetTest, SendOnTheGuiThreadRunsAtOnce)
{
    QtMessageTarget target;
    int handled = 0;
    target.on(kMessage, [&](platform::Message&) { ++handled; });
    // No events are pumped here, so handled reaching 1 shows that a send made on the GUI thread
    // calls the handler directly.
    target.send({kMessage, 0, {}});
    EXPECT_EQ(handled, 1);
    // With the handler removed, the second send finds nothing to call and the count stays 1.
    target.off(kMessage);
    target.send({kMessage, 0, {}});
    EXPECT_EQ(handled, 1);
}

TEST_F(MessageTargetTest, PostsQueuedForADestroyedTargetAreDropped)
{
    int handled = 0;
    // Made on the heap so it can be deleted while its two posts are still queued.
    auto* target = new QtMessageTarget;
    target->on(kMessage, [&](platform::Message&) { ++handled; });
    std::thread worker([&] {
        target->post({kMessage, 1, {}});
        target->post({kMessage, 2, {}});
    });
    worker.join();
    delete target;
    // Delivers whatever is still queued; a count of 0 shows the posts were dropped along with the
    // target.
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);
}

TEST_F(MessageTargetTest, HandlerMayReplaceItsOwnRegistration)
{
    QtMessageTarget target;
    std::vector<int> calls;
    target.on(kMessage, [&](platform::Message&) {
        calls.push_back(1);
        // The handler replaces its own registration while it is running; the call in progress must
        // still finish, and only later messages reach the new lambda.
        target.on(kMessage, [&](platform::Message&) { calls.push_back(2); });
    });
    target.post({kMessage, 0, {}});
    target.post({kMessage, 0, {}});
    ASSERT_TRUE(pumpUntil([&] { return calls.size() == 2; }));
    // The first post runs the original handler once and the second runs the replacement, giving
    // {1, 2}.
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

}  // namespace
