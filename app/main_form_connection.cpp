// The connection workflow and the remote view.

#include "app/main_form.h"

void TForm1::ConnectBtnClick() {}
void TForm1::Button11Click() {}
void TForm1::FTPOneLevelUpClick() {}
void TForm1::FTPViewDblClick() {}
void TForm1::FTPPathChange() { UpdateRemoteCommands(); }
