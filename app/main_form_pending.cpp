// Commands whose work belongs to the transfers. They are wired to their buttons and
// menu entries already and do nothing until that part of the window exists.

#include "app/main_form.h"

void TForm1::Button4Click() {}
void TForm1::SpeedButton1Click() {}
void TForm1::SpeedButton2Click() {}
