#pragma once

// The publisher's side of signed release lists: making a key pair, signing a
// release manifest, checking a signed one as the launcher would, and showing what
// a root has accepted. The files are minisign's, so the stock minisign tool reads
// and writes them too.

#include "tool/tool_arguments.h"

#include <string>

namespace vostrel {

std::string makeReleaseKeys(const ToolInvocation& invocation);
std::string signReleaseList(const ToolInvocation& invocation);
std::string verifyReleaseList(const ToolInvocation& invocation);
std::string showTrustRecord(const ToolInvocation& invocation);

} // namespace vostrel
