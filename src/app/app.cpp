#include "app/app.h"

#include "store/official_source.h"

#include <utility>

namespace vostrel {

App::App(std::filesystem::path installationRoot)
    : root(std::move(installationRoot)), source(officialManifestAddress()) {}

} // namespace vostrel
