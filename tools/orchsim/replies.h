// Shapes every area shares: the common result of a reply, error replies
// with their texts, and reading request bodies and the customer they name.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "tools/orchsim/error_codes.h"
#include "tools/orchsim/router.h"

namespace vt::orchsim {

// {"code":0,"message":"OK"}: the start of every successful reply.
Json okBody();

// A failed request: `status` with the common result for `code`. The texts
// come from the scenario's error texts; with "errorMessages":"resource" the
// reply leaves "message" empty so that the client looks the code up in the
// error-text resource the reply names. `extra` members follow.
Reply errorReply(const Call& call, int status, int code, const Json& extra = Json::object());
Reply badRequest(const Call& call, const std::string& why);

// Where the current error-text resource can be downloaded.
std::string errorResourceUrl(const Call& call);

// The body as a JSON object, or nullopt.
std::optional<Json> jsonBody(const Call& call);
// A form body ("a=1&b=2"), with %XX and "+" decoded.
std::map<std::string, std::string> formBody(const std::string& body);

// The customer a JSON request is about: the body's "customerId" (a number,
// or a text), else the "customerId:" header. Null when unknown.
const CustomerSpec* requestCustomer(const Call& call, const Json* body);

// Text members of a JSON object, "" when absent or not text.
std::string textOf(const Json& object, const char* key);

} // namespace vt::orchsim
