#pragma once
// TFFtpBase and EditServerProperties: the "Server Properties" dialog for one bookmark.

#include "dialogs/server_bookmark.h"

#include <QDialog>

class QSpinBox;

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TFFtpBase : public QDialog {
public:
    explicit TFFtpBase(QWidget* parent = nullptr);

    // Fills the controls from a bookmark and keeps it as the dialog's copy.
    void LoadBookmark(const TServerBookmark& bookmark);
    // The copy takes the controls' contents, each text cut to its field's length; a port text
    // that is no port leaves the copy's port as it was.
    void StoreControls();

    // Keeps e-mail against user ID, password and account as "Anonymous Login" says.
    void AnonymousCBClick();
    // "Browse": picks the local directory.
    void Button3Click();
    // "OK": stores the controls into the copy and closes with the result OK; an empty name
    // or server, or a port text that is no port, is reported instead and the dialog stays
    // open on it.
    void SpeedButton2Click();
    // "Cancel": closes with the result Cancel.
    void SpeedButton1Click();
    // A new encryption choice: "Implicit TLS" takes the port from 21 to 990, and leaving
    // it takes 990 back to 21; any other port is the user's and stays.
    void EncryptionCBChange();

    // The dialog's copy of the bookmark.
    TServerBookmark Bookmark;

    QLineEdit* NameEdt = nullptr;
    QLineEdit* ServerEdt = nullptr;
    QLineEdit* PortEdt = nullptr;
    QPlainTextEdit* DescriptionMemo = nullptr;
    QLineEdit* UserEdt = nullptr;
    QLineEdit* PasswordEdt = nullptr;
    QLineEdit* AccountEdt = nullptr;
    QLineEdit* EMailEdt = nullptr;
    QLabel* EMailLabel = nullptr;
    QCheckBox* AnonymousCB = nullptr;
    QCheckBox* SavePasswordCB = nullptr;
    QLineEdit* LocalDir = nullptr;
    QPushButton* Button3 = nullptr; // "Browse"
    QLineEdit* RemoteDirEdt = nullptr;
    QCheckBox* cbPv = nullptr;           // "Passive"
    QSpinBox* TransfersSpin = nullptr;   // "Simultaneous transfers"
    QComboBox* EncryptionCB = nullptr;   // items in the order of EncryptionChoice
    QPushButton* SpeedButton1 = nullptr; // "Cancel"
    QPushButton* SpeedButton2 = nullptr; // "OK"

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LimitDescription();
    EncryptionChoice ShownEncryption() const;

    EncryptionChoice lastEncryption_ = EncryptionChoice::Plain;
};

// Runs the dialog modally on a copy of bookmark. True, and bookmark replaced by the edited
// copy, only when the user pressed "OK"; otherwise bookmark is left exactly as it was.
bool EditServerProperties(TServerBookmark& bookmark, QWidget* parent = nullptr);
