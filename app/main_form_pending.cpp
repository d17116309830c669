// Commands whose work belongs to the connection workflow, the remote operations,
// the transfers and the local pane. They are wired to their buttons and menu
// entries already and do nothing until those parts of the window exist.

#include "app/main_form.h"

void TForm1::ConnectBtnClick() {}
void TForm1::Button11Click() {}
void TForm1::Button4Click() {}
void TForm1::SpeedButton1Click() {}
void TForm1::SpeedButton2Click() {}
void TForm1::SpeedButton4Click() {}
void TForm1::SpeedButton5Click() {}
void TForm1::FTPOneLevelUpClick() {}
void TForm1::FTPViewDblClick() {}
void TForm1::FTPPathChange() {
    UpdateRemoteCommands();
}
void TForm1::MkDirFTPBtnClick() {}
void TForm1::RmDirFTPBtnClick() {}
void TForm1::Button12Click() {}
void TForm1::ChandDirect1Click() {}
void TForm1::CustomCommand1Click() {}
void TForm1::RemoteDeleteClick() {}
void TForm1::Button2Click() {}
void TForm1::Button3Click() {}
void TForm1::Button6Click() {}
void TForm1::Button7Click() {}
void TForm1::Button8Click() {}
void TForm1::Button9Click() {}
void TForm1::dlbxChange() {}
void TForm1::dlbxClick() {
    UpdateLocalCommands();
}
void TForm1::lvLocDblClick() {}
