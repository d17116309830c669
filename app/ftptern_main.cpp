// FTP - Tern: the program entry.

#include "app/main_form.h"
#include "dialogs/input_form.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("FTP - Tern");
    QApplication::setApplicationDisplayName("FTP - Tern");
    TForm1 form(QCoreApplication::applicationDirPath().toStdString());
    InputForm = new TInputForm(&form); // the one shared input prompt
    form.showMaximized();
    return app.exec();
}
