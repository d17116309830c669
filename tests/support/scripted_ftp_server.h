#pragma once

// A tiny FTP server for engine tests: it plays a fixed script of expected commands and
// canned replies on 127.0.0.1, on a thread of its own with blocking POSIX sockets, so it
// never needs the Qt event loop that the client under test runs in.
//
// Behaviour:
// - Listens on 127.0.0.1 (on ::1 with Loopback::V6) at a free port (Port()) and accepts
//   ONE control connection (or `sessions` of them, one after another, each played from
//   the script's start: a client that comes back to the same port); the listener is
//   closed after the last, so later connections are refused. Passive listeners are
//   opened on the same address.
// - Commands are framed on LF; a line must end in CR LF, one that ends in a bare LF is
//   still recorded (without its LF) and reported as a mismatch.
// - Steps run in order. A step with a non-empty `expect` first waits for one command
//   line and compares it; a deviation is recorded in Mismatches() and the step's replies
//   are sent all the same. A step whose `expect` is "" sends its replies at once.
// - Each reply chunk is one write, followed by a pause of about 20 ms, so the client
//   sees separate chunks as separate reads.
// - After the last step (when it ends with Then::Continue) every further command is
//   recorded in Received() and answered "502 Command not scripted", so a client never
//   waits forever; such commands are not mismatches: check Received() to forbid them.
// - The client closing while a step still waits for a command is a mismatch.
// - To accept but never send anything, use the script {{"", {}, ScriptStep::Then::Hang}}.
// - A one-step script of two fields is ambiguous as a braced list; spell out the type:
//   ScriptedFtpServer(std::vector<ScriptStep>{{"USER *", {"331 Password\r\n"}}}).
// - The destructor wakes the thread at once, whatever it is waiting for, and joins it.
//
// Data connections (ScriptStep::data, run after the step's replies, before its Then):
// - A received line starting with "PORT " or "EPRT " (any case; "EPRT |2|::1|port|" or
//   "|1|127.0.0.1|port|") records the address to connect to in active mode and closes any
//   passive listener.
// - "{PASV_PORT}" in a step's replies opens a passive listener on 127.0.0.1 at a free port
//   before they are sent and becomes "p1,p2" of that port; "{PASV}" becomes
//   "127,0,0,1,p1,p2"; "{EPSV_PORT}" becomes the port's number, for a 229 reply. The
//   listener accepts one connection, then closes.
// - Open accepts on the passive listener when one is open, else connects to the last PORT.
//   Opening again first closes the previous data connection.
// - Connect, accept and every wait for data give up after 5 s; a data action that cannot run
//   is a mismatch starting with "data: ", and the script goes on.
// - The control connection is not read during a data action: commands that arrive meanwhile
//   wait, in order, for the next step that expects one.
// - DataEvents() lists what happened: "connected", "accepted", "connected from 127.0.0.2",
//   "refused by client", "sent N", "received N", "closed", "reset", "second refused",
//   "second connected" (N in bytes).
//
// Upload:   {"STOR x", {"150 Ok\r\n"}, Then::Continue, Data::Open},
//           {"", {}, Then::Continue, Data::ReceiveAll}, {"", {"226 Done\r\n"}}
// Download: {"RETR x", {"150 Ok\r\n"}, Then::Continue, Data::Open},
//           {"", {}, Then::Continue, Data::Send, "0123456789"},
//           {"", {}, Then::Continue, Data::Close}, {"", {"226 Done\r\n"}}
//
// Typical use:
//   ScriptedFtpServer server({{"", {"220 Ready\r\n"}},
//                             {"USER tern", {"331 Password\r\n"}},
//                             {"PASS *", {"230 In\r\n"}}});
//   ... connect the client to 127.0.0.1:server.Port(), pump with WaitFor ...
//   EXPECT_TRUE(WaitFor([&] { return server.ScriptDone(); }, 5000));
//   EXPECT_TRUE(server.Mismatches().empty());

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <thread>
#include <vector>

namespace tern::test {

struct ScriptStep {
    // The command line the client must send, without CR LF. "" = send the replies without
    // waiting for a command (the greeting, an unsolicited reply). A trailing '*' matches
    // any rest of the line ("PASS *", "PORT *"); a leading '*' any start ("*ABOR").
    std::string expect;
    // Raw chunks written in order, each holding its own line ends, so a test can send a
    // bare LF, split a line over two chunks, send a NUL byte or a multi-line reply.
    std::vector<std::string> replies;
    // What to do after the replies:
    //   Continue: go on with the next step;
    //   Close:    orderly close of the control connection (FIN);
    //   Reset:    abortive close (SO_LINGER 0, the client sees a reset);
    //   Hang:     answer nothing more, but keep reading and recording commands and keep
    //             the connection open until the client closes it or the fixture is gone.
    // Steps after Close, Reset or Hang are never reached.
    enum class Then { Continue, Close, Reset, Hang };
    Then then = Then::Continue;
    // What to do on the data connection after the replies (and before the Then):
    //   Open:       accept on the passive listener if one is open, else connect to the
    //               address of the last PORT command;
    //   OpenFrom:   connect to the last PORT address from the local address in dataText
    //               ("127.0.0.2") and expect the client to close that connection without
    //               reading or sending anything ("refused by client"); if it keeps it open
    //               for 5 s, that is a mismatch and it becomes the data connection;
    //   Send:       write dataText, in writes of at most 64 KiB without pauses; the client
    //               closing meanwhile is the mismatch
    //               "data: client closed the data connection during Send";
    //   ReceiveAll: read until the client closes the data connection, appending to
    //               ReceivedData(); the step ends only then (an upload's 226 goes after);
    //   ReceiveSlowly: as ReceiveAll, at dataText bytes a second ("102400") through a
    //               small receive buffer: a slow link;
    //   Close:      orderly close (FIN); the socket itself stays until the control connection
    //               ends, so the client's unread bytes never turn it into a reset;
    //   Reset:      abortive close (SO_LINGER 0);
    //   OpenSecond: connect to the last PORT address once more while the data connection
    //               stays; "second refused" when the client refuses it, else
    //               "second connected", dataText sent on it and that one closed.
    enum class Data {
        None,
        Open,
        OpenFrom,
        Send,
        ReceiveAll,
        ReceiveSlowly,
        Close,
        Reset,
        OpenSecond
    };
    Data data = Data::None;
    // A default, so that steps may leave it out without a missing-initializer warning.
    std::string dataText = {};
};

enum class Loopback { V4, V6 };

class ScriptedFtpServer {
public:
    // Throws std::runtime_error when it cannot listen.
    explicit ScriptedFtpServer(std::vector<ScriptStep> script, Loopback loopback = Loopback::V4,
                               int sessions = 1);
    ~ScriptedFtpServer();
    ScriptedFtpServer(const ScriptedFtpServer&) = delete;
    ScriptedFtpServer& operator=(const ScriptedFtpServer&) = delete;

    std::uint16_t Port() const { return port_; }
    // Every command line received so far, without its line end.
    std::vector<std::string> Received() const;
    // One "expected X, got Y" line per deviation from the script.
    std::vector<std::string> Mismatches() const;
    // Every step has sent its replies (and done its Then), in the session served last.
    bool ScriptDone() const { return scriptDone_; }
    // The client closed (or reset) its side of the control connection, in that session.
    bool ClientClosed() const { return clientClosed_; }
    // Everything ReceiveAll has read, over all data connections.
    std::string ReceivedData() const;
    // One line per thing that happened on data connections, in order (see above).
    std::vector<std::string> DataEvents() const;

private:
    class Connection;

    void Run();
    // The next control connection; -1 once the fixture is stopping.
    int AcceptControl();
    void Serve(Connection& control);
    bool Pause(int ms);
    void Record(const std::string& line);
    void Mismatch(std::string text);
    void DataEvent(std::string text);
    void NotePort(const std::string& line);
    void NoteExtendedPort(const std::string& argument);
    void OpenPassive();
    std::string ExpandPassive(const std::string& reply) const;
    void ClosePassive();
    // False once the fixture is stopping.
    bool RunData(const ScriptStep& step);
    enum class Dial { Connected, Refused, Failed, Stopped };
    // Connects to the last PORT address (from a local address when given); problem
    // says what went wrong otherwise.
    Dial DialPort(const std::string& from, int& fd, std::string& problem);
    bool OpenData(const std::string& from);
    bool OpenSecond(const std::string& text);
    bool AcceptData();
    bool ExpectRefusal(const std::string& from);

    std::vector<ScriptStep> script_;
    int sessions_ = 1;
    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> scriptDone_{false};
    std::atomic<bool> clientClosed_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
    std::vector<std::string> mismatches_;
    std::string receivedData_;
    std::vector<std::string> dataEvents_;
    // Owned by the thread.
    std::unique_ptr<Connection> data_;
    // Closed for writing and kept, so that closing them for good never resets what the
    // client has still to read.
    std::vector<std::unique_ptr<Connection>> closedData_;
    int passiveFd_ = -1;
    std::uint16_t passivePort_ = 0;
    bool havePort_ = false;
    std::uint32_t portHost_ = 0;
    std::uint16_t portPort_ = 0;
    bool ipv6_ = false;
    bool portV6_ = false;
    in6_addr portHost6_{};
    std::thread thread_;
};

// A conversation put together from pieces, in order.
using Script = std::vector<ScriptStep>;

inline Script Join(std::initializer_list<Script> parts) {
    Script all;
    for (const Script& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A loopback port that nothing listens on, for tests of a refused connection: bound for
// the rest of the process and never listened on, so it stays refused.
std::uint16_t UnusedLoopbackPort(Loopback loopback = Loopback::V4);

// 127.0.0.1 at port, ready for bind or connect.
sockaddr_in LoopbackAddress(std::uint16_t port);

} // namespace tern::test
