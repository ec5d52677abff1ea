#pragma once

// Observable booleans. Code that produces something only when somebody wants it (a trace
// source with consumers) owns a flag and sets it; code that wants to know observes it
// and is told of every change and of the flag's end. A monitor combines flags into one
// value of its own, true while at least one monitored value is in its awaited state.
//
// Single-threaded; re-entrancy is allowed: an observer may add or remove observers of
// the value that is notifying it.

#include <cstddef>
#include <cstdint>
#include <vector>

// Told of the changes of an observed value.
class ActivationFlagObserver
{
public:
    virtual void flagStateChanged(bool newValue) = 0;
    // The observed value is going away and must not be used afterwards.
    virtual void flagDestroyed() = 0;
    virtual ~ActivationFlagObserver() {}
};

namespace fab {

// Pointers, the first N held inline so that small lists need no allocation. Entries may
// be null while the owner iterates; the owner compacts afterwards.
template <typename T, size_t N>
class ActivationObserverVector
{
public:
    size_t size() const { return inlineUsed_ + overflow_.size(); }
    T*& operator[](size_t i) { return i < N ? inline_[i] : overflow_[i - N]; }
    void push_back(T* p)
    {
        if (inlineUsed_ < N)
            inline_[inlineUsed_++] = p;
        else
            overflow_.push_back(p);
    }
    void pop_back()
    {
        if (!overflow_.empty())
            overflow_.pop_back();
        else if (inlineUsed_)
            --inlineUsed_;
    }
    void dropTrailingNulls()
    {
        while (size() && !(*this)[size() - 1])
            pop_back();
    }
    // Fills every null entry with the last entry; order is not kept.
    void compact()
    {
        dropTrailingNulls();
        for (size_t i = 0; i < size(); ++i) {
            if (!(*this)[i]) {
                (*this)[i] = (*this)[size() - 1];
                pop_back();
                dropTrailingNulls();
            }
        }
    }

    int32_t depth = 0;  // nesting of notifications over the list

private:
    T* inline_[N] = {};
    uint64_t inlineUsed_ = 0;
    std::vector<T*> overflow_;
};

}  // namespace fab

// An observable value. Observers are not owned; adding and removing them is allowed on a
// constant value.
class ActivationValue
{
public:
    explicit ActivationValue(bool initial = false);
    ActivationValue(const ActivationValue&) = delete;
    ActivationValue& operator=(const ActivationValue&) = delete;
    // Tells every observer that the value is gone.
    ~ActivationValue();

    bool getValue() const { return value_; }
    // No duplicate check: an observer added twice is told twice.
    void addObserver(ActivationFlagObserver* observer) const;
    // Removes the first entry equal to `observer`; nothing when absent.
    void removeObserver(ActivationFlagObserver* observer) const;
    // Notifies the observers when the value changes, including those added meanwhile.
    void changeValue(bool newValue);

private:
    using ObserverList = fab::ActivationObserverVector<ActivationFlagObserver, 4>;

    bool value_;
    ObserverList* observers_;
};

// An observable value that its owner sets.
class ActivationFlag : public ActivationValue
{
public:
    explicit ActivationFlag(bool initial = false) : ActivationValue(initial) {}

    void setActive(bool active) { changeValue(active); }
    // Each assignment copies only the value, with notification.
    ActivationFlag& operator=(bool active)
    {
        changeValue(active);
        return *this;
    }
    ActivationFlag& operator=(const ActivationValue& other)
    {
        changeValue(other.getValue());
        return *this;
    }
    ActivationFlag& operator=(const ActivationFlag& other)
    {
        changeValue(other.getValue());
        return *this;
    }
};

// True while at least one monitored value equals the value its entry awaits; a value
// monitored twice with the same awaited value counts twice.
class ActivationFlagMonitor
{
public:
    class MonitorEntry;

    // Monitors `value` (when not null) awaiting `awaited`.
    explicit ActivationFlagMonitor(const ActivationValue* value = nullptr, bool awaited = true);
    // The copy watches the same values through entries of its own.
    ActivationFlagMonitor(const ActivationFlagMonitor& other);
    ActivationFlagMonitor& operator=(const ActivationFlagMonitor& other);
    ~ActivationFlagMonitor();

    const ActivationValue& getActivationValue() const { return value_; }
    bool getValue() const { return value_.getValue(); }

    // Null and nothing done for a null value.
    MonitorEntry* monitor(const ActivationValue* value, bool awaited);
    void unmonitor(MonitorEntry* entry);
    // Removes every entry watching `value`.
    void unmonitor(const ActivationValue* value);
    void unmonitor();
    // Removes all entries without updating the own value.
    void clearFlagList();
    void updateState();

private:
    friend class MonitorEntry;

    void copyEntriesOf(const ActivationFlagMonitor& other);

    ActivationValue value_;
    int32_t activeCount_ = 0;
    MonitorEntry* sentinel_;
};

// One monitored value of a monitor, linked into the monitor's circular list.
class ActivationFlagMonitor::MonitorEntry : public ActivationFlagObserver
{
public:
    MonitorEntry(ActivationFlagMonitor* monitor, const ActivationValue* value, bool awaited);
    // Stops observing and uncounts itself; does not update the monitor's own value.
    ~MonitorEntry() override;

    // Appends a new entry to the monitor's list and counts it; the caller updates the
    // monitor's own value.
    static MonitorEntry* PushNewEntry(ActivationFlagMonitor* monitor, const ActivationValue* value, bool awaited);

    bool isActive() const { return value_ && value_->getValue() == awaited_; }
    const ActivationValue* getMonitoredValue() const { return value_; }
    bool getAwaitedValue() const { return awaited_; }

    void flagStateChanged(bool newValue) override;
    void flagDestroyed() override;

private:
    friend class ActivationFlagMonitor;

    void linkBefore(MonitorEntry* next);
    void unlink();

    MonitorEntry* next_;
    MonitorEntry* previous_;
    ActivationFlagMonitor* monitor_;
    const ActivationValue* value_;
    bool awaited_;
};
