/*
 * Translates a socket error number by a linear search through a constant table, whose rows pair
 * the number with a component error code and an English text. Several numbers share one code and
 * text, so the original number cannot be recovered from a report. Nothing is allocated and no
 * state is kept: the texts are literals that outlive every report.
 */
#include "ftp/socket_errors.h"

#include "platform/sockets/wsa_errors.h"

using namespace platform::sockets;

namespace {

struct Row {
    int SocketError;
    FtpError Code;
    const char* Text;
};

// Texts used by more than one row are named once here, so that rows with the same code also keep
// the same wording.
constexpr const char* kInternal = "Unexpected internal error in component";
constexpr const char* kGeneral = "General Winsock Error";
constexpr const char* kResolution = "Address resolution error";

// Each number should have one row: the search stops at the first match, so a later duplicate would
// have no effect. Otherwise the order of the rows does not matter.
constexpr Row kRows[] = {
    {WSANOTINITIALISED, ftpeWinsockInit, "Winsock not initialized"},
    {WSAENETDOWN, ftpeNetworkDown, "Network down"},
    {WSAEACCES, ftpeInvalidAddress, "Invalid address specified"},
    {WSAEINTR, ftpeInternal, kInternal},
    {WSAEFAULT, ftpeInternal, kInternal},
    {WSAEINVAL, ftpeInternal, kInternal},
    {WSAEINPROGRESS, ftpeInternal, kInternal},
    {WSAENOTSOCK, ftpeInternal, kInternal},
    {WSAEMSGSIZE, ftpeInternal, kInternal},
    {WSAEOPNOTSUPP, ftpeInternal, kInternal},
    {WSAEAFNOSUPPORT, ftpeInternal, kInternal},
    {WSAEADDRINUSE, ftpeInternal, kInternal},
    {WSAEISCONN, ftpeInternal, kInternal},
    {WSAENOTCONN, ftpeInternal, kInternal},
    // A send on a connection the server has closed (EPIPE): the server ended the
    // session, as proftpd's TLS module does after an abort.
    {WSAESHUTDOWN, ftpeConnectionClosed, "Connection closed by remote side"},
    {WSAENETRESET, ftpeWinsockGeneral, kGeneral},
    {WSAENOBUFS, ftpeWinsockGeneral, kGeneral},
    {WSAECONNABORTED, ftpeConnectionAborted, "Connection aborted due to timeout or other failure"},
    {WSAECONNRESET, ftpeConnectionReset, "Connection reset by remote side"},
    {WSAETIMEDOUT, ftpeTimeOut, "timeout"},
    {WSAEMFILE, ftpeOutOfSockets, "Out of sockets"},
    {WSAENETUNREACH, ftpeNetworkUnreachable, "Network unreachable"},
    {WSAEADDRNOTAVAIL, ftpeAddressNotAvailable, "Address not available"},
    {WSAECONNREFUSED, ftpeConnectionRefused, "Connection Refused"},
    {WSAHOST_NOT_FOUND, ftpeAddressResolution, kResolution},
    {WSATRY_AGAIN, ftpeAddressResolution, kResolution},
    {WSANO_RECOVERY, ftpeAddressResolution, kResolution},
    {WSANO_DATA, ftpeAddressResolution, kResolution},
    {WSAEHOSTUNREACH, ftpeHostUnreachable, "Host Unreachable"},
};

} // namespace

SocketErrorReport ReportForSocketError(int socketError) {
    for (const Row& row : kRows)
        if (row.SocketError == socketError) return {row.Code, row.Text};
    // A number without a row still gives a complete report, so Text is never null.
    return {ftpeUnknown, "Unknown Error"};
}
