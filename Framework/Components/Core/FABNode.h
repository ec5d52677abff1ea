#pragma once

// Named objects of the component tree (components, ports and behaviour connectors) and
// the allocation base through which every component is allocated and freed.

#include <cstddef>
#include <string>

namespace fab {

class Node
{
public:
    virtual ~Node() {}
    virtual std::string getName() const = 0;
    virtual std::string getClassName() const = 0;
    virtual Node* getParent() const = 0;
    virtual void setParent(Node* parent) = 0;
    // The parent's hierarchical name, "." and the name; the name alone without a parent.
    virtual std::string getHierarchicalName() const;
};

// The one implementation of a node's local name and parent.
template <class Base>
class NodeImplWithBase : public Base
{
public:
    explicit NodeImplWithBase(const std::string& name = std::string()) : name(name) {}

    std::string getName() const override { return name; }
    Node* getParent() const override { return parent; }
    void setParent(Node* newParent) override { parent = newParent; }
    void setName(const std::string& newName) { name = newName; }

private:
    std::string name;
    Node* parent = nullptr;
};

// An optional process-global object that hears of every component allocation and
// release; found through the global symbol "pointer_to_MTDomainManager", which holds a
// pointer to it. Nothing in the system defines that symbol.
class MTDomainManager
{
public:
    virtual ~MTDomainManager() {}
    virtual void componentAllocated() = 0;
    virtual void componentReleased() = 0;
};

// The manager the global symbol points to now, or null; looked up anew at each call.
MTDomainManager* getMTDomainManager();

// Base of every component: its allocation operators tell the multithreading-domain
// manager, looked up once per process at the first component allocation or release.
class MTDomainBase
{
public:
    static void* operator new(std::size_t size);
    static void* operator new[](std::size_t size);
    static void operator delete(void* memory) noexcept;
    static void operator delete[](void* memory) noexcept;
};

}  // namespace fab
