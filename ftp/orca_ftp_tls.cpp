// FTP over TLS (RFC 4217): AUTH TLS, or TLS from the first byte, on the control
// connection; the user's word on the server's certificate before anything of the
// login goes out; PBSZ 0 and PROT P; and every data connection a TLS client that
// resumes the control connection's session.

#include "ftp/orca_ftp.h"
#include "ftp/question_scope.h"
#include "ftp/server_address.h"

namespace msg = platform::messages;

namespace {

bool StartsWith(std::string_view line, std::string_view code) {
    return line.substr(0, code.size()) == code;
}

} // namespace

std::string TOrcaFtp::TlsSummary() const {
    if (!ControlSecured || !ControlTls) return {};
    return ControlTls->VersionText() + ", " + ControlTls->CipherText();
}

// The certificate must name the server as the user wrote it.
std::string TOrcaFtp::TlsServerName() const {
    // "[::1]" names the address ::1, which the certificate's IP entry must match.
    return std::string(WithoutBrackets(FtpServer()));
}

void TOrcaFtp::DropTls() {
    DataTls.reset();
    ControlTls.reset();
    ControlHandshaking = false;
    ControlSecured = false;
    DataProtected = false;
    DataHandshaking = false;
}

int TOrcaFtp::ControlSend(const char* bytes, int length) {
    if (!ControlTls) return Send(bytes, length);
    const int taken = ControlTls->Send(bytes, length);
    if (ControlTls->Failed() && LastError == 0)
        FatalError(ftpeSecureConnection, ControlTls->ErrorText());
    return taken;
}

int TOrcaFtp::ControlReceive(char* buffer, int capacity) {
    if (!ControlTls) return Receive(buffer, capacity);
    const int received = ControlTls->Receive(buffer, capacity);
    if (ControlTls->Failed() && LastError == 0)
        FatalError(ftpeSecureConnection, ControlTls->ErrorText());
    return received;
}

void TOrcaFtp::BeginControlTls() {
    ControlTls = std::make_unique<TlsChannel>(*this);
    ControlTls->Begin(TlsServerName());
    ControlHandshaking = true;
    ControlTlsStep();
}

void TOrcaFtp::ControlTlsStep() {
    if (Closed || !ControlTls || !ControlHandshaking) return;
    switch (ControlTls->Handshake()) {
    case TlsChannel::Step::Pending:
        if (ErrorCheck()) return;
        TouchReplyWatchdog();
        return;
    case TlsChannel::Step::Failed:
        if (!ErrorCheck()) FatalError(ftpeSecureConnection, ControlTls->ErrorText());
        return;
    case TlsChannel::Step::Done:
        break;
    }
    ControlHandshaking = false;
    if (!CertificateAccepted()) {
        if (Closed) return;
        // Nothing of the login has gone out, and nothing will.
        ReportError(ftpeSecureConnection, "The server's certificate was not accepted");
        SendQuit();
    } else {
        ControlSecured = true;
        ReportInfo(ftpiSecured, "TLS connection established (" + TlsSummary() + ")");
        // Implicit: the greeting comes encrypted.
        if (Encryption != FtpEncryption::Implicit) SendCommandState("PBSZ 0", ReplyStates::Pbsz);
    }
    // Lines queued meanwhile (none in the protocol's order, but a raw one may be).
    if (!Closed) FlushControlOutbox();
    // What came while the user was asked (session tickets, an implicit greeting) was
    // left unread, and its socket event is spent: read now.
    if (!Closed) ControlRead();
}

bool TOrcaFtp::CertificateAccepted() {
    const PeerCertificate certificate = ControlTls->Certificate();
    if (!OnFtpCertificate) return certificate.Verified;
    bool accepted = false;
    {
        QuestionScope asking(*this);
        accepted = OnFtpCertificate(this, certificate);
    }
    if (Closed) return false;
    TouchReplyWatchdog();
    return accepted;
}

bool TOrcaFtp::PlaintextAccepted(std::string_view refusal) {
    if (!OnFtpUnencrypted) return false;
    bool accepted = false;
    {
        QuestionScope asking(*this);
        accepted = OnFtpUnencrypted(this, std::string(refusal));
    }
    if (Closed) return false;
    TouchReplyWatchdog();
    return accepted;
}

void TOrcaFtp::HandleSecurityReply(std::string_view line) {
    switch (ReplyState) {
    case ReplyStates::Auth:
        if (StartsWith(line, "234")) {
            BeginControlTls();
            return;
        }
        if (Encryption == FtpEncryption::RequireExplicit) {
            ReportError(ftpeSecureConnection,
                        "The server does not offer TLS: " + std::string(line.substr(0, 200)));
            SendQuit();
            return;
        }
        if (!PlaintextAccepted(line)) {
            if (Closed) return;
            ReportError(ftpeSecureConnection, "The server does not support encryption: " +
                                                  std::string(line.substr(0, 200)));
            SendQuit();
            return;
        }
        ReportInfo(ftpiNotSecured, "The server refused AUTH TLS: the connection is not encrypted");
        ContinueLoginAfterGreeting();
        return;
    case ReplyStates::Pbsz:
        if (line[0] == '2') {
            SendCommandState("PROT P", ReplyStates::Prot);
            return;
        }
        break;
    case ReplyStates::Prot:
        if (line[0] == '2') {
            DataProtected = true;
            ContinueLoginAfterGreeting();
            return;
        }
        break;
    default:
        return;
    }
    // The server agreed to TLS: whatever fails after that is an error, never a
    // silent step back to plain data connections.
    ReportError(ftpeSecureConnection, "The server refused to protect the data connections: " +
                                          std::string(line.substr(0, 200)));
    SendQuit();
}

// False when the connection is not ready yet: the handshake runs, and `established`
// follows once it is done.
bool TOrcaFtp::BeginDataTls(void (TOrcaFtp::*established)()) {
    if (!DataProtected) return true;
    // A passive connection is ours before the transfer command goes out; the handshake
    // waits for that command, as the servers expect.
    if (!TransferCommandSent) {
        PendingDataTls = established;
        return false;
    }
    PendingDataTls = nullptr;
    DataTls = std::make_unique<TlsChannel>(*DataSocket);
    DataTls->Begin(TlsServerName(), ControlTls.get());
    DataHandshaking = true;
    DataStreamEnded = false;
    DataEstablished = established;
    // An upload reads too: the server's session tickets and its close_notify, which,
    // left unread, would turn our close into a reset that cuts the file short.
    if (!DataSocket->OnRead) DataSocket->OnRead = [this](TOrcaSocket*) { UploadTlsReader(); };
    DataSocket->OnWrite = [this](TOrcaSocket*) { DataWritable(); };
    DataTlsStep();
    return false;
}

void TOrcaFtp::StartPendingDataTls() {
    if (PendingDataTls == nullptr || Closed || Aborting) return;
    BeginDataTls(PendingDataTls);
}

bool TOrcaFtp::DataTlsPending() const {
    return PendingDataTls != nullptr;
}

void TOrcaFtp::DataWritable() {
    if (DataHandshaking) {
        DataTlsStep();
        return;
    }
    if (DataTls && !DataTls->Flush()) return;
    if (OpCode == 7) PumpUpload();
}

void TOrcaFtp::DataTlsStep() {
    if (Closed || !DataTls || !DataHandshaking) return;
    switch (DataTls->Handshake()) {
    case TlsChannel::Step::Pending:
        TouchReplyWatchdog();
        return;
    case TlsChannel::Step::Failed:
        if (!Aborting) FatalError(ftpeSecureConnection, DataTls->ErrorText());
        return;
    case TlsChannel::Step::Done:
        break;
    }
    DataHandshaking = false;
    // Only the server whose certificate was accepted may hold the other end.
    if (!ControlTls ||
        DataTls->Certificate().Sha256Fingerprint != ControlTls->Certificate().Sha256Fingerprint) {
        FatalError(ftpeSecureConnection,
                   "The data connection's certificate is not the control connection's");
        return;
    }
    (this->*DataEstablished)();
    // Data that came with the end of the handshake raises no event of its own.
    if (!Closed && DataTls && DataTls->HasBufferedPlaintext() && DataSocket->OnRead)
        DataSocket->OnRead(DataSocket.get());
}

// The server's close_notify ends the data as its close would (vsftpd closes the
// connection only after ours has answered it and we have closed it).
bool TOrcaFtp::DataTlsClosedByServer() const {
    return DataTls && DataTls->PeerClosedCleanly() && !DataStreamEnded && !DataDone && !Closed;
}

// One read notification of a listing or download. Inside TLS a read may leave whole
// records decrypted but unread, and no socket event will say so: they are read too,
// at most kMaxReadsPerEvent units now (a server faster than we read would otherwise
// keep this one event going for the whole file) and the rest after the events that
// wait meanwhile; once the connection has closed, all of it at once, since the close
// is judged on all of it.
void TOrcaFtp::ReadDataEvent(bool (TOrcaFtp::*readUnit)(), void (TOrcaFtp::*closed)()) {
    // Nothing is read in the clear from a connection that is to be protected; the
    // handshake reads it once it begins.
    if (DataTlsPending()) return;
    if (DataHandshaking) {
        DataTlsStep();
        return;
    }
    for (int reads = 1;
         (this->*readUnit)() && DataTls && DataTls->HasBufferedPlaintext() && !Closed && !DataDone;
         ++reads) {
        if (!DataStreamEnded && reads >= kMaxReadsPerEvent) {
            msg::PostMessage(WindowHandle, kContinueReadMessage, SessionNumber, 0);
            return;
        }
    }
    if (DataTlsClosedByServer()) (this->*closed)();
}

// The data connection's close: the channel takes its last records, and a stream
// that ends without close_notify is judged by what it carried (DataEndedShort).
void TOrcaFtp::EndDataStream() {
    if (!DataTls) return;
    if (!DataTls->PeerClosedCleanly()) DataTls->SocketClosed();
    DataStreamEnded = true;
}

void TOrcaFtp::UploadTlsReader() {
    if (DataHandshaking) {
        DataTlsStep();
        return;
    }
    char ignored[4096];
    while (DataTls && DataTls->Receive(ignored, sizeof ignored) > 0) {
    }
    if (UploadTlsClosing && DataTlsClosedByServer()) FinishFileData();
}

int TOrcaFtp::DataReceive(char* buffer, int capacity) {
    if (!DataTls) return DataSocket->Receive(buffer, capacity);
    return DataTls->Receive(buffer, capacity);
}

int TOrcaFtp::DataSend(const char* bytes, int length) {
    if (!DataTls) return DataSocket->Send(bytes, length);
    return DataTls->Send(bytes, length);
}

// A TLS data connection that closed without close_notify may have been cut by
// someone else: only the announced size can then tell that nothing is missing.
bool TOrcaFtp::DataEndedShort() const {
    if (!DataTls || DataTls->PeerClosedCleanly()) return false;
    return AnnouncedSize < 0 || RestartOffset + BytesTransferred < AnnouncedSize;
}
