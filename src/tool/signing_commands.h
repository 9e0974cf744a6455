#pragma once

// The publisher's side of signed release lists: making a key pair, signing a
// release manifest, checking a signed one as the launcher would, and showing what
// a root has accepted. The files are minisign's, so the stock minisign tool reads
// and writes them too.

#include "base/job_progress.h"
#include "tool/tool_arguments.h"

#include <string>

namespace vostrel {

std::string makeReleaseKeys(const ToolInvocation& invocation, JobProgress*);
// What a sign stopped by Ctrl-C, SIGTERM or SIGHUP says (while it waits for the key
// on standard input, say): the signature in place, if any, is the one before.
inline constexpr char signingCancelled[] = "Signing cancelled. No signature was written.";

// Each takes the tool's command-line invocation and returns what it prints; only
// signing looks at `progress`, for the stop request.
std::string signReleaseList(const ToolInvocation& invocation, JobProgress* progress);
std::string verifyReleaseList(const ToolInvocation& invocation, JobProgress*);
std::string showTrustRecord(const ToolInvocation& invocation, JobProgress*);

} // namespace vostrel
