/*
 * Holds routes in the order they are added and returns the first whose method matches and whose
 * pattern equals the path or, when it ends in '*', begins it. The Reply builders give a compact
 * JSON body or raw bytes, with status 200 unless told otherwise.
 */
#include "tools/orchsim/router.h"

namespace vt::orchsim {

Reply Reply::json(const Json& value, int status)
{
    Reply reply;
    reply.status = status;
    // Compact, as the client's key-search reader expects.
    reply.body = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return reply;
}

Reply Reply::bytes(std::string data, std::string contentType)
{
    Reply reply;
    reply.body = std::move(data);
    reply.contentType = std::move(contentType);
    return reply;
}

void Router::add(std::string method, std::string pattern, Handler handler)
{
    routes_.push_back(Route{std::move(method), std::move(pattern), std::move(handler)});
}

void Router::addPrefix(std::string method, const std::string& prefix, Handler handler)
{
    std::string pattern;
    pattern.reserve(prefix.size() + 1);
    pattern.append(prefix).push_back('*');
    add(std::move(method), std::move(pattern), std::move(handler));
}

const Handler* Router::find(const std::string& method, const std::string& path) const
{
    for (const auto& route : routes_) {
        if (route.method != method)
            continue;
        const std::string& p = route.pattern;
        const bool prefix = !p.empty() && p.back() == '*';
        if (prefix ? path.compare(0, p.size() - 1, p, 0, p.size() - 1) == 0 : path == p)
            return &route.handler;
    }
    return nullptr;
}

} // namespace vt::orchsim
