// errlogd.dll exports ERRLOGD and nothing else, by name: what the dynamic call looks up is all
// another program can reach in it.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The names in the export directory of a module mapped as an image.
std::vector<std::string> exported_names(HMODULE module) {
    auto* base = reinterpret_cast<const unsigned char*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::vector<std::string> names;
    if (dir.VirtualAddress == 0) return names;
    auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    auto* name_rvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.emplace_back(reinterpret_cast<const char*>(base + name_rvas[i]));
    return names;
}

TEST(ErrlogdDll, ExportsExactlyErrlogd) {
    std::wstring file = std::filesystem::path(ERRLOGD_MODULE).wstring();
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << GetLastError();
    // A module loaded as an image resource comes back with its low bits set.
    HMODULE image = reinterpret_cast<HMODULE>(reinterpret_cast<ULONG_PTR>(module) & ~static_cast<ULONG_PTR>(3));
    EXPECT_EQ(exported_names(image), std::vector<std::string>{"ERRLOGD"});
    FreeLibrary(module);
    // Nor does it need any DLL of the compiler's: the runtime is linked in.
    HMODULE loaded = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(loaded, nullptr) << GetLastError();
    EXPECT_NE(GetProcAddress(loaded, "ERRLOGD"), nullptr);
    FreeLibrary(loaded);
}

}  // namespace
