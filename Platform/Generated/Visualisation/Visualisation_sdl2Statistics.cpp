// The display window's statistics: instruction totals and rates read from the tick
// ports, the performance index (simulated over real time), the total running time, the
// average temperature, the run-state icons and the frequency and temperature inputs.

#include <cstdio>
#include <numeric>

#include "Platform/Generated/Visualisation/Visualisation_sdl2.h"

namespace IoT_Halvane_2400_NMS {

namespace {

// Statistics are refreshed at most this often.
constexpr uint32_t StatsPeriodMs = 500;
constexpr uint32_t TimeTextSize = 29;

// The instructions executed since `previous`. A count below it means the core started
// again (a reset from the panel): the period then counts from 0.
uint64_t executedSince(uint64_t previous, uint64_t count)
{
    return count >= previous ? count - previous : count;
}

// Takes the period's instruction count into `block`; true when it executed any.
bool takeCount(ClusterState& block, uint64_t count, uint32_t periodMs)
{
    block.deltaInstr = executedSince(block.totalInstr, count);
    block.totalInstr = count;
    if (periodMs != 0)
        block.instrPerSec = block.deltaInstr * 1000 / periodMs;
    block.active = block.deltaInstr != 0;
    return block.active;
}

}  // namespace

void Component__Visualisation_sdl2::init_icons()
{
    VisRenderRegion& region = *panelRegion;
    const uint32_t black = region.mapRGB(0, 0, 0);
    for (unsigned state = 0; state < RunStateIconCount; ++state) {
        const RunStateIconPicture& picture = runStateIconPictures[state];
        stateIcons[state] = std::make_unique<UIMonoIcon>(vis.get(), RunStateIconSize, RunStateIconSize,
                                                         region.mapRGB(picture.r, picture.g, picture.b), black,
                                                         picture.rows);
        iconTable[state] = stateIcons[state].get();
    }
    iconsMade = true;
}

void Component__Visualisation_sdl2::releaseIcons()
{
    for (unsigned state = 0; state < RunStateIconCount; ++state) {
        iconTable[state] = nullptr;
        stateIcons[state].reset();
    }
    iconsMade = false;
}

void Component__Visualisation_sdl2::calculateStats(bool force)
{
    if (!showsStatus())
        return;
    if (++callbacksSinceStats < StatsEveryNthCallback && !force)
        return;
    updateStats(force);
}

void Component__Visualisation_sdl2::updateStats(bool force)
{
    callbacksSinceStats = 0;
    const uint32_t now = get_msTime();
    const uint32_t period = now - lastStatsMs;
    if (period < StatsPeriodMs && !force)
        return;
    bool executed = validSlot(selectedCluster) && readCluster(uint32_t(selectedCluster), period);
    if (!scp_ticks.getValue.empty())
        executed |= readControlProcessor(scp_ticks, scpState, period);
    if (!mcp_ticks.getValue.empty())
        executed |= readControlProcessor(mcp_ticks, mcpState, period);
    // The simulation ran in the period when its cores executed or simulated time passed
    // (the timer called back): a platform whose cores all wait still runs.
    const bool simulated = executed || simMsAccum != 0;
    if (realMsAccum != 0)
        perfIndex = float(simMsAccum) / float(realMsAccum);
    realMsAccum = 0;
    simMsAccum = 0;
    if (!executed)
        perfIndex = 0;
    // The total time does not advance while the simulation stands still.
    if (!simulated)
        totalTimeOriginMs += period;
    lastStatsMs = now;
    draw_generalpanel(now);
    draw_selected_clusterstatus();
}

// Only the selected cluster's tick ports are read; the others keep their last values.
bool Component__Visualisation_sdl2::readCluster(uint32_t slot, uint32_t periodMs)
{
    ClusterState& block = clusterStates[slot];
    uint64_t sum = 0;
    // An unbound port shows the count read last in this update.
    uint64_t count = 0;
    for (uint32_t core = 0; core < block.numCores && core < MaxCores; ++core) {
        InstructionCount_63& ticks = cluster_ticks[slot][core];
        if (!ticks.getValue.empty()) {
            count = ticks.getValue();
            block.coreRunStates[core] = ticks.getRunState();
            sum += count;
        }
        if (block.coreCounts[core])
            block.coreCounts[core]->setCount(count);
    }
    return takeCount(block, sum, periodMs);
}

bool Component__Visualisation_sdl2::readControlProcessor(InstructionCount_63& ticks, ClusterState& block,
                                                         uint32_t periodMs)
{
    const bool active = takeCount(block, ticks.getValue(), periodMs);
    block.coreRunStates[0] = ticks.getRunState();
    return active;
}

void Component__Visualisation_sdl2::draw_generalpanel(uint32_t now)
{
    scpState.redraw_values(scpTotals);
    if (num_cps > 1)
        mcpState.redraw_values(mcpTotals);
    char text[TimeTextSize];
    if (showTotalTime)
        ms2str(text, sizeof text, now - totalTimeOriginMs);
    else
        std::snprintf(text, sizeof text, "%01.2f", double(perfIndex));
    timeValueLabel->setLabel(text);
    const uint32_t sum = std::accumulate(std::begin(temperatures), std::end(temperatures), uint32_t(0));
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(clusterCount ? sum / clusterCount : 0));
    tempValueLabel->setLabel(text);
}

void Component__Visualisation_sdl2::draw_clusterstatus(uint32_t slot)
{
    if (slot >= clusterCount)
        return;
    clusterStates[slot].redraw_values(clusterTotals[slot]);
    clusterStates[slot].showFrequency();
}

// ---------------------------------------------------------------------------------------
// Frequencies and temperatures. A block that is not built (yet, or since terminate)
// drops them; the first frequencies are read at init.

void Component__Visualisation_sdl2::abstract_port__cluster_freq__setValue(uint32_t cluster, uint32_t hz)
{
    if (cluster >= clusterCount || !clusterStates[cluster].built)
        return;
    clusterStates[cluster].freqHz = hz;
    if (int32_t(cluster) == selectedCluster)
        clusterStates[cluster].showFrequency();
}

void Component__Visualisation_sdl2::abstract_port__scp_freq__setValue(uint32_t hz)
{
    if (!scpState.built)
        return;
    scpState.freqHz = hz;
    scpState.showFrequency();
}

void Component__Visualisation_sdl2::abstract_port__mcp_freq__setValue(uint32_t hz)
{
    // Unlike the SCP, an MCP without a tick connection ignores its frequency.
    if (mcp_ticks.getValue.empty() || !mcpState.built)
        return;
    mcpState.freqHz = hz;
    mcpState.showFrequency();
}

void Component__Visualisation_sdl2::abstract_port__sys_temperature__setValue(uint32_t sensor, uint32_t value)
{
    if (sensor < clusterCount)
        temperatures[sensor] = value;
}

void Component__Visualisation_sdl2::set_core_freq(uint32_t cluster, uint32_t core, uint32_t hz)
{
    ClusterState& block = clusterStates[cluster];
    if (!block.built || core >= MaxCores)
        return;
    block.coreFreqHz[core] = hz;
    // The core's own frequency shows at the next refresh.
    if (int32_t(cluster) == selectedCluster)
        block.showFrequency();
}

}  // namespace IoT_Halvane_2400_NMS
