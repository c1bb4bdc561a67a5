// The customer logo. The client asks for the picture logo ("pictureLogo")
// and the text logo ("textLogo") at the pixel height of its display scale;
// orchsim answers with a download address and the MD5 of each image it has
// for the customer, and an empty address for an image the customer lacks
// (the client then deletes its old copy). The images are drawn on request.
#include <algorithm>
#include <string>

#include "tools/orchsim/crypto_util.h"
#include "tools/orchsim/png.h"
#include "tools/orchsim/replies.h"
#include "tools/orchsim/simulator.h"

namespace vt::orchsim {

namespace {

constexpr const char* kLogoPrefix = "/static/logo/";
constexpr int kMaxHeight = 1024;

// The colour of a customer's logo of this kind; empty when it has none.
std::string colourOf(const CustomerSpec& customer, const std::string& keyName)
{
    if (keyName == "pictureLogo")
        return customer.logoPicture;
    if (keyName == "textLogo")
        return customer.logoText;
    return {};
}

std::optional<std::string> drawLogo(const CustomerSpec& customer, const std::string& keyName, int height)
{
    const auto colour = parseColour(colourOf(customer, keyName));
    if (!colour || height < 1 || height > kMaxHeight)
        return std::nullopt;
    const bool picture = keyName == "pictureLogo";
    return makeLogoPng(picture ? height : 3 * height, height, *colour, picture ? LogoShape::Disc : LogoShape::Bar);
}

Reply logoUrls(const Call& call)
{
    const auto body = jsonBody(call);
    if (!body)
        return badRequest(call, "the body is not a JSON object");
    const CustomerSpec* customer = requestCustomer(call, &*body);
    if (!customer)
        return errorReply(call, 403, kCustomerUnknown);
    const auto requested = body->find("resource");
    if (requested == body->end() || !requested->is_array())
        return badRequest(call, "resource is missing");

    Json entries = Json::array();
    for (const auto& item : *requested) {
        if (!item.is_object())
            return badRequest(call, "resource holds something other than objects");
        const std::string keyName = textOf(item, "keyName");
        const auto pixels = item.find("heightPixel");
        const int height = pixels != item.end() && pixels->is_number_integer()
                               ? static_cast<int>(std::clamp<int64_t>(pixels->get<int64_t>(), 0, kMaxHeight + 1))
                               : 0;
        Json entry{{"keyName", keyName}, {"clientName", textOf(item, "clientName")}};
        if (keyName != "pictureLogo" && keyName != "textLogo") {
            entry["url"] = "";
            entry["md5"] = "";
            entry["success"] = false;
        } else if (const auto png = drawLogo(*customer, keyName, height)) {
            entry["url"] = call.baseUrl + kLogoPrefix + std::to_string(customer->id) + "/" + keyName + "/" +
                           std::to_string(height) + ".png";
            entry["md5"] = md5Hex(*png);
            entry["success"] = true;
        } else {
            entry["url"] = "";
            entry["md5"] = "";
            entry["success"] = true;
        }
        entries.push_back(entry);
    }
    Json reply = okBody();
    reply["resource"] = entries;
    return Reply::json(reply);
}

// "/static/logo/<customer id>/<key name>/<height>.png"
Reply logoImage(const Call& call)
{
    const std::string rest = call.path.substr(std::string(kLogoPrefix).size());
    const size_t first = rest.find('/');
    const size_t second = first == std::string::npos ? first : rest.find('/', first + 1);
    const size_t dot = rest.rfind(".png");
    if (second == std::string::npos || dot == std::string::npos || dot + 4 != rest.size() || dot <= second + 1)
        return errorReply(call, 404, kBadRequest, {{"detail", "no such logo"}});
    const CustomerSpec* customer = call.scenario->customerByKey(rest.substr(0, first));
    const std::string keyName = rest.substr(first + 1, second - first - 1);
    const std::string heightText = rest.substr(second + 1, dot - second - 1);
    if (heightText.size() > 4 || heightText.find_first_not_of("0123456789") != std::string::npos)
        return errorReply(call, 404, kBadRequest, {{"detail", "no such logo"}});
    const auto png = customer ? drawLogo(*customer, keyName, std::stoi(heightText)) : std::nullopt;
    if (!png)
        return errorReply(call, 404, kBadRequest, {{"detail", "no such logo"}});
    return Reply::bytes(*png, "image/png");
}

} // namespace

void addBranding(Simulator& sim)
{
    sim.router.add("POST", "/api/mobile/v2/getCustomerLogoUrl", logoUrls);
    sim.router.addPrefix("GET", kLogoPrefix, logoImage);
}

} // namespace vt::orchsim
