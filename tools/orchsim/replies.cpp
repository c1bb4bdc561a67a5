/*
 * Builds the JSON replies shared by the endpoints and reads request input. errorReply picks
 * message texts from the call's scenario snapshot, adds the error-resource members and then copies
 * in the caller's members; badRequest is that reply with status 400. jsonBody, formBody,
 * requestCustomer and textOf read bodies and headers without throwing on bad input, giving
 * nullopt, null or empty values instead.
 */
#include "tools/orchsim/replies.h"

namespace vt::orchsim {

Json okBody()
{
    return Json{{"code", 0}, {"message", "OK"}};
}

std::string errorResourceUrl(const Call& call)
{
    // Example: version "1" gives <baseUrl>/static/error/resource/1.json.
    return call.baseUrl + "/static/error/resource/" + call.scenario->errorResourceVersion + ".json";
}

Reply errorReply(const Call& call, int status, int code, const Json& extra)
{
    Json reply{{"code", code}};
    const ErrorTextSpec* text = call.scenario->errorText(code);
    // A locked account gets this fixed key text whatever the error-message mode.
    if (code == kAccountLocked) {
        reply["message"] = "user.locked.reason";
    } else if (call.scenario->errorMessages == "both" && text) {
        reply["message"] = text->en;
        reply["message_cn"] = text->cn;
    } else {
        reply["message"] = "";
    }
    reply["errorResourceVersion"] = call.scenario->errorResourceVersion;
    reply["errorResourceDownloadUrl"] = errorResourceUrl(call);
    // Extra members follow the common ones; one with an existing name replaces that value in
    // place, keeping the key order.
    for (const auto& item : extra.items())
        reply[item.key()] = item.value();
    return Reply::json(reply, status);
}

Reply badRequest(const Call& call, const std::string& why)
{
    return errorReply(call, 400, kBadRequest, {{"detail", why}});
}

std::optional<Json> jsonBody(const Call& call)
{
    // Parses without exceptions: bad JSON comes back discarded, and a non-object body such as an
    // array is refused too.
    Json body = Json::parse(call.body(), nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return std::nullopt;
    return body;
}

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string formDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace

std::map<std::string, std::string> formBody(const std::string& body)
{
    std::map<std::string, std::string> fields;
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string pair = body.substr(start, end - start);
        const size_t equals = pair.find('=');
        // Empty pieces, as from "a=1&&b=2" or a trailing '&', are skipped; emplace keeps the first
        // value of a repeated name, and a name without '=' gets "".
        if (!pair.empty())
            fields.emplace(formDecode(pair.substr(0, equals)),
                           equals == std::string::npos ? std::string() : formDecode(pair.substr(equals + 1)));
        start = end + 1;
    }
    return fields;
}

const CustomerSpec* requestCustomer(const Call& call, const Json* body)
{
    if (body) {
        const auto found = body->find("customerId");
        // A number is looked up as the numeric ID, a text as the typed key or decimal ID; when the
        // body names an unknown customer the result is null and the header is not tried.
        if (found != body->end() && found->is_number_integer())
            return call.scenario->customerById(found->get<int64_t>());
        if (found != body->end() && found->is_string())
            return call.scenario->customerByKey(found->get<std::string>());
    }
    // Only an absent body or a "customerId" of another type reaches the header.
    const std::string header = call.header("customerId");
    return header.empty() ? nullptr : call.scenario->customerByKey(header);
}

std::string textOf(const Json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace vt::orchsim
