// The dynamic program call: NAME found in the module folder or along PATH as a loadable module,
// loaded once, entered at NAME, never entered again while it is active.
#include "platform/dos/program.h"

#include <new>

#include "base/cp865.h"
#include "base/dos_name.h"
#include "platform/dos/paths.h"
#include "platform/dos/state.h"

namespace veld {

namespace dos {

std::vector<native::Path> program_folders() {
    std::vector<native::Path> folders;
    if (native::host_variable("VELD_NO_INSTALLED_MODULE").empty())
        if (std::optional<native::Path> installed = native::installed_module_folder()) folders.push_back(*installed);
    const native::Path path = native::host_variable("PATH");
    native::PathView rest = path;
    for (;;) {
        std::size_t sep = rest.find(native::kPathListSeparator);
        if (std::optional<native::PathView> folder = native::search_folder(rest.substr(0, sep)))
            folders.emplace_back(*folder);
        if (sep == native::PathView::npos) break;
        rest.remove_prefix(sep + 1);
    }
    return folders;
}

DosError Programs::load(const native::Charset& charset, std::string_view name, Program*& program) {
    const std::string upper_name = cp865::upper(name);
    for (auto& p : loaded_)
        if (p->name == upper_name) {
            program = p.get();
            return kOk;
        }
    // A name that cannot be a DOS file name cannot be a program either, nor can a device.
    if (!dos_name::dos_component(upper_name) || upper_name.find('.') != std::string::npos ||
        (native::kReservedDevicesAreNoFiles && dos_name::is_reserved_device(upper_name)))
        return kFileNotFound;
    const std::string wanted = upper_name + std::string(native::kProgramSuffix);
    auto loaded = std::make_unique<Program>();
    for (const native::Path& folder : program_folders()) {
        std::optional<native::Path> host_name = match(charset, folder, wanted);
        if (!host_name) continue;
        std::optional<DosError> outcome =
            native::load_program(native::join(folder, *host_name), upper_name, loaded->module, loaded->entry);
        if (!outcome) continue;  // no program there after all: the search goes on
        if (*outcome != kOk) return *outcome;
        loaded->name = upper_name;
        program = loaded.get();
        loaded_.push_back(std::move(loaded));
        return kOk;
    }
    return kFileNotFound;
}

}  // namespace dos

bool HostPlatform::do_call_program(std::string_view name, char* block, std::uint16_t& code) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name.size() > 8) name = name.substr(0, 8);
    dos::Program* program = nullptr;
    DosError e;
    try {
        e = state_->programs.load(state_->charset, name, program);
    } catch (const std::bad_alloc&) {
        e = dos::kNotEnoughMemory;
    }
    if (e != dos::kOk) {
        code = e;
        return false;
    }
    if (program->active) {
        code = dos::kAccessDenied;
        return false;
    }
    struct Active {
        bool& flag;
        ~Active() { flag = false; }
    } active{program->active};
    program->active = true;
    code = static_cast<std::uint16_t>(program->entry(block));
    return true;
}

}  // namespace veld
