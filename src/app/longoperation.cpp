/*
 * Hands work to the global thread pool and makes the caller wait in two stages: first blocked on a
 * condition for at most the delay, then in a local event loop under a modal progress dialog. The
 * worker reports its end through a flag guarded by a mutex, which a timer polls during the second
 * stage. The static settings have no lock; run() uses them on the calling thread only and copies
 * the hook into the task.
 */
#include "longoperation.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QProgressDialog>
#include <QThreadPool>
#include <QTimer>
#include <QWaitCondition>

#include <memory>

namespace registers {

namespace {
int s_delay = 500;
// A count, since the event loop in run() can lead to another run() before the first returns.
int s_busy = 0;
std::function<void()> s_afterWork;

// What the worker and the waiting side share; it lives as long as either needs it.
struct SharedState
{
    QMutex mutex;
    QWaitCondition doneCondition;
    bool done = false;

    bool isDone()
    {
        QMutexLocker lock(&mutex);
        return done;
    }
};
} // namespace

int LongOperation::delayMilliseconds()
{
    return s_delay;
}

void LongOperation::setDelayMilliseconds(int delay)
{
    // A delay of -1 would make the deadline in run() never expire.
    s_delay = std::max(0, delay);
}

void LongOperation::setAfterWorkHook(std::function<void()> hook)
{
    s_afterWork = std::move(hook);
}

bool LongOperation::isBusy()
{
    return s_busy > 0;
}

LongOperation::Outcome LongOperation::run(QWidget *parent, const QString &label, std::function<void()> work,
                                          Waiting waiting)
{
    auto state = std::make_shared<SharedState>();
    ++s_busy;
    // The task holds its own reference to the state, as it may finish after run() has returned.
    // Work left behind that way must not refer to the caller's locals.
    QThreadPool::globalInstance()->start([state, work = std::move(work), hook = s_afterWork] {
        work();
        if (hook)
            hook();
        QMutexLocker lock(&state->mutex);
        state->done = true;
        state->doneCondition.wakeAll();
    });

    {
        // Quick work ends here, with no event handled in between.
        QMutexLocker lock(&state->mutex);
        // Checked under the lock before waiting: a wake-up sent earlier would otherwise be missed
        // and the full delay spent.
        if (!state->done)
            state->doneCondition.wait(&state->mutex, QDeadlineTimer(s_delay));
        if (state->done) {
            --s_busy;
            return Outcome::Finished;
        }
    }

    QProgressDialog progress(label, QProgressDialog::tr("Cancel"), 0, 0, parent);
    progress.setObjectName(QStringLiteral("longOperationProgress"));
    progress.setWindowTitle(QProgressDialog::tr("Registers"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);

    QEventLoop loop;
    bool cancelled = false;
    QTimer poll;
    poll.setInterval(20);
    // Filled in before the timer starts, so the poll never calls it empty.
    std::function<void()> cancel;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (progress.wasCanceled())
            cancel();
        if (state->isDone())
            loop.quit();
    });
    cancel = [&] {
        // One cancel can arrive by both signals and the poll; only the first counts.
        if (cancelled)
            return;
        cancelled = true;
        if (waiting == Waiting::UntilCancelled) {
            loop.quit();
            return;
        }
        // The work reads what the user could change: it is waited for, its result dropped.
        progress.setLabelText(QProgressDialog::tr("Cancelling…"));
        progress.setCancelButton(nullptr);
        // Cancelling has hidden the dialog; shown again, it keeps blocking input until the work
        // ends.
        progress.show();
    };
    // The Cancel button, the Escape key and closing the dialog all cancel.
    QObject::connect(&progress, &QProgressDialog::canceled, &loop, [&] { cancel(); });
    QObject::connect(&progress, &QDialog::rejected, &loop, [&] { cancel(); });
    progress.show();
    poll.start();
    if (!state->isDone())
        loop.exec();
    poll.stop();
    --s_busy;
    // A cancel decides the outcome even when the work was waited for and completed.
    return cancelled ? Outcome::Cancelled : Outcome::Finished;
}

} // namespace registers
