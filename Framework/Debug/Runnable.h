#pragma once

// A unit of work that one thread hands to another (a debugger call carried onto the
// simulation thread): whoever runs it calls run() on its own thread. It owns nothing.

namespace fab {

class Runnable
{
public:
    virtual ~Runnable() {}
    virtual void run() = 0;
};

}  // namespace fab
