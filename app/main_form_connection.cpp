// The connection workflow and the remote view.

#include "app/main_form.h"

#include <QApplication>
#include <QTimer>

void TForm1::ConnectBtnClick() {}
void TForm1::Button11Click() {}
void TForm1::FTPOneLevelUpClick() {}
void TForm1::FTPViewDblClick() {}
void TForm1::FTPPathChange() { UpdateRemoteCommands(); }

void TForm1::WireFtp() {
    // The connection's handlers come with the connection workflow; until then the
    // window only needs to know when a session ends, for the closing rule.
    Ftp1.OnFtpQuit = [this](TOrcaSocket*) {
        if (QuitAfterDisconnect) QTimer::singleShot(0, qApp, &QApplication::quit);
    };
}
