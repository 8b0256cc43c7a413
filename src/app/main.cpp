#include "applicationcontroller.h"
#include "namedimages.h"
#include "singleinstance.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMetaEnum>
#include <QPalette>
#include <QSettings>
#include <QTranslator>

#include <cstdio>

namespace {
// For trying the window under another palette where no platform theme gives one:
// REGISTERS_PALETTE names an INI file of colour roles (Window=#2b2b2b, WindowText=..., and
// Disabled/WindowText=... for the disabled group).
void applyPaletteFile()
{
    const QString path = qEnvironmentVariable("REGISTERS_PALETTE");
    if (path.isEmpty())
        return;
    const QSettings file(path, QSettings::IniFormat);
    const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    QPalette palette = QApplication::palette();
    for (int i = 0; i < roles.keyCount(); ++i) {
        const auto role = QPalette::ColorRole(roles.value(i));
        if (role == QPalette::NColorRoles)
            continue;
        const QString name = QString::fromLatin1(roles.key(i));
        const QColor all = QColor::fromString(file.value(name).toString());
        if (all.isValid())
            palette.setColor(QPalette::All, role, all);
        const QColor disabled = QColor::fromString(file.value(QStringLiteral("Disabled/") + name).toString());
        if (disabled.isValid())
            palette.setColor(QPalette::Disabled, role, disabled);
    }
    QApplication::setPalette(palette);
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Registers"));
    QApplication::setApplicationName(QStringLiteral("Registers"));
    QApplication::setApplicationDisplayName(QStringLiteral("Registers"));
    applyPaletteFile();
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

    // Files are handed on as absolute paths: the running instance has a folder of its own.
    QStringList files;
    const QStringList arguments = QApplication::arguments().mid(1);
    for (const QString &argument : arguments)
        files.append(QFileInfo(argument).absoluteFilePath());

    // One process for all documents: a later start gives its files to the first and ends.
    registers::SingleInstance instance;
    if (instance.handOver(files))
        return 0;
    QString whyNot;
    if (!instance.listen(&whyNot)) {
        const QByteArray line = whyNot.toLocal8Bit();
        std::fprintf(stderr,
                     "registers: single instance is off (%s): files opened later start a program of their own\n",
                     line.constData());
    }

    registers::ApplicationController controller;
    QObject::connect(&instance, &registers::SingleInstance::filesReceived, &controller,
                     &registers::ApplicationController::openHandedOverFiles);
    controller.start(files);
    return QApplication::exec();
}
