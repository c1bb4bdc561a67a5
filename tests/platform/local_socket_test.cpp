/*
 * Drives LocalListener and LocalStream over Unix-domain socket files in a temporary folder. Listen
 * reclaims a stale socket file but refuses a live one or a non-socket file. Close removes the path
 * only while it is still that listener's own socket. Streams connect, report a trusted peer and
 * move bytes under deadlines, and they report Closed once the peer closes or the stream is shut
 * down.
 */
#include "platform/local_socket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "tests/support/temp_folder.h"

using namespace vt::platform;

namespace {

// A socket file nobody listens on, as a crashed process leaves it.
void leaveStaleSocket(const std::filesystem::path& path)
{
    // Binding without listening creates the socket file, and after the close nothing accepts on
    // it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying one byte less than sun_path keeps the zeroed last byte as the terminator.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

TEST(LocalListener, TakesOverOnlyAStaleSocket)
{
    vt::test::TempFolder folder;
    const auto path = folder.path() / "a.sock";

    leaveStaleSocket(path);
    LocalListener first;
    ASSERT_EQ(first.listen(path, 4), SocketResult::Ok);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    LocalListener second;
    EXPECT_EQ(second.listen(path, 4), SocketResult::Busy);

    const auto file = folder.path() / "plain";
    std::ofstream(file) << "keep";
    // A regular file is not mistaken for a stale socket: listen fails and the file stays.
    EXPECT_EQ(second.listen(file, 4), SocketResult::Failed);
    EXPECT_TRUE(std::filesystem::exists(file));

    first.close();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(LocalListener, CloseLeavesASocketThatAnotherListenerTookOver)
{
    vt::test::TempFolder folder;
    const auto path = folder.path() / "a.sock";
    LocalListener first;
    ASSERT_EQ(first.listen(path, 4), SocketResult::Ok);
    // With the file removed, the second listener binds the same path, and first.close() must leave
    // that new socket alone, as the connect below shows.
    std::filesystem::remove(path);
    LocalListener second;
    ASSERT_EQ(second.listen(path, 4), SocketResult::Ok);
    first.close();
    LocalStream client;
    EXPECT_EQ(client.connect(path, 0), SocketResult::Ok);
}

TEST(LocalStream, TransfersAndSeesTheEndOfThePeer)
{
    vt::test::TempFolder folder;
    const auto path = folder.path() / "a.sock";
    LocalStream client;
    EXPECT_EQ(client.connect(path, 0), SocketResult::NotFound);

    LocalListener listener;
    ASSERT_EQ(listener.listen(path, 4), SocketResult::Ok);
    ASSERT_EQ(client.connect(path, 0), SocketResult::Ok);
    EXPECT_TRUE(client.peerIsTrusted());
    LocalStream server;
    const auto deadline = vt::platform::clock().deadlineAfter(10000);
    ASSERT_EQ(listener.accept(server, deadline), SocketResult::Ok);

    ASSERT_EQ(client.sendAll("hello", 5, deadline), SocketResult::Ok);
    char text[5];
    ASSERT_EQ(server.receiveAll(text, 5, deadline), SocketResult::Ok);
    EXPECT_EQ(std::string(text, 5), "hello");

    server.close();
    // Once the server closes, the receive sees the end of the stream instead of waiting out the
    // deadline.
    EXPECT_EQ(client.receiveAll(text, 1, deadline), SocketResult::Closed);
}

TEST(LocalStream, ShutdownFromAnotherThreadEndsAWaitingReceive)
{
    vt::test::TempFolder folder;
    const auto path = folder.path() / "a.sock";
    LocalListener listener;
    ASSERT_EQ(listener.listen(path, 4), SocketResult::Ok);
    LocalStream client;
    ASSERT_EQ(client.connect(path, 0), SocketResult::Ok);
    LocalStream server;
    ASSERT_EQ(listener.accept(server, vt::platform::clock().deadlineAfter(10000)), SocketResult::Ok);

    SocketResult result = SocketResult::Ok;
    std::thread reader([&] {
        char byte;
        // MonoTime::max() sets no deadline, so only shutdown can end this receive.
        result = client.receiveAll(&byte, 1, MonoTime::max());
    });
    client.shutdown(); // before or during the wait: either way the receive ends
    reader.join();
    EXPECT_EQ(result, SocketResult::Closed);
}

} // namespace
