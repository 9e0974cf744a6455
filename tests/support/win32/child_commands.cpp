/*
 * Reports no child commands and no existing process, whatever is asked.
 */
#include "support/child_commands.h"

namespace vostrel::test {

bool seesChildCommands() {
    return false;
}

std::vector<ChildCommand> childCommands() {
    return {};
}

bool processExists(long) {
    return false;
}

} // namespace vostrel::test
