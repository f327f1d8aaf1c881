// ZEPHOR: the database program for transport events. Start-up lives in the shell; this file only
// hands the command line to it.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZEPHOR"));
    QMainWindow shell;
    shell.setObjectName(QStringLiteral("ZPH2SHELLWINDOW"));
    shell.setWindowTitle(QStringLiteral("ZEPHOR"));
    shell.resize(1024, 700);
    shell.show();
    return app.exec();
}
