#include "support/system_curl.h"

namespace vostrel::test {

void provideSystemCurl() {
    // The system's own curl is the one the launcher starts.
}

} // namespace vostrel::test
