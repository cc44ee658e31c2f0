#pragma once

#include <functional>

namespace tolvane {

// The one way into the player for calls from outside its window: the
// desktop's media controls, the titles found on their thread, a second
// start. A call runs at once when no call into the player is under way,
// else once that call (a modal menu) is over, and never after the shutdown.
class CallQueue {
public:
    virtual ~CallQueue() = default;
    virtual void deliverWhenIdle(std::function<void()> call) = 0;
    // A call into the player is under way (a nested event loop runs in it).
    virtual bool callUnderWay() const = 0;
};

}  // namespace tolvane
