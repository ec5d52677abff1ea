/*
 * Checks a flag that tells its observers about changes of its value, and a monitor that combines
 * several flags into one result. A Recorder appends what it is told to a log shared by the
 * observers of a test, so the order of the notifications is checked along with their number. The
 * monitor is true while at least one monitored flag has the state awaited for it, and it publishes
 * that result through a flag of its own, which can be observed in turn.
 */
#include "Framework/Components/Trace/ActivationFlag.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Logs "<name>=<value>" for changes and "<name>:gone" for destruction; may run a hook.
class Recorder : public ActivationFlagObserver
{
public:
    // The log is kept by reference and must outlive the recorder; the tests declare it first.
    Recorder(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}

    void flagStateChanged(bool newValue) override
    {
        // Logged before the hook runs, so an observer that the hook adds shows up after this one.
        log_.push_back(name_ + "=" + (newValue ? "1" : "0"));
        if (onChange)
            onChange();
    }
    void flagDestroyed() override { log_.push_back(name_ + ":gone"); }

    std::function<void()> onChange;

private:
    std::vector<std::string>& log_;
    std::string name_;
};

using Log = std::vector<std::string>;

TEST(TraceActivationFlag, UnchangedValueNotifiesNobody)
{
    Log log;
    Recorder observer(log, "a");
    ActivationFlag flag(true);
    flag.addObserver(&observer);
    // Assignment and setActive both give the flag the value it already has, so neither may notify.
    flag = true;
    flag.setActive(true);
    EXPECT_TRUE(log.empty());
    flag = false;
    EXPECT_EQ(log, Log({"a=0"}));
    flag.removeObserver(&observer);
}

TEST(TraceActivationFlag, ObserversMayRemoveAndAddThemselvesDuringNotification)
{
    Log log;
    ActivationFlag flag;
    Recorder leaving(log, "leaving"), late(log, "late"), steady(log, "steady");
    leaving.onChange = [&] { flag.removeObserver(&leaving); };
    // Without this guard the second change of the flag would add the late observer once more.
    bool lateAdded = false;
    steady.onChange = [&] {
        if (!lateAdded)
            flag.addObserver(&late);
        lateAdded = true;
    };
    flag.addObserver(&leaving);
    flag.addObserver(&steady);

    flag = true;
    // The observer added during the pass is told in the same pass with the same value.
    EXPECT_EQ(log, Log({"leaving=1", "steady=1", "late=1"}));
    log.clear();
    flag = false;
    // Compaction filled the removed place with the last observer.
    EXPECT_EQ(log, Log({"late=0", "steady=0"}));
    // The recorders were declared after the flag and are destroyed before it, so they must be
    // taken off while they still exist. The leaving one has already removed itself.
    flag.removeObserver(&steady);
    flag.removeObserver(&late);
}

TEST(TraceActivationFlag, FifthObserverOverflowsAndTakesTheRemovedPlace)
{
    Log log;
    // Holding pointers keeps each recorder at its address while the vector grows; the flag stores
    // those addresses.
    std::vector<std::unique_ptr<Recorder>> observers;
    ActivationFlag flag;
    for (int i = 1; i <= 5; ++i) {
        observers.push_back(std::make_unique<Recorder>(log, std::to_string(i)));
        flag.addObserver(observers.back().get());
    }
    flag = true;
    EXPECT_EQ(log, Log({"1=1", "2=1", "3=1", "4=1", "5=1"}));
    flag.removeObserver(observers[0].get());
    log.clear();
    flag = false;
    // Observer 5 took the first place when observer 1 left, so the order is no longer that of
    // adding.
    EXPECT_EQ(log, Log({"5=0", "2=0", "3=0", "4=0"}));
    for (int i = 1; i < 5; ++i)
        flag.removeObserver(observers[i].get());
}

TEST(TraceActivationFlag, MonitorFollowsFlagAndItsDestruction)
{
    Log log;
    Recorder observer(log, "monitor");
    ActivationFlagMonitor monitor;
    monitor.getActivationValue().addObserver(&observer);
    {
        // The end of this block destroys the flag while it is still monitored and true, so the
        // monitor has to fall back to false by itself.
        ActivationFlag flag(false);
        monitor.monitor(&flag, true);
        EXPECT_FALSE(monitor.getValue());
        flag = true;
        EXPECT_TRUE(monitor.getValue());
        EXPECT_EQ(log, Log({"monitor=1"}));
    }
    // The entry removed itself with the flag.
    EXPECT_FALSE(monitor.getValue());
    EXPECT_EQ(log, Log({"monitor=1", "monitor=0"}));
    ActivationFlag other(true);
    monitor.monitor(&other, true);
    monitor.unmonitor(&other);
    EXPECT_FALSE(monitor.getValue());
    monitor.getActivationValue().removeObserver(&observer);
}

TEST(TraceActivationFlag, MonitorCombinesAwaitedStates)
{
    ActivationFlag a(false), b(false);
    // b is already false, the state awaited, so the entry counts at once without any change of b.
    ActivationFlagMonitor awaitingFalse(&b, false);
    EXPECT_TRUE(awaitingFalse.getValue());

    ActivationFlagMonitor either;
    either.monitor(&a, true);
    either.monitor(&b, false);
    // One fitting entry is enough: a is false where true is awaited, but b has its awaited false.
    // Setting b leaves none, and setting a brings the result back.
    EXPECT_TRUE(either.getValue());
    b = true;
    EXPECT_FALSE(either.getValue());
    a = true;
    EXPECT_TRUE(either.getValue());

    // One value monitored twice counts twice.
    ActivationFlagMonitor twice;
    ActivationFlagMonitor::MonitorEntry* first = twice.monitor(&a, true);
    twice.monitor(&a, true);
    // Removes this one entry, not the flag; the second entry for a still holds the value at true.
    twice.unmonitor(first);
    EXPECT_TRUE(twice.getValue());
    EXPECT_EQ(twice.monitor(nullptr, true), nullptr);
    twice.unmonitor();
    EXPECT_FALSE(twice.getValue());
}

TEST(TraceActivationFlag, CopiedMonitorIsIndependent)
{
    ActivationFlag a(true), b(false);
    auto original = std::make_unique<ActivationFlagMonitor>(&a, true);
    original->monitor(&b, true);
    ActivationFlagMonitor copy(*original);
    EXPECT_TRUE(copy.getValue());
    // The copy follows a and b through entries of its own, so the end of the original must not cut
    // it off.
    original.reset();
    EXPECT_TRUE(copy.getValue());
    a = false;
    EXPECT_FALSE(copy.getValue());
    b = true;
    EXPECT_TRUE(copy.getValue());

    ActivationFlagMonitor assigned(&b, false);
    EXPECT_FALSE(assigned.getValue());
    // Before this, false was awaited on b, which is true, so the result was false. The entries
    // taken from the copy await true on b and turn it round.
    assigned = copy;
    EXPECT_TRUE(assigned.getValue());
}

}  // namespace
