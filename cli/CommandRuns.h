// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace vellora::cli {

class CommandCheckpoints;
struct Console;
struct Invocation;
enum class TreeEnd;

// One function for each command that works on a catalogue; runCommand picks among them.
int runAdd(const Invocation& invocation, const Console& console, CommandCheckpoints& checkpoints, TreeEnd treeEnd);
int runSort(const Invocation& invocation, const Console& console, CommandCheckpoints& checkpoints, TreeEnd treeEnd);
int runPrint(const Invocation& invocation, const Console& console);

} // namespace vellora::cli
