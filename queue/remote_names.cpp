/*
 * Plain string helpers for "/"-separated paths that look only at the text.
 */
#include "queue/remote_names.h"

bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::string_view LastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A dir that already ends in "/" stays as it is: "/a" and "/a/" both give "/a/".
std::string RemoteBase(std::string_view dir) {
    std::string base(dir);
    if (base.empty() || base.back() != '/') base += '/';
    return base;
}
