// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <functional>
#include <string>

namespace vellora {

// The moments of a save at which a test may stop it (SaveStepHook): kills there must leave the old files or
// the new ones, never a mix.
enum class SaveStep
{
    // A temporary file holds its file's new text, synced, not yet renamed.
    TemporaryWritten,
    // The recovery copy of the files to be written in place is in its place, synced.
    RecoveryCopyWritten,
    // Another piece of a file written in place (or of a backup being copied) is written.
    PieceWritten,
    // One file of the save has its new text under its name: renamed, or written in place and synced.
    FileReplaced,
};

// Called at every SaveStep with the file concerned; tests use it to kill a save at a known point. A save prepares
// its files on two threads, so the hook may be called from both at once. Set it while no save runs; nullptr to
// clear.
void setSaveStepHookForTesting(std::function<void(SaveStep, const std::string& file)> hook);
void reachedSaveStep(SaveStep step, const std::string& file);

} // namespace vellora
