#pragma once
// TOrcaSocket: one asynchronous TCP socket as a component.
//
// The socket is never used in blocking mode. Connection set-up, incoming data,
// readiness to send, incoming connections and the peer's close arrive as messages
// to a hidden window of this object and run as its events, on the user-interface
// thread. It knows nothing of FTP; TOrcaFtp derives from it.

#include "platform/messages/window_messages.h"
#include "platform/sockets/library_registry.h"
#include "platform/sockets/wsock_api.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TOrcaSocket;

using TNotifyEvent = std::function<void(TOrcaSocket* Sender)>;
using TUserMessageEvent = std::function<void(platform::messages::Message& message)>;

class TOrcaSocket {
public:
    // Messages of the hidden window; numbers above kSocketMessage belong to a
    // derived component and reach it through OnUserMessage.
    static constexpr unsigned kLookupMessage = platform::messages::WM_USER;     // 1024
    static constexpr unsigned kSocketMessage = platform::messages::WM_USER + 1; // 1025
    static constexpr unsigned kTimeOutTimerId = 1;
    // The DNS limit for a host name; HostNameBuffer holds one and its terminator.
    static constexpr std::size_t kMaxHostNameLength = 253;

    TOrcaSocket();
    virtual ~TOrcaSocket();
    TOrcaSocket(const TOrcaSocket&) = delete;
    TOrcaSocket& operator=(const TOrcaSocket&) = delete;

    bool LoadWinsock();
    void UnloadWinsock();
    bool InitWinsock();
    void CleanupWinsock();
    void CreateSocket();
    void LookupHost(const std::string& name);
    void UseResolvedAddress();
    // A dotted quad as it always was, or an IPv6 literal ("::1", "[::1]"), which sets
    // Family to AF_INET6_FAMILY.
    void SetAddress(const std::string& dottedAddress);
    void SetPort(std::uint16_t port);
    // The address of Family as text: "127.0.0.1", "::1".
    std::string AddressText();
    void BeginConnect();
    // Every address of a name, both families, into ResolvedAddresses; where the
    // sockets library lacks that look-up, LookupHost's IPv4 answer is the list.
    void LookupAddresses(const std::string& name);
    // Connects to ResolvedAddresses in turn: a refused or failed connect, or one that
    // outlasts TimeOutConnect, goes on with the next address on a fresh socket of its
    // family with its own time-out. OnTryAddress comes before each attempt; OnConnect
    // (or OnTimeOut) reports the last one.
    void ConnectToResolved();
    // Address (and Family) from one of either family; the port stays.
    void UseAddress(const platform::sockets::SockAddrAny& address);
    // Both hold the same host address of the same family.
    bool SameHostAs(const TOrcaSocket& other) const;
    void Listen();
    void Accept(TOrcaSocket& listener);
    int CloseSocket();
    // Makes the next CloseSocket abortive (a reset): whatever is still queued to be
    // sent is dropped instead of trickling out to the peer after the close.
    void DropUnsentOnClose();
    int Send(const char* buffer, int length);
    int SendUrgent(const char* buffer, int length);
    int Receive(char* buffer, int capacity);
    // As Receive, but the bytes go into the file at its position without passing
    // through here; fileError is the errno of a write the file refused (then 0 is
    // returned and LastError is 0). Only where CanReceiveToFile says the library can.
    int ReceiveToFile(int fileDescriptor, int capacity, int& fileError);
    bool CanReceiveToFile() const;
    std::string LocalAddress();
    std::uint16_t LocalPort();
    void BeginTimeOut(int seconds);

    const std::string& FtpServer() const { return FtpServerValue; }
    void SetFtpServer(const std::string& value);

    // Called when an asynchronous look-up has finished, successfully or not.
    virtual void LookupDone();

    platform::messages::WindowHandle WindowHandle = 0;
    platform::sockets::Socket SocketHandle = platform::sockets::INVALID_SOCKET;
    platform::sockets::SockAddrIn Address{};
    bool Established = false;
    platform::sockets::ModuleHandle LibraryHandle = 0;
    bool LibraryLoaded = false;
    bool WinsockStarted = false;
    platform::sockets::WSAData WinsockData{};
    TUserMessageEvent OnUserMessage;
    TNotifyEvent OnLookupDone;
    TNotifyEvent OnConnect;
    TNotifyEvent OnClose;
    TNotifyEvent OnTimeOut;
    TNotifyEvent OnRead;
    TNotifyEvent OnWrite;
    TNotifyEvent OnAccept;
    char HostEntryBuffer[platform::sockets::MAXGETHOSTSTRUCT]{};
    std::uint32_t ResolvedAddress = 0; // network byte order
    platform::sockets::AsyncHandle LookupHandle = 0;
    int TimeOutConnect = 0;
    int TimeOutArp = 0;
    int TimeOutCountdown = 0;
    unsigned TimerId = 0;
    char HostNameBuffer[kMaxHostNameLength + 1]{};
    std::string NumericAddress;
    std::string HostName;
    std::uint16_t FtpPort = 0;
    std::uint16_t LastError = 0;
    // IPv6, beside the IPv4 fields: the family of the next socket, connect, listen
    // and accept, whose address is Address6 for AF_INET6_FAMILY and Address else; the
    // family of the open socket; what LookupAddresses found, in the resolver's order.
    int Family = platform::sockets::AF_INET_FAMILY;
    platform::sockets::SockAddrIn6 Address6{};
    int SocketFamily = platform::sockets::AF_INET_FAMILY;
    std::vector<platform::sockets::SockAddrAny> ResolvedAddresses;
    std::size_t NextResolvedAddress = 0;
    TNotifyEvent OnTryAddress;

private:
    void WindowProcedure(platform::messages::Message& message);
    void TimerTick();
    void LookupAnswered(const platform::messages::Message& message);
    void SocketEvent(const platform::messages::Message& message);
    void StopTimeOut();
    void TakeLibraryError();
    // getsockname through the entry point of the socket's family; false when it fails.
    bool LocalName(platform::sockets::SockAddrAny& local) const;
    void AddressListAnswered();
    // False once no address is left to try.
    bool ConnectNextAddress();

    std::string FtpServerValue;
    platform::sockets::AddressList AddressListBuffer{};
    bool LookupIsAddressList = false;
    bool TryingAddresses = false;
};
