#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace registers {

// Runs work that may take long (reading, writing, importing) on a worker thread. The caller
// waits without handling events for a short moment, so that quick work looks as it always
// did; when the work takes longer, an application-modal progress dialog with Cancel comes up
// and keeps the user from changing anything until the work is over.
//
// Cancel does not interrupt the work: it tells the caller to throw the result away. Work that
// reads a live document must be waited for in any case (Waiting::UntilDone); work on objects
// of its own may be left to finish alone (Waiting::UntilCancelled), its results dropped.
namespace LongOperation {
enum class Outcome { Finished, Cancelled };
enum class Waiting { UntilDone, UntilCancelled };

// The work must not touch widgets. It runs in the global thread pool, which the
// application waits for before it ends.
Outcome run(QWidget *parent, const QString &label, std::function<void()> work, Waiting waiting = Waiting::UntilDone);

// How long work may run before the dialog shows (500 ms).
int delayMilliseconds();
void setDelayMilliseconds(int delay);
// True while some work runs; events that would open documents wait for the end.
bool isBusy();
// Runs on the worker after each piece of work; tests hold the work back with it so that
// they can cancel while it runs. Empty by default.
void setAfterWorkHook(std::function<void()> hook);
} // namespace LongOperation

} // namespace registers
