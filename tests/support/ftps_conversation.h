#pragma once
// One FTP-over-TLS conversation on a TlsPeer of the TLS test server, for engine tests:
// lines in the clear until AUTH TLS is answered, encrypted after. The data connections of
// passive mode come to the same server as further peers (index 1, 2, ...), which a test's
// handler serves itself.

#include "tests/support/tls_test_server.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tern::test {

class FtpsConversation {
public:
    explicit FtpsConversation(TlsPeer& peer) : peer_(peer) {}

    // The next command line without its line end; "" when the client closed or 5 s passed.
    std::string ReadLine() {
        std::string line;
        while (line.empty() || line.back() != '\n') {
            if (secured_) {
                const std::string byte = peer_.Read(1);
                if (byte.empty()) return {};
                line += byte;
                continue;
            }
            if (raw_.empty()) raw_ = peer_.ReadRaw();
            if (raw_.empty()) return {};
            line += raw_.front();
            raw_.erase(0, 1);
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        return line;
    }

    // reply holds its own line ends.
    bool Reply(const std::string& reply) {
        return secured_ ? peer_.Write(reply) : peer_.WriteRaw(reply);
    }

    // The next command must begin with prefix; a deviation is noted in Problems.
    bool Expect(const std::string& prefix, const std::string& reply) {
        const std::string line = ReadLine();
        if (line.rfind(prefix, 0) != 0) {
            Note("expected " + prefix + ", got " + line);
            return false;
        }
        return Reply(reply);
    }

    // Greeting, AUTH TLS and the handshake, PBSZ, PROT, USER, PASS and SYST.
    bool LogIn() {
        if (!Reply("220 FTPS test server\r\n") || !Expect("AUTH TLS", "234 Proceed.\r\n"))
            return false;
        if (!peer_.Handshake()) {
            Note("handshake: " + peer_.Error());
            return false;
        }
        secured_ = true;
        return Expect("PBSZ 0", "200 PBSZ=0\r\n") &&
               Expect("PROT P", "200 PROT now Private.\r\n") &&
               Expect("USER", "331 Password.\r\n") && Expect("PASS", "230 Logged in.\r\n") &&
               Expect("SYST", "215 UNIX Type: L8\r\n");
    }

    // PASV, answered with this server's own port.
    bool Passive(std::uint16_t port) {
        return Expect("PASV", "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) +
                                  "," + std::to_string(port % 256) + ").\r\n");
    }

    std::vector<std::string> Problems() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return problems_;
    }

private:
    void Note(const std::string& problem) {
        std::lock_guard<std::mutex> lock(mutex_);
        problems_.push_back(problem);
    }

    TlsPeer& peer_;
    bool secured_ = false;
    std::string raw_;
    mutable std::mutex mutex_;
    std::vector<std::string> problems_;
};

// Waits on a server thread, at most 5 s, for another thread's word.
inline bool AwaitFlag(const std::atomic<bool>& flag) {
    for (int i = 0; i < 500 && !flag; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return flag;
}

} // namespace tern::test
