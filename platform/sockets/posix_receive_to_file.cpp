// A receive whose bytes go from the socket into a file inside the kernel: splice(2)
// from the socket into the socket's pipe, then from the pipe into the file. Where
// the kernel cannot splice one side (EINVAL: a file system without it) that side
// is copied through a buffer instead, so the call works on any file.

#include "platform/sockets/posix_sockets_internal.h"
#include "platform/sockets/wsa_errors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::sockets::detail {
namespace {

constexpr std::size_t kCopyChunk = 64 * 1024;

bool WriteAllTo(int file, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(file, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// Moves exactly `length` bytes from the pipe into the file; errno tells a failure.
bool EmptyPipeInto(int pipeRead, int file, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::splice(pipeRead, nullptr, file, nullptr, length, SPLICE_F_MOVE);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EINVAL) {
            char chunk[kCopyChunk];
            n = ::read(pipeRead, chunk, std::min(length, sizeof chunk));
            if (n > 0 && !WriteAllTo(file, chunk, static_cast<std::size_t>(n))) return false;
        }
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// The copying path, for a socket the kernel will not splice from.
int CopyIntoFile(SocketState& state, int file, int length, int* fileError) {
    char chunk[kCopyChunk];
    const std::size_t asked = std::min(static_cast<std::size_t>(length), sizeof chunk);
    const ssize_t n = ::recv(Descriptor(state), chunk, asked, MSG_DONTWAIT);
    const int error = errno;
    NoteReceived(state, n > 0 && static_cast<std::size_t>(n) == asked);
    if (n < 0) return Fail(ErrorFromErrno(error));
    if (n > 0 && !WriteAllTo(file, chunk, static_cast<std::size_t>(n))) {
        *fileError = errno != 0 ? errno : EIO;
        return SOCKET_ERROR;
    }
    return static_cast<int>(n);
}

} // namespace

int ReceiveToFile(Socket s, int file, int length, int* fileError) {
    if (!CheckStarted()) return SOCKET_ERROR;
    SocketState* state = FindSocket(s);
    if (!state) return Fail(WSAENOTSOCK);
    if (length < 0 || file < 0 || !fileError) return Fail(WSAEFAULT);
    *fileError = 0;
    int pipeRead = -1;
    int pipeWrite = -1;
    if (!SplicePipe(*state, length, pipeRead, pipeWrite))
        return CopyIntoFile(*state, file, length, fileError);
    const ssize_t n = ::splice(Descriptor(*state), nullptr, pipeWrite, nullptr,
                               static_cast<std::size_t>(length), SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    const int error = errno;
    if (n < 0 && error == EINVAL) return CopyIntoFile(*state, file, length, fileError);
    NoteReceived(*state, length > 0 && n == length);
    if (n < 0) return Fail(ErrorFromErrno(error));
    if (n > 0 && !EmptyPipeInto(pipeRead, file, static_cast<std::size_t>(n))) {
        *fileError = errno != 0 ? errno : EIO;
        // Bytes left in the pipe belong to this failed write, never to the next one.
        DropSplicePipe(*state);
        return SOCKET_ERROR;
    }
    return static_cast<int>(n);
}

} // namespace platform::sockets::detail
