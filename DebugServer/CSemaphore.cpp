#include "DebugServer/CSemaphore.h"

#include <chrono>

#include "DebugServer/ipccommon.h"

namespace vadedi {

bool CountingSemaphore::take(int count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto enough = [&] { return m_units >= count; };
    if (timeoutMs < 0)
        m_freed.wait(lock, enough);
    else if (!m_freed.wait_for(lock, std::chrono::milliseconds(timeoutMs), enough))
        return false;
    m_units -= count;
    return true;
}

void CountingSemaphore::give(int count)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_units += count;
    }
    m_freed.notify_all();
}

bool CSemaphore::create(const char* name, bool /*createNew*/, int initial, int /*maximum*/)
{
    m_name = name ? name : "";
    m_handle = std::make_unique<CountingSemaphore>(initial);
    return true;
}

const char* CSemaphore::displayName() const
{
    return m_name.empty() ? STR_NULL : m_name.c_str();
}

int CSemaphore::acquire(int timeoutMs, int count)
{
    if (!m_handle) {
        logError(1, "Could not acquire semaphore: %s", displayName());
        return -1;
    }
    return m_handle->take(count, timeoutMs) ? 1 : -1;
}

bool CSemaphore::release(int count)
{
    if (!m_handle) {
        logError(1, "Could not release semaphore: %s", displayName());
        return false;
    }
    m_handle->give(count);
    return true;
}

bool CSemaphore::close()
{
    m_handle.reset();
    return true;
}

bool RWLock::create(const char* name, bool createNew)
{
    return m_semaphore.create(name, createNew, kUnits, kUnits);
}

bool RWLock::lock(bool exclusive, int timeoutMs)
{
    return m_semaphore.acquire(timeoutMs, exclusive ? kUnits : 1) != -1;
}

bool RWLock::unlock(bool exclusive)
{
    return m_semaphore.release(exclusive ? kUnits : 1);
}

bool RWLock::close()
{
    return m_semaphore.close();
}

int Semaphore::wait(int /*timeoutMs*/)
{
    wait();
    return 0;
}

}  // namespace vadedi
