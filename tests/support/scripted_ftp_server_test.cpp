#include "tests/support/scripted_ftp_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tern::test {
namespace {

using Then = ScriptStep::Then;
using testing::ElementsAre;

// A blocking client with a receive timeout, so a broken fixture fails the test instead of
// hanging it.
class RawClient {
public:
    explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        timeval timeout{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawClient() { ::close(fd_); }
    bool Connected() const { return connected_; }
    void Send(const std::string& text) { ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }
    std::string ReadLine() {
        std::string line;
        char c;
        while (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) {
            if (::recv(fd_, &c, 1, 0) != 1) return line + "<no more data>";
            line += c;
        }
        return line;
    }

private:
    int fd_;
    bool connected_ = false;
};

TEST(ScriptedFtpServer, PlaysScriptAndReportsDeviations) {
    ScriptedFtpServer server({{"", {"220 Hi\r\n"}},
                              {"USER tern", {"331 Password\r\n"}},
                              {"PASS secret", {"230 In\r\n"}}});
    RawClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    EXPECT_EQ(client.ReadLine(), "220 Hi\r\n");
    client.Send("USER tern\r\n");
    EXPECT_EQ(client.ReadLine(), "331 Password\r\n");
    client.Send("PASS wrong\r\n");
    EXPECT_EQ(client.ReadLine(), "230 In\r\n");
    client.Send("NOOP\n");
    EXPECT_EQ(client.ReadLine(), "502 Command not scripted\r\n");
    EXPECT_TRUE(server.ScriptDone());
    EXPECT_THAT(server.Received(), ElementsAre("USER tern", "PASS wrong", "NOOP"));
    EXPECT_THAT(server.Mismatches(), ElementsAre("expected PASS secret, got PASS wrong",
                                                 "command not ended by CR LF: NOOP"));
}

TEST(ScriptedFtpServer, DestructorDoesNotWaitForSilentOrAbsentClient) {
    auto start = std::chrono::steady_clock::now();
    { ScriptedFtpServer nobodyConnects(std::vector<ScriptStep>{{"USER *", {"331 Password\r\n"}}}); }
    {
        ScriptedFtpServer hanging({{"", {}, Then::Hang}});
        RawClient client(hanging.Port());
        ASSERT_TRUE(client.Connected());
        client.Send("USER tern\r\n");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

} // namespace
} // namespace tern::test
