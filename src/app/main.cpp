#include "applicationcontroller.h"
#include "namedimages.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Registers"));
    QApplication::setApplicationName(QStringLiteral("Registers"));
    QApplication::setApplicationDisplayName(QStringLiteral("Registers"));
    registers::NamedImages::ensureResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/registers.svg")));

    // Our texts and Qt's own dialog texts in the user's language, when a translation exists.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);
    QTranslator translator;
    if (translator.load(QLocale::system(), QStringLiteral("registers"), QStringLiteral("_"),
                        QStringLiteral(":/translations")))
        QApplication::installTranslator(&translator);

    registers::ApplicationController controller;
    const QStringList files = QApplication::arguments().mid(1);
    controller.start(files);
    return QApplication::exec();
}
