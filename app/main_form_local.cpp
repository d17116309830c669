// The local pane.

#include "app/main_form.h"

void TForm1::SpeedButton4Click() {}
void TForm1::Button2Click() {}
void TForm1::Button3Click() {}
void TForm1::Button6Click() {}
void TForm1::Button7Click() {}
void TForm1::Button8Click() {}
void TForm1::Button9Click() {}
void TForm1::dlbxChange() {}
void TForm1::dlbxClick() { UpdateLocalCommands(); }
void TForm1::lvLocDblClick() {}
