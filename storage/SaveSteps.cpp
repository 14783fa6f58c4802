// SPDX-License-Identifier: GPL-3.0-or-later

#include "SaveSteps.h"

#include <utility>

namespace vellora {

namespace {

// Keeps one process-wide hook that reachedSaveStep calls with the step and file, doing nothing
// when it is empty; access takes no lock, so it must not change during a save.
std::function<void(SaveStep, const std::string&)>& saveStepHook()
{
    static std::function<void(SaveStep, const std::string&)> hook;
    return hook;
}

} // namespace

void setSaveStepHookForTesting(std::function<void(SaveStep, const std::string& file)> hook)
{
    saveStepHook() = std::move(hook);
}

void reachedSaveStep(SaveStep step, const std::string& file)
{
    if (const auto& hook = saveStepHook())
        hook(step, file);
}

} // namespace vellora
