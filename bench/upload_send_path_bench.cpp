// What an upload costs the client by the way its bytes reach the socket: read() and
// send() in blocks of N bytes, or sendfile(2). No engine: a plain blocking client logs in
// to 127.0.0.1:PORT (USER, PASS, TYPE I) and, per variant, sends PASV, connects, STOR
// and the file, closes the data connection and waits for the final reply. Run by
// bench/run_transfer_bench.sh (section "sendpath"); alone:
//
//   upload_send_path_bench PORT USER PASSWORD LOCALFILE REMOTENAME ROUNDS [VARIANT...]
//
// VARIANT is send:BYTES or sendfile (default: send:262144 send:1048576 sendfile). Each
// round runs every variant once, the first one turning with each round. A variant's
// upload goes to REMOTENAME.<variant> (send-262144, sendfile), deleted before each of its
// uploads and kept after the last, for the caller to compare. Times from PASV to the
// final reply; CPU is this process's user + sys (getrusage) over the same span. Prints
// one line per upload and then, per variant, the medians and the spread (min-max) of
// the rounds; exit 1 with the reason on stderr when anything fails.

#include "bench/process_usage.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Well below sendfile's own limit per call (0x7ffff000 bytes).
constexpr std::size_t kSendfileChunk = 1 << 30;
// The kernel copies from page-aligned buffers fastest.
constexpr std::size_t kBufferAlignment = 4096;

struct Variant {
    std::string Label;     // send-262144, sendfile
    std::size_t Block = 0; // 0: sendfile
};

struct Sample {
    double Seconds = 0;
    double Cpu = 0;
};

[[noreturn]] void Fail(const std::string& reason) {
    std::fprintf(stderr, "upload_send_path_bench: %s\n", reason.c_str());
    std::exit(1);
}

int ConnectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) Fail(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        Fail("connect to port " + std::to_string(port) + ": " + std::strerror(errno));
    return fd;
}

void SendAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) Fail(std::string("send: ") + std::strerror(errno));
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
}

// The control connection: one command line out, its final reply (multi-line ones
// included) back.
class Control {
public:
    explicit Control(int port) : fd_(ConnectLoopback(port)) {}
    ~Control() { ::close(fd_); }

    std::string Reply() {
        std::string first = Line();
        if (first.size() < 4 || first[3] != '-') return first;
        // A multi-line reply ends at the line with the same code and a space.
        for (;;) {
            std::string line = Line();
            if (line.size() >= 4 && line.compare(0, 3, first, 0, 3) == 0 && line[3] == ' ')
                return line;
        }
    }
    std::string Command(const std::string& line) {
        SendAll(fd_, (line + "\r\n").data(), line.size() + 2);
        return Reply();
    }
    std::string Expect(const std::string& line, char replyClass) {
        std::string reply = Command(line);
        if (reply.empty() || reply[0] != replyClass)
            Fail(line.substr(0, 4) + " answered: " + reply);
        return reply;
    }

private:
    std::string Line() {
        for (;;) {
            const std::size_t end = buffer_.find("\r\n");
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 2);
                return line;
            }
            char chunk[4096];
            const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) Fail("the control connection ended");
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    int fd_;
    std::string buffer_;
};

int PassivePort(const std::string& reply) {
    const std::size_t open = reply.find('(');
    unsigned h1, h2, h3, h4, p1, p2;
    if (open == std::string::npos ||
        std::sscanf(reply.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &h1, &h2, &h3, &h4, &p1, &p2) !=
            6 ||
        p1 > 255 || p2 > 255)
        Fail("no address in: " + reply);
    return static_cast<int>(p1 * 256 + p2);
}

void SendFile(int socket, int file, std::size_t size, const Variant& variant, char* buffer) {
    if (variant.Block == 0) {
        off_t offset = 0;
        while (static_cast<std::size_t>(offset) < size) {
            const ssize_t sent =
                ::sendfile(socket, file, &offset,
                           std::min(kSendfileChunk, size - static_cast<std::size_t>(offset)));
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) Fail(std::string("sendfile: ") + std::strerror(errno));
        }
        return;
    }
    for (;;) {
        const ssize_t got = ::read(file, buffer, variant.Block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Fail(std::string("read: ") + std::strerror(errno));
        if (got == 0) return;
        SendAll(socket, buffer, static_cast<std::size_t>(got));
    }
}

Sample Upload(Control& control, const std::string& localFile, const std::string& remote,
              const Variant& variant, char* buffer) {
    // Untimed: a new file each time, so that the server never truncates an old one.
    control.Command("DELE " + remote);
    const int file = ::open(localFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) Fail("open " + localFile + ": " + std::strerror(errno));
    struct stat info {};
    ::fstat(file, &info);
    const auto size = static_cast<std::size_t>(info.st_size);

    const auto started = std::chrono::steady_clock::now();
    const double cpuAtStart = CpuSeconds();
    const int data = ConnectLoopback(PassivePort(control.Expect("PASV", '2')));
    control.Expect("STOR " + remote, '1');
    SendFile(data, file, size, variant, buffer);
    ::close(data);
    const std::string reply = control.Reply();
    if (!reply.starts_with("226")) Fail("STOR " + remote + " answered: " + reply);
    Sample sample{std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                  CpuSeconds() - cpuAtStart};
    ::close(file);
    return sample;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int Usage() {
    std::fprintf(stderr, "usage: upload_send_path_bench PORT USER PASSWORD LOCALFILE REMOTENAME "
                         "ROUNDS [send:BYTES|sendfile...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 7) return Usage();
    const int port = std::atoi(argv[1]);
    const int rounds = std::atoi(argv[6]);
    if (port <= 0 || port > 65535 || rounds <= 0) return Usage();
    const std::string localFile = argv[4], remoteName = argv[5];

    std::vector<Variant> variants;
    std::vector<std::string> names(argv + 7, argv + argc);
    if (names.empty()) names = {"send:262144", "send:1048576", "sendfile"};
    std::size_t largest = 0;
    for (const std::string& name : names) {
        if (name == "sendfile") {
            variants.push_back({"sendfile", 0});
        } else if (name.starts_with("send:") && std::atol(name.c_str() + 5) > 0) {
            const auto block = static_cast<std::size_t>(std::atol(name.c_str() + 5));
            variants.push_back({"send-" + std::to_string(block), block});
            largest = std::max(largest, block);
        } else {
            return Usage();
        }
    }
    struct stat info {};
    if (::stat(localFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        Fail("not a file: " + localFile);
    const double mib = static_cast<double>(info.st_size) / (1024 * 1024);
    std::unique_ptr<char, decltype(&std::free)> buffer(
        static_cast<char*>(
            std::aligned_alloc(kBufferAlignment, std::max<std::size_t>(largest, kBufferAlignment))),
        &std::free);
    if (!buffer) Fail("no memory for the buffer");

    Control control(port);
    if (!control.Reply().starts_with("220")) Fail("no greeting");
    control.Expect("USER " + std::string(argv[2]), '3');
    control.Expect("PASS " + std::string(argv[3]), '2');
    control.Expect("TYPE I", '2');

    std::vector<std::vector<Sample>> samples(variants.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < variants.size(); ++k) {
            const std::size_t v = (k + static_cast<std::size_t>(round)) % variants.size();
            const Variant& variant = variants[v];
            const Sample sample =
                Upload(control, localFile, remoteName + "." + variant.Label, variant, buffer.get());
            samples[v].push_back(sample);
            std::fprintf(stderr, "upload_send_path_bench: round %d %s: %.3f s, %.3f s CPU\n",
                         round + 1, variant.Label.c_str(), sample.Seconds, sample.Cpu);
        }
    }
    control.Command("QUIT");

    std::printf("%-13s | %22s | %8s | %22s | %9s\n", "variant", "wall s median [min-max]", "MiB/s",
                "CPU s median [min-max]", "CPU s/GiB");
    for (std::size_t v = 0; v < variants.size(); ++v) {
        std::vector<double> seconds, cpu;
        for (const Sample& sample : samples[v]) {
            seconds.push_back(sample.Seconds);
            cpu.push_back(sample.Cpu);
        }
        const auto [sMin, sMax] = std::minmax_element(seconds.begin(), seconds.end());
        const auto [cMin, cMax] = std::minmax_element(cpu.begin(), cpu.end());
        const double s = Median(seconds), c = Median(cpu);
        std::printf("%-13s | %6.3f [%6.3f-%6.3f] | %8.1f | %6.3f [%6.3f-%6.3f] | %9.3f\n",
                    variants[v].Label.c_str(), s, *sMin, *sMax, mib / s, c, *cMin, *cMax,
                    c / (mib / 1024));
    }
    return 0;
}
