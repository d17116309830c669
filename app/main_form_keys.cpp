// The keys of the two panes. Each runs the command of its pane's button or menu entry,
// and only where that button could, so the keyboard offers nothing the window does not.

#include "app/main_form.h"
#include "platform/ui/directory_list.h"
#include "platform/ui/list_view.h"

#include <QPushButton>
#include <QToolButton>

namespace {

enum class PaneKey { None, Open, Up, Refresh, Delete, Rename };

PaneKey PaneCommand(int key, Qt::KeyboardModifiers modifiers) {
    // The keypad's Enter and Delete count as the main ones.
    modifiers.setFlag(Qt::KeypadModifier, false);
    if (modifiers == Qt::AltModifier) return key == Qt::Key_Up ? PaneKey::Up : PaneKey::None;
    if (modifiers != Qt::NoModifier) return PaneKey::None;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return PaneKey::Open;
    case Qt::Key_Backspace:
        return PaneKey::Up;
    case Qt::Key_F5:
        return PaneKey::Refresh;
    case Qt::Key_Delete:
        return PaneKey::Delete;
    case Qt::Key_F2:
        return PaneKey::Rename;
    default:
        return PaneKey::None;
    }
}

} // namespace

void TForm1::lvLocKeyDown(platform::ui::ListView*, int& key, Qt::KeyboardModifiers modifiers) {
    switch (PaneCommand(key, modifiers)) {
    case PaneKey::None:
        return;
    case PaneKey::Open:
        lvLocDblClick();
        break;
    case PaneKey::Up:
        if (SpeedButton4->isEnabled()) SpeedButton4Click();
        break;
    case PaneKey::Refresh:
        // The directory column too: a directory made elsewhere belongs in both lists.
        dlbx->Update();
        break;
    case PaneKey::Delete:
        if (Button9->isEnabled()) Button9Click();
        break;
    case PaneKey::Rename:
        if (Button8->isEnabled()) Button8Click();
        break;
    }
    key = 0;
}

void TForm1::dlbxKeyDown(platform::ui::DirectoryList*, int& key, Qt::KeyboardModifiers modifiers) {
    // Delete and F2 stay with the file list: here they would act on files out of sight.
    const PaneKey command = PaneCommand(key, modifiers);
    if (command == PaneKey::Up || command == PaneKey::Refresh) lvLocKeyDown(lvLoc, key, modifiers);
}

void TForm1::FTPViewKeyDown(platform::ui::ListView*, int& key, Qt::KeyboardModifiers modifiers) {
    const PaneKey command = PaneCommand(key, modifiers);
    if (command == PaneKey::None) return;
    key = 0;
    // The pane shows the hourglass: its commands wait for the server.
    if (WindowBusy) {
        SayHeld();
        return;
    }
    switch (command) {
    case PaneKey::None:
        break;
    case PaneKey::Open:
        FTPViewDblClick();
        break;
    case PaneKey::Up:
        if (FTPOneLevelUp->isEnabled()) FTPOneLevelUpClick();
        break;
    case PaneKey::Refresh:
        RefreshRemoteList();
        break;
    case PaneKey::Delete:
        // Asked as from the button.
        if (Button13->isEnabled()) Delete1Click();
        break;
    case PaneKey::Rename:
        if (Button12->isEnabled()) Button12Click();
        break;
    }
}
