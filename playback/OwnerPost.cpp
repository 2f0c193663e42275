#include "playback/OwnerPost.h"

void COwnerPost::Set(PostFunction post) {
    std::shared_ptr<const PostFunction> next;
    if (post)
        next = std::make_shared<const PostFunction>(std::move(post));
    std::lock_guard<std::mutex> guard(m_lock);
    m_post.swap(next);
    // The old function goes when next leaves scope, outside the lock.
}

bool COwnerPost::Post(Closure closure) const {
    std::shared_ptr<const PostFunction> post;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        post = m_post;
    }
    if (!post)
        return false;
    (*post)(std::move(closure));
    return true;
}
