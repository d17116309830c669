/*
 * Turns a POSIX errno value into the error number that callers of the socket interface expect,
 * with one switch and no state. Several errno values share a result, so the way back is not
 * unique.
 */
#include "platform/sockets/wsa_errors.h"

#include <cerrno>

namespace platform::sockets {

int ErrorFromErrno(int errnoValue) {
    switch (errnoValue) {
    case 0:
        return 0;
    // The two names may stand for one number, and a duplicate case label does not compile, so the
    // second is there only where they differ.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return WSAEWOULDBLOCK;
    case EINPROGRESS:
        return WSAEINPROGRESS;
    case EALREADY:
        return WSAEALREADY;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNRESET:
        return WSAECONNRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETRESET:
        return WSAENETRESET;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    case EBADF:
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EINVAL:
        return WSAEINVAL;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case EPIPE:
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EINTR:
        return WSAEINTR;
    case ENAMETOOLONG:
        return WSAENAMETOOLONG;
    case ELOOP:
        return WSAELOOP;
    // An errno without a case of its own is shifted by 10000, so a failure is not mistaken for the
    // 0 of success: 5 becomes 10005.
    default:
        return 10000 + errnoValue;
    }
}

} // namespace platform::sockets
