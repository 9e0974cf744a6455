#pragma once

namespace vostrel::test {

// Makes sure the launcher's downloadFile finds a working curl where it looks for
// one (platform::systemCurlPath). Linux has its own. Wine has none: there the
// curl stand-in (support/programs/curl_stand_in.cpp) is copied into the Wine
// prefix's system folder; it hands each run over to the build machine's curl.
void provideSystemCurl();

} // namespace vostrel::test
