// Commands whose work belongs to the remote file operations and the transfers.
// They are wired to their buttons and menu entries already and do nothing until
// those parts of the window exist.

#include "app/main_form.h"

void TForm1::Button4Click() {}
void TForm1::SpeedButton1Click() {}
void TForm1::SpeedButton2Click() {}
void TForm1::SpeedButton5Click() {}
void TForm1::MkDirFTPBtnClick() {}
void TForm1::RmDirFTPBtnClick() {}
void TForm1::Button12Click() {}
void TForm1::ChandDirect1Click() {}
void TForm1::CustomCommand1Click() {}
void TForm1::RemoteDeleteClick() {}
