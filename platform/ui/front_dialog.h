#pragma once
// Questions in front: a modal dialog shown while a window that stays on top is up (the
// progress window) would open under it, and the user would see a transfer that looks stuck.

class QDialog;

namespace platform::ui {

// Runs dialog modally above every window of the program, those that stay on top included,
// with the keyboard focus; returns what QDialog::exec returns. The dialog may be deleted
// while it runs.
int ExecInFront(QDialog* dialog);

} // namespace platform::ui
