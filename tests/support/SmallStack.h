// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <pthread.h>

namespace vellora::test {

// Runs work on a thread with a 128 KiB stack, so that anything that recurses once per level of a deep tree
// overflows it at a depth a test can still afford. An exception thrown by work is rethrown here.
inline void runOnSmallStack(const std::function<void()>& work)
{
    struct Job
    {
        const std::function<void()>* work;
        std::exception_ptr failure;
    } job {&work, nullptr};
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 128 * 1024), 0);
    pthread_t thread;
    const auto body = [](void* argument) -> void* {
        auto* j = static_cast<Job*>(argument);
        try {
            (*j->work)();
        } catch (...) {
            j->failure = std::current_exception();
        }
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    if (job.failure)
        std::rethrow_exception(job.failure);
}

} // namespace vellora::test
