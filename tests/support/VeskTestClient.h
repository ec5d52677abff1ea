#pragma once

// A remote debugger for the tests: the transport's own client side (connect with the
// connect check, framed sends, receives with a time-out) under calls written from the
// protocol's byte layouts (connection and bind requests, calls with and without the
// extension prefix, callbacks), without the server's codec.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "DebugServer/DataBlock.h"
#include "DebugServer/TCPIPConnection.h"

namespace vesk_client {

// How long a client waits for the server's answer: a sanitized run on two busy cores is slow to
// answer, and only a server that never answers outlasts this.
constexpr std::chrono::milliseconds kClientPatience{60000};

// Little-endian fields, written without gaps.
class Bytes
{
public:
    Bytes& u8(uint8_t value) { return put(&value, 1); }
    Bytes& u16(uint16_t value) { return put(&value, 2); }
    Bytes& u32(uint32_t value) { return put(&value, 4); }
    Bytes& u64(uint64_t value) { return put(&value, 8); }
    // The characters and the terminator.
    Bytes& text(const std::string& value) { return put(value.c_str(), value.size() + 1); }
    Bytes& zeros(std::size_t count)
    {
        bytes_.append(count, '\0');
        return *this;
    }
    Bytes& raw(const std::string& value) { return put(value.data(), value.size()); }
    const std::string& str() const { return bytes_; }

private:
    Bytes& put(const void* data, std::size_t size)
    {
        bytes_.append(static_cast<const char*>(data), size);
        return *this;
    }
    std::string bytes_;
};

// Reads little-endian fields from a received payload; past its end every field is 0 and
// `ok()` turns false.
class Fields
{
public:
    explicit Fields(const std::string& bytes) : bytes_(bytes.begin(), bytes.end()) {}
    uint8_t u8() { return get<uint8_t>(); }
    uint16_t u16() { return get<uint16_t>(); }
    uint32_t u32() { return get<uint32_t>(); }
    uint64_t u64() { return get<uint64_t>(); }
    void skip(std::size_t count)
    {
        ok_ = ok_ && pos_ + count <= bytes_.size();
        pos_ += count;
    }
    bool ok() const { return ok_; }
    std::size_t left() const { return ok_ ? bytes_.size() - pos_ : 0; }

private:
    template <typename T>
    T get()
    {
        T value = 0;
        if (ok_ && pos_ + sizeof value <= bytes_.size()) {
            for (std::size_t byte = 0; byte < sizeof value; ++byte)
                value = static_cast<T>(value | static_cast<T>(bytes_[pos_ + byte]) << 8 * byte);
        } else {
            ok_ = false;
        }
        pos_ += sizeof value;
        return value;
    }
    std::vector<uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

class Client
{
public:
    static constexpr uint32_t kCall = 0, kCallback = 1, kResponse = 2, kBind = 7;

    explicit Client(int port)
    {
        if (!connection_.connect("127.0.0.1", port))
            throw std::runtime_error("no connection to a server with its connect check");
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool send(const std::string& payload)
    {
        const vadedi::DataBlock frame(const_cast<char*>(payload.data()), static_cast<int>(payload.size()), true);
        return connection_.send(frame);
    }

    // The next frame's payload; empty with `ok` false when none came in time.
    std::string receive(bool& ok, std::chrono::milliseconds patience = kClientPatience)
    {
        vadedi::DataBlock frame;
        ok = connection_.receiveWithTimeout(frame, static_cast<unsigned int>(patience.count()));
        return ok ? std::string(frame.data(), static_cast<std::size_t>(frame.size())) : std::string();
    }

    // A connection request on the unbound channel: its answer.
    std::string connectionRequest(const std::string& request)
    {
        send(request);
        bool ok = false;
        return receive(ok);
    }

    // Binds the channel to a target (or "_BROKER_CHANNEL_"); true when the server agreed.
    bool bind(const std::string& name)
    {
        send(Bytes().u32(kBind).text(name).str());
        bool ok = false;
        Fields answer(receive(ok));
        return ok && answer.u32() == kBind && answer.u32() == 0;
    }

    // From now on calls carry the extension prefix (a server above 7.0 expects it).
    void useExtensionPrefix() { prefixed_ = true; }

    // Sends call `id` with its arguments; the results after the response's header, the
    // callbacks met meanwhile kept for `nextCallback`. Empty with `ok` false when no
    // response with this id (and sequence number) came.
    std::string call(uint32_t id, const std::string& arguments, bool& ok)
    {
        Bytes message;
        const uint32_t sequence = ++sequence_;
        if (prefixed_)
            message.u32(3).u32(sequence);
        message.u32(kCall).u32(id).raw(arguments);
        send(message.str());
        for (;;) {
            std::string payload = receive(ok);
            if (!ok)
                return {};
            Fields header(payload);
            std::size_t headerBytes = 8;
            uint32_t first = header.u32();
            if (prefixed_ && first == 3) {
                const uint32_t theirSequence = header.u32();
                first = header.u32();
                headerBytes = 16;
                if (first == kCall && theirSequence != sequence)
                    continue;
            }
            const uint32_t theirId = header.u32();
            if (first == kCallback) {
                callbacks_.push_back(payload.substr(headerBytes - 8));
                continue;
            }
            ok = first == kCall && theirId == id;
            return ok ? payload.substr(headerBytes) : std::string();
        }
    }

    std::string call(uint32_t id, const std::string& arguments = {})
    {
        bool ok = false;
        return call(id, arguments, ok);
    }

    // The next callback as kind, id and arguments (the prefix taken off), waiting for it.
    std::string nextCallback(bool& ok)
    {
        if (callbacks_.empty()) {
            std::string payload = receive(ok);
            if (!ok)
                return {};
            Fields header(payload);
            const bool hasPrefix = prefixed_ && header.u32() == 3;
            callbacks_.push_back(hasPrefix ? payload.substr(8) : payload);
        }
        ok = true;
        std::string next = callbacks_.front();
        callbacks_.pop_front();
        return next;
    }

private:
    vadedi::TCPIPConnection connection_;
    bool prefixed_ = false;
    uint32_t sequence_ = 0;
    std::deque<std::string> callbacks_;
};

// The version announcement "DNDI_VERSION <text>" as the arguments of call 6.
inline std::string versionBypass(const std::string& version)
{
    const std::string command = "DNDI_VERSION " + version;
    return Bytes().u32(static_cast<uint32_t>(command.size() + 1)).text(command).u32(0).str();
}

// The register number that follows a register's name and description in a register map
// answered to a client from 7.0 on; 0xFFFFFFFF when the name is not there.
inline uint32_t registerNumberIn(const std::string& map, const std::string& name)
{
    const std::string key = std::string(1, '\0') + name + std::string(1, '\0');
    std::size_t at = map.find(key);
    if (at == std::string::npos)
        return 0xFFFFFFFF;
    const std::size_t description = map.find('\0', at + key.size());
    if (description == std::string::npos || description + 5 > map.size())
        return 0xFFFFFFFF;
    uint32_t number = 0;
    std::memcpy(&number, map.data() + description + 1, 4);
    return number;
}

}  // namespace vesk_client
