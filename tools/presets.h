// Ready-made descriptions of save files with every structure the generator knows, for tests
// that want a whole library save without writing its description (mksavf --preset NAME).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veld::savgen {

// The description of a preset, or none for an unknown name.
std::optional<std::string> preset_description(std::string_view name);

// The presets in Markdown: name and what each holds.
std::string presets_reference();

}  // namespace veld::savgen
