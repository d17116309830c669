// FTP - Tern: the program entry.

#include "app/application_identity.h"
#include "app/main_form.h"
#include "dialogs/input_form.h"

#include <QApplication>
#include <csignal>

int main(int argc, char** argv) {
    // A file-size limit then fails the write that crosses it (the download reports
    // it and keeps the file) instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    SetApplicationIdentity();
    TForm1 form(QCoreApplication::applicationDirPath().toStdString());
    InputForm = new TInputForm(&form); // the one shared input prompt
    form.ShowAsLeft();
    return app.exec();
}
