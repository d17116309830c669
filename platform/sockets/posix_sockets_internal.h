#pragma once
// Shared between the source files of the POSIX sockets library; not for callers.

#include "platform/sockets/wsock_api.h"

#include <cstddef>
#include <memory>
#include <sys/socket.h>

namespace platform::sockets::detail {

void SetLastError(int error);
int LastError();

// False, with WSANOTINITIALISED as the last error, outside a start-up.
bool CheckStarted();
// Records a failure and returns the library's failure value for the call.
int Fail(int error);
int FailFromErrno();

// The sockets this library has opened, used from the event loop's thread only.
// A descriptor that is not in this table is not a socket of ours, whatever the
// kernel thinks of it.
struct SocketState;
SocketState* FindSocket(Socket socket);
void AddSocket(Socket fd, bool connected);
// Unregisters, destroys the notifiers and closes the descriptor.
int CloseSocket(SocketState& state);
void CloseAllSockets();
int Descriptor(const SocketState& state);
// The socket's own pipe for receives into a file, made on first use with room for
// capacity bytes where the system allows; dropped with the socket, or after a
// failure that may have left bytes in it.
bool SplicePipe(SocketState& state, int capacity, int& readEnd, int& writeEnd);
void DropSplicePipe(SocketState& state);

// What the calls tell asynchronous select, so that it re-arms or changes phase.
// filled: the recv returned all the bytes it was asked for.
void NoteReceived(SocketState& state, bool filled);
void NoteAccepted(SocketState& listener);
void NoteSendWouldBlock(SocketState& state);
void NoteConnectStarted(SocketState& state);
void NoteListening(SocketState& state);

// Between the library's address layouts and the kernel's (posix_addresses.cpp):
// 0 or the error number. Without anyFamily only AF_INET_FAMILY is taken, exactly as
// the standard entry points always have.
int ToPosixAddress(const SockAddr* addr, int len, bool anyFamily, sockaddr_storage& out,
                   socklen_t& outLen);
// Writes the address at addr and its length at *len, which must hold it.
int FromPosixAddress(const sockaddr_storage& in, bool anyFamily, SockAddr* addr, int* len);
// The entry points ordAddressToText and ordTextToAddress (see wsock_api.h).
int AddressToText(const SockAddr* addr, int len, char* text, int textLen);
int TextToAddress(const char* text, SockAddrAny* address);

// The entry point ordReceiveToFile (see wsock_api.h).
int ReceiveToFile(Socket s, int file, int length, int* fileError);

int AsyncSelect(Socket socket, Window window, unsigned msg, long mask);

AsyncHandle AsyncGetHostByName(Window window, unsigned msg, const char* name, char* buf,
                               int buflen);
// ordAsyncGetAddresses: every address of both families, into an AddressList.
AsyncHandle AsyncGetAddresses(Window window, unsigned msg, const char* name, char* buf, int buflen);
int CancelAsyncRequest(AsyncHandle handle);
void CancelAllLookups();

} // namespace platform::sockets::detail

// Kept by the messages library: how many of our posted messages and socket
// notifications wait in the queue. A notification delivered at once while any
// wait would overtake them.
namespace platform::messages::detail {
void CountQueued(int delta);
std::size_t QueuedCount();
} // namespace platform::messages::detail
