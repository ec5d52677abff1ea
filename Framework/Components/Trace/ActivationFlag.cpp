#include "Framework/Components/Trace/ActivationFlag.h"

ActivationValue::ActivationValue(bool initial) : value_(initial), observers_(new ObserverList) {}

ActivationValue::~ActivationValue()
{
    ObserverList& list = *observers_;
    ++list.depth;
    for (size_t i = 0; i < list.size(); ++i) {
        if (ActivationFlagObserver* observer = list[i])
            observer->flagDestroyed();
    }
    --list.depth;
    delete observers_;
}

void ActivationValue::addObserver(ActivationFlagObserver* observer) const
{
    observers_->push_back(observer);
}

void ActivationValue::removeObserver(ActivationFlagObserver* observer) const
{
    ObserverList& list = *observers_;
    const size_t count = list.size();
    size_t i = 0;
    while (i < count && list[i] != observer)
        ++i;
    if (i == count)
        return;
    if (list.depth == 0) {
        list[i] = list[count - 1];
        list.pop_back();
    } else if (i == count - 1) {
        list.pop_back();
        list.dropTrailingNulls();
    } else {
        list[i] = nullptr;
    }
}

void ActivationValue::changeValue(bool newValue)
{
    if (newValue == value_)
        return;
    value_ = newValue;
    ObserverList& list = *observers_;
    ++list.depth;
    // The size is read again after every call: observers added meanwhile are told too.
    for (size_t i = 0; i < list.size(); ++i) {
        if (ActivationFlagObserver* observer = list[i])
            observer->flagStateChanged(newValue);
    }
    if (--list.depth == 0)
        list.compact();
}

ActivationFlagMonitor::MonitorEntry::MonitorEntry(ActivationFlagMonitor* monitor, const ActivationValue* value,
                                                  bool awaited)
    : next_(this), previous_(this), monitor_(monitor), value_(value), awaited_(awaited)
{
    if (value_)
        value_->addObserver(this);
}

ActivationFlagMonitor::MonitorEntry::~MonitorEntry()
{
    if (value_) {
        if (isActive() && monitor_)
            --monitor_->activeCount_;
        value_->removeObserver(this);
    }
    unlink();
}

ActivationFlagMonitor::MonitorEntry* ActivationFlagMonitor::MonitorEntry::PushNewEntry(ActivationFlagMonitor* monitor,
                                                                                     const ActivationValue* value,
                                                                                     bool awaited)
{
    MonitorEntry* entry = new MonitorEntry(monitor, value, awaited);
    entry->linkBefore(monitor->sentinel_);
    if (entry->isActive())
        ++monitor->activeCount_;
    return entry;
}

void ActivationFlagMonitor::MonitorEntry::flagStateChanged(bool newValue)
{
    monitor_->activeCount_ += newValue == awaited_ ? 1 : -1;
    monitor_->updateState();
}

void ActivationFlagMonitor::MonitorEntry::flagDestroyed()
{
    ActivationFlagMonitor* monitor = monitor_;
    if (isActive())
        --monitor->activeCount_;
    value_ = nullptr;
    delete this;
    monitor->updateState();
}

void ActivationFlagMonitor::MonitorEntry::linkBefore(MonitorEntry* next)
{
    next_ = next;
    previous_ = next->previous_;
    previous_->next_ = this;
    next->previous_ = this;
}

void ActivationFlagMonitor::MonitorEntry::unlink()
{
    previous_->next_ = next_;
    next_->previous_ = previous_;
    next_ = previous_ = this;
}

ActivationFlagMonitor::ActivationFlagMonitor(const ActivationValue* value, bool awaited)
    : value_(false), sentinel_(new MonitorEntry(this, nullptr, false))
{
    if (value) {
        MonitorEntry::PushNewEntry(this, value, awaited);
        updateState();
    }
}

ActivationFlagMonitor::ActivationFlagMonitor(const ActivationFlagMonitor& other)
    : value_(false), sentinel_(new MonitorEntry(this, nullptr, false))
{
    copyEntriesOf(other);
}

ActivationFlagMonitor& ActivationFlagMonitor::operator=(const ActivationFlagMonitor& other)
{
    if (this != &other) {
        clearFlagList();
        copyEntriesOf(other);
    }
    return *this;
}

ActivationFlagMonitor::~ActivationFlagMonitor()
{
    clearFlagList();
    delete sentinel_;
}

void ActivationFlagMonitor::copyEntriesOf(const ActivationFlagMonitor& other)
{
    for (MonitorEntry* e = other.sentinel_->previous_; e != other.sentinel_; e = e->previous_)
        MonitorEntry::PushNewEntry(this, e->value_, e->awaited_);
    updateState();
}

ActivationFlagMonitor::MonitorEntry* ActivationFlagMonitor::monitor(const ActivationValue* value, bool awaited)
{
    if (!value)
        return nullptr;
    MonitorEntry* entry = MonitorEntry::PushNewEntry(this, value, awaited);
    updateState();
    return entry;
}

void ActivationFlagMonitor::unmonitor(MonitorEntry* entry)
{
    delete entry;
    updateState();
}

void ActivationFlagMonitor::unmonitor(const ActivationValue* value)
{
    if (!value)
        return;
    // The walk starts again after each removal: observers of the own value may change
    // the list while they are told.
    for (;;) {
        MonitorEntry* e = sentinel_->next_;
        while (e != sentinel_ && e->value_ != value)
            e = e->next_;
        if (e == sentinel_)
            return;
        delete e;
        updateState();
    }
}

void ActivationFlagMonitor::unmonitor()
{
    clearFlagList();
    updateState();
}

void ActivationFlagMonitor::clearFlagList()
{
    while (sentinel_->next_ != sentinel_)
        delete sentinel_->next_;
}

void ActivationFlagMonitor::updateState()
{
    value_.changeValue(activeCount_ != 0);
}
