#pragma once
// The toolkit's standard boxes in the shape the program asks for them: a message box whose
// caption defaults to the application title, and the one-line input box.

#include <QMessageBox>
#include <QString>

class QLineEdit;
class QWidget;

namespace platform::ui {

// The longest text the one-line input box accepts.
constexpr int kInputBoxMaxLength = 255;

// The application title ("FTP - Tern"), the caption of the program's message boxes.
QString ApplicationTitle();

// A modal message box; an empty caption means the application title. The text is shown as
// plain text, never as markup, since it often carries names a server chose. Returns the
// button that closed it (the escape button when closed any other way).
QMessageBox::StandardButton
MessageBox(QWidget* parent, const QString& text, const QString& caption = {},
           QMessageBox::Icon icon = QMessageBox::NoIcon,
           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
           QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// The error report: application title as caption, one OK button.
void ShowMessage(QWidget* parent, const QString& text);

// The standard question box: question icon, Yes and No (Yes the default); true only for Yes.
bool QuestionBox(QWidget* parent, const QString& text, const QString& caption = {});

// The question before something goes for good: as QuestionBox, but No is the default, so that
// Enter keeps it; details, when given, name what would go, in plain text under the question.
bool DestructiveQuestion(QWidget* parent, const QString& text, const QString& details = {},
                         const QString& caption = {});

// The one-line input box: caption, label, an edit pre-filled with value and selected, at most
// kInputBoxMaxLength characters, OK (default) and Cancel. With masked, every character shows
// as "*". True and the edited text in value on OK; false and value untouched otherwise.
bool InputQuery(QWidget* parent, const QString& caption, const QString& label, QString& value,
                bool masked = false);

// Shows every character of the edit as "*" (masked) or as typed; the text stays the same.
void SetPasswordMask(QLineEdit* edit, bool masked);

} // namespace platform::ui
