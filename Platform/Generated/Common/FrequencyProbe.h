#pragma once

// Component__FrequencyProbe: watches the clock on "clk_in" and reports its frequency, as
// whole hertz on "freq_changed" and, with "diagnostics" non-zero, as an info message
// "<path>: frequency = <MHz>MHz". Every reset reports; after the first reset, so does
// every change of the frequency. "freq_changed" also answers getValue with the last
// frequency. Whole hertz saturate at 4294967295.

#include <cstdint>
#include <string>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/ClockSignal_63.h"
#include "Platform/Generated/Protocols/ValueState_63.h"

namespace IoT_Halvane_2400_NMS {

class Component__FrequencyProbe
    : public GeneratedComponent<Component__FrequencyProbe, Component__FrequencyProbe_VESK>
{
public:
    using FrequencySource = fab::v1_scheduler::FrequencySource;

    class FreqObserver : public fab::v1_scheduler::FrequencyObserver
    {
    public:
        explicit FreqObserver(const std::string& name) : name(name) {}
        ~FreqObserver() override;

        const char* getName() const override { return name.c_str(); }
        void notifyFrequencyChanged(FrequencySource* source) override;
        void notifyFrequencySourceDestroyed(FrequencySource* source) override;

        // Watches `clock` (null: none) and takes its frequency.
        void watch(FrequencySource* clock);

        FrequencySource* source = nullptr;
        double frequency = 0.0;
        // Set at the first reset; until then changes are recorded, not reported.
        Component__FrequencyProbe* owner = nullptr;

    private:
        void update(double now);

        const std::string name;
    };

    Component__FrequencyProbe(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();

    ClockSignal_63 clk_in;
    ValueState_63 freq_changed;

protected:
    void add_abstractports__() override;
    void reset(int level) override;

private:
    void frequencyChanged(double hz);
    void setClock(FrequencySource* clock) { observer.watch(clock); }
    unsigned int getValue();

    uint32_t diagnostics = 0;
    FreqObserver observer;
};
HALVANE_GENERATED_FACTORY(FrequencyProbe)

}  // namespace IoT_Halvane_2400_NMS
