#pragma once
// TInputForm: the program's own input prompt, one instance shared by every caller for the
// whole run (rename, make directory, missing login data).

#include <QDialog>
#include <QPointer>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TInputForm : public QDialog {
public:
    explicit TInputForm(QWidget* parent = nullptr);

    // Sets all four things a caller owns (caption, prompt, input, mask box) and shows the
    // form modally, so nothing of the previous caller leaks into this question. mask: the
    // mask box shown and ticked (a password); otherwise hidden and unticked. Returns the
    // modal result (QDialog::Accepted for OK); the caller reads Input itself.
    int Ask(const QString& caption, const QString& prompt, const QString& input, bool mask);

    // Runs whenever chbMask changes state: masks Input while it is ticked.
    void chbMaskClick();

    QLabel* Prompt = nullptr;
    QLineEdit* Input = nullptr;
    QPushButton* Button1 = nullptr; // "&Ok"
    QPushButton* Button2 = nullptr; // "&Cancel"
    QCheckBox* chbMask = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FitPrompt();
};

// The shared instance; the program entry creates it after the main window (owned by it, so
// the pointer clears when the window goes).
extern QPointer<TInputForm> InputForm;
