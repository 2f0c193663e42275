// The way onto the thread that owns the view and the playlist rows: a function that queues a
// closure for that thread and returns at once (the Qt event loop's queued call later; in tests
// a queue that the owning thread drains).
//
// Threads: Set, Clear and Post may be called on any thread. The post function runs on the
// caller's thread with no lock held; it must queue and never wait for the owner.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

class COwnerPost {
public:
    using Closure = std::function<void()>;
    using PostFunction = std::function<void(Closure)>;

    // Replaces the post function; an empty one means there is no owner to post to.
    void Set(PostFunction post);
    void Clear() { Set(PostFunction()); }
    // Hands the closure to the post function; false (closure dropped) when there is none.
    bool Post(Closure closure) const;

private:
    mutable std::mutex m_lock;                  // guards m_post, never held while it runs
    std::shared_ptr<const PostFunction> m_post; // replaced whole, so a running post stays valid
};
