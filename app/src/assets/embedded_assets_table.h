// The generated table behind embedded_assets(); its source is written by the
// generator in generator/ at build time.
#pragma once

#include <span>

#include "assets/embedded_assets.h"

namespace brenmar {

std::span<const EmbeddedAsset> generated_asset_table();

}  // namespace brenmar
