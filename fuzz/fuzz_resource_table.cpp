// Resource tables in executables named by path (the version of any file the
// program is asked about): an ELF file of any shape is read without fault, and
// a table's directory answers lookups only with entries inside the table.
#include <span>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/api/text.h"
#include "platform/api/win.h"
#include "platform/resource/ExecutableFile.h"
#include "platform/resource/ResourceTable.h"

namespace resource = platform::resource;

namespace {

std::string g_file;

void LookUp(const resource::TableDirectory& directory, std::uint32_t total) {
    const resource::ResourceId ids[] = {
        resource::ResourceId::Integer(1),
        resource::ResourceId::Integer(16),
        resource::ResourceId::FromPointer(u"PNG"),
        resource::ResourceId::FromPointer(u"#105"),
        resource::ResourceId::FromPointer(u"IDD_ABOUT"),
    };
    for (const auto& type : ids) {
        for (const auto& name : ids) {
            DWORD error = 0;
            if (auto index = directory.Find(name, type, &error)) {
                FUZZ_CHECK(*index < directory.Count());
                const resource::TableEntry e = directory.Entry(*index);
                FUZZ_CHECK(e.offset <= total && e.size <= total - e.offset);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_file = fuzzsupport::Setup() + "/home/program";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes as a table of their own.
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto header = resource::ReadTableHeader(bytes)) {
        FUZZ_CHECK(header->directorySize <= header->totalSize);
        if (auto directory = resource::TableDirectory::Parse(bytes)) {
            LookUp(*directory, header->totalSize);
        }
    }

    // The bytes as an executable file: its version, and one resource read whole.
    fuzzsupport::WriteFile(g_file, std::string_view(reinterpret_cast<const char*>(data), size));
    const std::u16string path = platform::FromUtf8(g_file);
    DWORD handle = 1;
    const DWORD versionSize = GetFileVersionInfoSizeW(path.c_str(), &handle);
    FUZZ_CHECK(handle == 0);
    if (versionSize != 0) {
        std::vector<BYTE> block(versionSize);
        if (GetFileVersionInfoW(path.c_str(), 0, versionSize, block.data())) {
            void* value = nullptr;
            UINT length = 0;
            if (VerQueryValueW(block.data(), u"\\", &value, &length)) {
                auto* at = static_cast<const BYTE*>(value);
                FUZZ_CHECK(at >= block.data() && length <= block.size() &&
                           at + length <= block.data() + block.size());
            }
        }
    }
    std::vector<std::uint8_t> out;
    const DWORD error = resource::ReadResourceFromFile(
        g_file, resource::ResourceId::Integer(1), resource::ResourceId::Integer(16), 1 << 20, &out);
    FUZZ_CHECK(error != 0 || out.size() <= size);
    return 0;
}
