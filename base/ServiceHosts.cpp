/*
 * Resolves the three hosts from environment variables, falling back to built-in defaults; each
 * call reads the variable again rather than caching it.
 */
#include "base/ServiceHosts.h"

#include <cstdlib>

#include "platform/api/text.h"

namespace {
std::u16string HostFrom(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    // A variable that is set but empty counts as unset.
    return platform::FromUtf8((value != nullptr && *value != 0) ? value : fallback);
}
}  // namespace

std::u16string GetServiceHost() {
    return HostFrom("TAVREL_SERVICE_HOST", TAVREL_DEFAULT_SERVICE_HOST);
}
std::u16string GetHomeHost() {
    return HostFrom("TAVREL_HOME_HOST", TAVREL_DEFAULT_HOME_HOST);
}
std::u16string GetForumHost() {
    return HostFrom("TAVREL_FORUM_HOST", TAVREL_DEFAULT_FORUM_HOST);
}

std::u16string GetServiceBaseUrl() {
    return u"http://" + GetServiceHost() + u"/";
}
