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
    void SetAddress(const std::string& dottedAddress);
    void SetPort(std::uint16_t port);
    std::string AddressText();
    void BeginConnect();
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

private:
    void WindowProcedure(platform::messages::Message& message);
    void TimerTick();
    void LookupAnswered(const platform::messages::Message& message);
    void SocketEvent(const platform::messages::Message& message);
    void StopTimeOut();
    void TakeLibraryError();

    std::string FtpServerValue;
};
