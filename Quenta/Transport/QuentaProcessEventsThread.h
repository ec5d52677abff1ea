#pragma once

// The background thread ("KV Quenta Events") of a TCP server or the service client: it
// waits for socket activity and lets its owner handle it, until asked to stop.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace quenta {
namespace impl {

class QuentaProcessEventsInterface
{
public:
    virtual ~QuentaProcessEventsInterface() {}
    // Once, on the new thread, before the first wait.
    virtual void setUp() {}
    virtual void processEvents() = 0;
    virtual void waitForEvent() = 0;
    // Any thread: makes a current or the next waitForEvent return.
    virtual void stopWaitForEvent() = 0;
    // Held around the stop test and the wait, and around setting the stop request.
    virtual void eventLock() {}
    virtual void eventUnlock() {}
};

class QuentaProcessEventsThread
{
public:
    // Starts the thread; `owner` outlives this object.
    QuentaProcessEventsThread(QuentaProcessEventsInterface* owner, const std::string& name);
    QuentaProcessEventsThread(const QuentaProcessEventsThread&) = delete;
    QuentaProcessEventsThread& operator=(const QuentaProcessEventsThread&) = delete;
    // Stops and joins the thread.
    ~QuentaProcessEventsThread();

    // Waits until the thread has started, then asks it to end; does not wait for the end.
    void requestStop();
    bool hasFinished();
    // Whether the caller runs on this thread, which must then not destroy it.
    bool isCurrentThread() const { return std::this_thread::get_id() == thread_.get_id(); }
    const std::string& getName() const { return name_; }

private:
    void run();
    void processEventsOnce();

    QuentaProcessEventsInterface* owner_;
    std::atomic<bool> stopRequested_{false};
    std::string name_;
    bool started_ = false;
    bool finished_ = false;
    std::mutex stateLock_;
    std::condition_variable startedSignal_;
    // Last, so that everything above exists when the thread runs.
    std::thread thread_;
};

}  // namespace impl
}  // namespace quenta
