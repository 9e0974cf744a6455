#pragma once

// What each command of vostrel-tool does: a checksum, a manifest or a package
// checked on its own, and the launcher's own operations on a root (check, download,
// install, select, roll back, change source, status), through the same calls the
// window makes. The publisher's signing commands are in signing_commands.h.

#include "base/job_progress.h"
#include "tool/tool_arguments.h"

#include <string>
#include <vector>

namespace vostrel {

// The table of the tool's commands, in the order --help lists them: each row's
// usage (from which the parser and --help both work) and its handler.
const std::vector<ToolCommandRow>& toolCommands();

// Runs one command of vostrel-tool through the launcher's own operations and
// returns what it prints on standard output. A refusal throws LauncherError with
// the player's sentence, exactly as the operation raised it. Downloads and installs
// publish their progress to `progress` and stop when it asks them to.
std::string runToolCommand(const ToolInvocation& invocation, JobProgress* progress = nullptr);

} // namespace vostrel
