/*
 * Follows the rate of a clock and reports it to a peer in whole hertz. The observer registers with
 * the clock source, keeps the last rate seen and calls frequencyChanged() when a new one differs.
 * Reports to the component begin at reset, which supplies the owner; until then rates are merely
 * stored.
 */
#include "Platform/Generated/Common/FrequencyProbe.h"

#include <cmath>
#include <cstdio>

#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/WholeHertz.h"

namespace IoT_Halvane_2400_NMS {

namespace {

// A not-a-number on either side counts as a change.
bool differs(double before, double now)
{
    return std::isnan(before) || std::isnan(now) || before != now;
}

}  // namespace

Component__FrequencyProbe::FreqObserver::~FreqObserver()
{
    if (source)
        source->unregisterFrequencyObserver(this);
}

void Component__FrequencyProbe::FreqObserver::watch(FrequencySource* clock)
{
    // Leaves the old source first, so that the observer is registered with one source at a time.
    if (source)
        source->unregisterFrequencyObserver(this);
    source = clock;
    if (!clock)
        return;
    clock->registerFrequencyObserver(this);
    // Takes the present rate at once instead of waiting for the first change.
    update(clock->getFrequency());
}

void Component__FrequencyProbe::FreqObserver::notifyFrequencyChanged(FrequencySource*)
{
    update(source ? source->getFrequency() : 0.0);
}

void Component__FrequencyProbe::FreqObserver::notifyFrequencySourceDestroyed(FrequencySource*)
{
    // Forgetting the source keeps a later watch() or the destructor from unregistering with an
    // object that is gone.
    source = nullptr;
    frequency = 0.0;
}

void Component__FrequencyProbe::FreqObserver::update(double now)
{
    const double before = frequency;
    // Stored before the owner is told, so a peer that calls getValue from within setValue reads
    // the new rate.
    frequency = now;
    if (differs(before, now) && owner)
        owner->frequencyChanged(now);
}

// ---------------------------------------------------------------------------------------

Component__FrequencyProbe::Component__FrequencyProbe(const char* name, fab::SimulationContext* context,
                                                     const fab::Params& params)
    : GeneratedComponent(name, context, params), observer(getInstancePath())
{
    clk_in.setClock.addBinding(fab::memberBinding(this, &Component__FrequencyProbe::setClock));
    // The port works both ways: the component pushes through setValue and the peer can pull
    // through getValue.
    freq_changed.getValue.addBinding(fab::memberBinding(this, &Component__FrequencyProbe::getValue));
}

const GeneratedDescription& Component__FrequencyProbe::describe()
{
    static const PropertyTable properties =
        makePropertyTable({"FrequencyProbe", "", "Clock Frequency observer", "unreleased"});
    static const GeneratedParameter parameters[] = {
        parameter<&Component__FrequencyProbe::diagnostics>(
            intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
    };
    static const GeneratedDescription description{properties.data(), parameters};
    return description;
}

void Component__FrequencyProbe::add_abstractports__()
{
    publishSlavePort("clk_in", clk_in);
    publishMasterPort("freq_changed", freq_changed);
}

void Component__FrequencyProbe::reset(int)
{
    observer.owner = this;
    // Reports the stored rate even if it has not changed, giving the peer a starting value after
    // each reset.
    frequencyChanged(observer.frequency);
}

void Component__FrequencyProbe::frequencyChanged(double hz)
{
    if (diagnostics) {
        char megahertz[32];
        // %g keeps six significant digits, so 33333333 Hz prints as 33.3333; the port value below
        // is converted from hz itself.
        std::snprintf(megahertz, sizeof megahertz, "%g", hz / 1000000.0);
        message(getInstancePath() + ": frequency = " + megahertz + "MHz\n", InfoSeverity);
    }
    if (!freq_changed.setValue.empty())
        freq_changed.setValue(fab::wholeHertz32(hz));
}

unsigned int Component__FrequencyProbe::getValue()
{
    return fab::wholeHertz32(observer.frequency);
}

}  // namespace IoT_Halvane_2400_NMS
