#pragma once
// What the window benchmarks share before their QApplication exists.

#include <QEvent>
#include <QObject>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtGlobal>

namespace registers::bench {

// The offscreen platform unless QT_QPA_PLATFORM says otherwise, and settings and a runtime
// folder of the run's own: no saved state of the user's changes the figures, and no running
// instance is handed the files.
class IsolatedAppEnvironment
{
public:
    IsolatedAppEnvironment()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        // The settings of a benchmark go under names of their own (set before the application).
        QCoreApplication::setOrganizationName(QStringLiteral("RegistersBench"));
        QCoreApplication::setApplicationName(QStringLiteral("RegistersBench"));
    }

private:
    QTemporaryDir m_config;
    QTemporaryDir m_runtime;
};

// Counts the paint events of the widget it filters (the table's viewport), so that a measurement
// ends when the table has been drawn.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace registers::bench
