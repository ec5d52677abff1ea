#pragma once

// One debug target served by the remote debug server over loopback, and a debugger bound
// to it at version 7.1 whose calls carry the extension prefix. Shared by the benchmarks
// that time a debugger's calls through the whole server.

#include <memory>

#include "DebugServer/ConnServer.h"
#include "DebugServer/VESKServer.h"
#include "Framework/Debug/SVESK.h"
#include "support/VeskTestClient.h"

namespace bench_vesk {

class ServedTarget
{
public:
    explicit ServedTarget(vadedi::VESK& target) : wrapper_(&target)
    {
        server_.setWrapper(&target, &wrapper_);
        connServer_.addComponentCB("core", &server_);
        connServer_.initialize("127.0.0.1", 0, 0, &connection_, nullptr);
        connServer_.start();
        connServer_.enable();
        client = std::make_unique<vesk_client::Client>(connServer_.getListenPort());
        client->bind("core");
        client->call(6, vesk_client::versionBypass("7.1"));
        client->useExtensionPrefix();
    }
    ~ServedTarget()
    {
        client.reset();
        sender_.stop();
        connServer_.stop();
        server_.removeVESKCallback();
    }
    ServedTarget(const ServedTarget&) = delete;
    ServedTarget& operator=(const ServedTarget&) = delete;

    std::unique_ptr<vesk_client::Client> client;

private:
    VESKIPCRemoteConnection::VESKWrapperHostInterface wrapper_;
    vadedi::VESKCodec codec_;
    vadedi::VESKCallSender sender_{1000, &codec_};
    vadedi::VESKServer server_{&sender_};
    vadedi::VESKCallReceiver receiver_;
    vadedi::VESKConnectionCB connection_{&codec_, &sender_, &receiver_};
    vadedi::ConnServer connServer_;
};

}  // namespace bench_vesk
