#pragma once

#include "tool/tool_arguments.h"

#include <string>

namespace vostrel {

// Runs one command of vostrel-tool through the launcher's own operations and
// returns what it prints on standard output. A refusal throws LauncherError with
// the player's sentence, exactly as the operation raised it.
std::string runToolCommand(const ToolInvocation& invocation);

} // namespace vostrel
