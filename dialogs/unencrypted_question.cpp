/*
 * Builds a warning box from the server's address and its refusal, runs it in front and reports
 * whether the connect button was the one pressed.
 */
#include "dialogs/unencrypted_question.h"

#include "platform/ui/front_dialog.h"

#include <QMessageBox>
#include <QPushButton>

bool AskToConnectUnencrypted(const QString& server, const QString& refusal, QWidget* parent) {
    // The two-argument form of arg fills both places in one pass, so a "%2" inside server stays as
    // text instead of being replaced by refusal.
    const QString text =
        QStringLiteral("The server does not support encryption. Send the password in the "
                       "clear?\n\nServer: %1\nIts answer: %2\n\nAnyone on the way can read the "
                       "password, the commands and the files. Connecting unencrypted is "
                       "remembered for this server: it is not asked again.")
            .arg(server, refusal);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Not encrypted"), text,
                    QMessageBox::NoButton, parent,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
    box.setObjectName(QStringLiteral("UnencryptedQuestion"));
    // The refusal is the server's wording; Qt's automatic detection could otherwise render markup
    // in it.
    box.setTextFormat(Qt::PlainText);
    QPushButton* connect =
        box.addButton(QStringLiteral("Connect unencrypted"), QMessageBox::AcceptRole);
    connect->setObjectName(QStringLiteral("ConnectUnencryptedButton"));
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    platform::ui::ExecInFront(&box);
    return box.clickedButton() == connect;
}
