/*
 * Runs the work on a new thread and carries its exception back to the caller; on the application's
 * main thread an event loop runs meanwhile, while other threads simply block.
 */
#include "OffThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <exception>
#include <memory>

void RunOffThread(const std::function<void()> &work)
{
    std::exception_ptr failure;
    std::unique_ptr<QThread> thread(QThread::create([&work, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        QEventLoop loop;
        // Connected before the start and queued, so a thread that finishes before the loop runs
        // still ends it.
        QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        thread->start();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    } else {
        thread->start();
    }
    // Only after this may failure be read.
    thread->wait();
    if (failure)
        std::rethrow_exception(failure);
}
