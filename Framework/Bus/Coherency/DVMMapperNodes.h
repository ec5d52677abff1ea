#pragma once

// The DVM side of a bus mapper's bookkeeping: the neighbours that the mapper's own
// discovery walks find through one side of it, and the guard that ends a walk which
// the mapper passes on and which comes round to the mapper again.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Framework/Bus/Coherency/DVMNode.h"

namespace pv {

class DVMNodeCollection : public DVM::UpstreamVisitor, public DVM::DownstreamVisitor
{
public:
    // `upstream`: the collection of the mapper's input side.
    DVMNodeCollection(DVMNode* owner, bool upstream) : owner(owner), upstream(upstream) {}

    // Records the node under the current port unless a record of the same port, id
    // and comparable node exists; nothing outside a walk or for a null node.
    void registerDVMNode(DVMNode* node, DVM::id_t id) override;
    const std::string& getDVMNodeName() const override { return owner->getInstanceName(); }

    // Forgets every record; the collection counts as initialised from now on.
    void restart();
    // Runs one walk with `port` as the current port.
    template <typename Walk>
    void walkThrough(uint32_t port, Walk&& walk)
    {
        port_stack.push_back(port);
        struct Pop
        {
            std::vector<uint32_t>& stack;
            ~Pop() { stack.pop_back(); }
        } pop{port_stack};
        walk();
    }
    // "uninitialised" before the first reset, then one line per record.
    void print(std::ostream& out, const std::string& indent) const;

    DVMNode* owner;
    std::vector<uint32_t> port_stack; // the current port last
    bool initialised = false;
    std::vector<DVMNodeRecord> records;

private:
    bool upstream;
};

// The walks that a mapper is passing on in one direction. A walk arriving again while
// it is being passed on has come round a loop of the bus topology: it ends there, since
// the pass already under way reaches everything beyond.
class ForwardedWalks
{
public:
    template <typename Pass>
    void pass(const void* walk, Pass&& onward)
    {
        for (const void* active : active_) {
            if (active == walk)
                return;
        }
        active_.push_back(walk);
        struct Pop
        {
            std::vector<const void*>& stack;
            ~Pop() { stack.pop_back(); }
        } pop{active_};
        onward();
    }

private:
    std::vector<const void*> active_;
};

}  // namespace pv
