#pragma once

// The plug-in libraries that "plugin_load" opened: one record per library path, kept
// until the global instance ends, and the C bridge a plug-in reaches the router through.

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Quenta/QuentaPluginInterface.h"
#include "Quenta/Server/QuentaDSO.h"

namespace quenta {
namespace r0main {
class QuentaGlobalInstance;
}  // namespace r0main

namespace impl {

class QuentaPlugin
{
public:
    QuentaPlugin(const std::string& path, r0main::QuentaGlobalInstance* owner) : path_(path), owner_(owner) {}

    const std::string& getPath() const { return path_; }
    r0main::QuentaGlobalInstance* getOwner() const { return owner_; }
    // The record for the entry point, with this plug-in as its context.
    r0main::QuentaC_PluginFunctions getFunctions();
    // Opens the library and runs its entry point; throws on failure.
    void load();
    bool hasRunEntryPoint() const { return entered_; }

private:
    std::string path_;
    std::unique_ptr<r0main::QuentaDSO> library_;
    r0main::QuentaGlobalInstance* owner_;
    bool entered_ = false;
};

struct QuentaPluginTable
{
    std::mutex lock;
    std::unordered_map<std::string, std::unique_ptr<QuentaPlugin>> plugins;
    // Failed loads whose entry point ran: their channels may still call into them.
    std::vector<std::unique_ptr<QuentaPlugin>> retained;
};

}  // namespace impl
}  // namespace quenta
