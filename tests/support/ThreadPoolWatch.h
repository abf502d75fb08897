#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <functional>

namespace tarvo::test {

// Whether `work` ran without handing anything to Qt's global thread pool,
// as its raster engine does with large fills. The pool is held to one
// thread, kept busy meanwhile: work handed to it waits until that thread
// gives up after `deadlineMs`, so a hand-off shows as the deadline passing.
inline bool runsWithoutThePool(const std::function<void()>& work, int deadlineMs = 20000) {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->waitForDone();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore busy;
    QSemaphore done;
    std::atomic<bool> gaveUp{false};
    pool->start([&] {
        busy.release();
        gaveUp = !done.tryAcquire(1, deadlineMs);
    });
    busy.acquire();
    work();
    done.release();
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    return !gaveUp;
}

} // namespace tarvo::test
