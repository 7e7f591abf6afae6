// The registry hive text as it lies on disk, where anyone with the user's rights
// may have edited it: it reads without fault, and what is written of it reads
// back as the same keys and values.
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "platform/registry/HiveFormat.h"

using platform::registry::Hive;
using platform::registry::ParseHive;
using platform::registry::WriteHive;

namespace {

void ExpectSame(const Hive& a, const Hive& b) {
    FUZZ_CHECK(a.keys.size() == b.keys.size());
    for (size_t k = 0; k < a.keys.size(); ++k) {
        const auto& ka = a.keys[k];
        const auto& kb = b.keys[k];
        FUZZ_CHECK(ka.path == kb.path);
        FUZZ_CHECK(ka.values.size() == kb.values.size());
        for (size_t v = 0; v < ka.values.size(); ++v) {
            FUZZ_CHECK(ka.values[v].name == kb.values[v].name);
            FUZZ_CHECK(ka.values[v].type == kb.values[v].type);
            FUZZ_CHECK(ka.values[v].data == kb.values[v].data);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Hive hive = ParseHive(std::string_view(reinterpret_cast<const char*>(data), size));
    FUZZ_CHECK(!hive.keys.empty() && hive.keys.front().path.empty());
    const std::string text = WriteHive(hive);
    const Hive again = ParseHive(text);
    ExpectSame(hive, again);
    FUZZ_CHECK(WriteHive(again) == text);
    return 0;
}
