// The traffic filter list download. A customer's connection profile names
// the list's address; the client fetches it with its serial in "sn:" and its
// session token, and orchsim answers with the scenario's list.
#include <climits>
#include <string>

#include "tools/orchsim/filters.h"
#include "tools/orchsim/replies.h"
#include "tools/orchsim/simulator.h"

namespace vt::orchsim {

namespace {

// The route and the addresses filterDownloadUrl builds both use this prefix, so the two always
// agree.
constexpr const char* kFilterPrefix = "/static/filter/";
constexpr const char* kFilterFile = "filterList.json";
constexpr int kMaxGeneratedEntries = 1000000;

void addTexts(Json& array, const std::vector<std::string>& entries)
{
    for (const auto& entry : entries)
        array.push_back(entry);
}

// An absent or null key gives an empty list. Anything other than an array of texts throws
// ScenarioError naming where and the key.
std::vector<std::string> textList(const Json& source, const char* key, const std::string& where)
{
    std::vector<std::string> entries;
    const auto found = source.find(key);
    if (found == source.end() || found->is_null())
        return entries;
    if (!found->is_array())
        throw ScenarioError(where + key + ": expected an array of texts");
    for (const auto& item : *found) {
        if (!item.is_string())
            throw ScenarioError(where + key + ": expected an array of texts");
        entries.push_back(item.get<std::string>());
    }
    return entries;
}

// An absent or null key gives fallback. A non-integer such as 3.5, or a value outside low to high,
// throws. The range is checked on the 64-bit value before narrowing, so 2^40 is refused rather
// than wrapped.
int wholeNumber(const Json& source, const char* key, int fallback, int low, int high, const std::string& where)
{
    const auto found = source.find(key);
    if (found == source.end() || found->is_null())
        return fallback;
    if (!found->is_number_integer() || found->get<int64_t>() < low || found->get<int64_t>() > high)
        throw ScenarioError(where + key + ": expected a whole number from " + std::to_string(low) + " to " +
                            std::to_string(high));
    return static_cast<int>(found->get<int64_t>());
}

// "/static/filter/<customer id>/<siteTemplateId>/<version>/filterList.json"
Reply download(Simulator& sim, const Call& call)
{
    const auto notFound = [&] { return errorReply(call, 404, kBadRequest, {{"detail", "no such filter list"}}); };
    // Take "/static/filter/7/tpl/3/filterList.json": rest is "7/tpl/3/filterList.json", with first
    // 1, second 5 and third 7. That gives "7", "tpl", "3" and the file name. Fewer than three
    // slashes, or another file name, is not found.
    const std::string rest = call.path.substr(std::string(kFilterPrefix).size());
    const size_t first = rest.find('/');
    const size_t second = first == std::string::npos ? first : rest.find('/', first + 1);
    const size_t third = second == std::string::npos ? second : rest.find('/', second + 1);
    if (third == std::string::npos || rest.substr(third + 1) != kFilterFile)
        return notFound();
    // The first segment is looked up through customerByKey. A customer without a filter list is
    // not found either.
    const CustomerSpec* customer = call.scenario->customerByKey(rest.substr(0, first));
    if (!customer || !customer->filterList)
        return notFound();
    const FilterListSpec& spec = *customer->filterList;
    // Only the spec's current siteTemplateId and version are served. An address with an older
    // version gets 404.
    if (rest.substr(first + 1, second - first - 1) != spec.siteTemplateId ||
        rest.substr(second + 1, third - second - 1) != std::to_string(spec.version))
        return notFound();

    // The address checks come first, so a wrong address is 404 even without headers or a token.
    if (call.header("sn").empty())
        return badRequest(call, "the sn: header is missing");
    Reply refusal;
    const auto holder = sim.tokenHolder(call, refusal);
    if (!holder)
        return refusal;
    // A valid token that belongs to another customer is refused with 403 and does not get the
    // list.
    if (holder->customerId != customer->id)
        return errorReply(call, 403, kCustomerUnknown);
    return Reply::bytes(filterListText(spec), "application/json");
}

} // namespace

FilterListSpec parseFilterList(const Json& source, const std::string& where)
{
    if (!source.is_object())
        throw ScenarioError(where + ": expected an object");
    // Any other field is refused, so a misspelt key makes loading fail instead of being ignored.
    static const char* const allowed[] = {"siteTemplateId", "version",   "ipSetMode", "whiteIpSet",
                                          "blackIpSet",     "generatedEntries", "multiLine"};
    for (const auto& item : source.items()) {
        bool known = false;
        for (const char* name : allowed)
            known = known || item.key() == name;
        if (!known)
            throw ScenarioError(where + item.key() + ": unknown field");
    }
    FilterListSpec spec;
    if (const auto id = source.find("siteTemplateId"); id != source.end() && !id->is_null()) {
        // The id becomes one path segment of the download address. A slash would shift the
        // segments that download splits, and ? or # would end the path early.
        if (!id->is_string() || id->get<std::string>().empty() ||
            id->get<std::string>().find_first_of("/?#%") != std::string::npos)
            throw ScenarioError(where + "siteTemplateId: expected a text without \"/\", \"?\", \"#\" or \"%\"");
        spec.siteTemplateId = id->get<std::string>();
    }
    spec.version = wholeNumber(source, "version", spec.version, 0, INT32_MAX, where);
    // When ipSetMode is absent or null it stays unset, and filterListText then leaves the key out.
    if (source.contains("ipSetMode") && !source["ipSetMode"].is_null())
        spec.ipSetMode = wholeNumber(source, "ipSetMode", 0, INT32_MIN, INT32_MAX, where);
    spec.whiteIpSet = textList(source, "whiteIpSet", where);
    spec.blackIpSet = textList(source, "blackIpSet", where);
    spec.generatedEntries = wholeNumber(source, "generatedEntries", 0, 0, kMaxGeneratedEntries, where);
    if (const auto multi = source.find("multiLine"); multi != source.end() && !multi->is_null()) {
        if (!multi->is_boolean())
            throw ScenarioError(where + "multiLine: expected true or false");
        spec.multiLine = multi->get<bool>();
    }
    return spec;
}

std::string filterDownloadUrl(const std::string& baseUrl, const CustomerSpec& customer)
{
    if (!customer.filterList)
        return {};
    return baseUrl + kFilterPrefix + std::to_string(customer.id) + "/" + customer.filterList->siteTemplateId + "/" +
           std::to_string(customer.filterList->version) + "/" + kFilterFile;
}

std::string filterListText(const FilterListSpec& spec)
{
    Json list = Json::object();
    // Both IP arrays are always present, even when empty, but ipSetMode appears only when it is
    // set.
    if (spec.ipSetMode)
        list["ipSetMode"] = *spec.ipSetMode;
    list["whiteIpSet"] = Json::array();
    addTexts(list["whiteIpSet"], spec.whiteIpSet);
    list["blackIpSet"] = Json::array();
    addTexts(list["blackIpSet"], spec.blackIpSet);
    // Made-up entries in 10.0.0.0/8 (then 11/8 ...), distinct from each other.
    for (int i = 0; i < spec.generatedEntries; ++i)
        list["blackIpSet"].push_back(std::to_string(10 + (i >> 24)) + "." + std::to_string((i >> 16) & 255) + "." +
                                     std::to_string((i >> 8) & 255) + "." + std::to_string(i & 255));
    // dump(2) indents by two spaces and puts each value on its own line. The text is rebuilt on
    // every download.
    return spec.multiLine ? list.dump(2) : list.dump();
}

void addFilters(Simulator& sim)
{
    // This is a prefix route, so every address under it reaches download, which answers 404 itself
    // for wrong ones.
    sim.router.addPrefix("GET", kFilterPrefix, [&sim](const Call& call) { return download(sim, call); });
}

} // namespace vt::orchsim
