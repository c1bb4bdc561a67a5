// The diagnostic log store. The client announces a bundle ("/log/url" with
// its session token), gets a pre-signed upload address on orchsim's own
// "/logstore/" path, PUTs the zip there and reports the outcome
// ("/log/result"). orchsim keeps each uploaded bundle in memory, checks the
// signature and announced size of the PUT, and serves the bundles back on
// the admin endpoint so that a test can compare them byte for byte.
#include <map>
#include <mutex>
#include <string>

#include "tools/orchsim/crypto_util.h"
#include "tools/orchsim/replies.h"
#include "tools/orchsim/simulator.h"

namespace vt::orchsim {

namespace {

// The same prefix builds the upload address, routes the PUT and is stripped again in receiveBundle
// to find the logId.
constexpr const char* kBundleStorePrefix = "/logstore/";
// Announcing beyond this count evicts stored bundles first.
constexpr size_t kMaxStoredBundles = 16;
// 512 MiB, that is 536870912 bytes; larger announced sizes are refused with 413.
constexpr uint64_t kMaxBundleBytes = uint64_t{512} << 20;

// One announced upload. signature and fileName must match the PUT address, and received turns true
// once the body has been stored.
struct Bundle {
    std::string logId, requestId, signature;
    int64_t customerId = 0;
    std::string user, sn, fileName, crashType;
    uint64_t announcedSize = 0;
    int type = 0;
    bool received = false;
    std::string content;
    std::string report;  // the last "/log/result" body for it
    int64_t announcedAt = 0;
};

// The mutex guards both the map and the id counter. Every route locks it before touching either.
struct BundleStore {
    std::mutex mutex;
    std::map<std::string, Bundle> bundles;  // by logId
    // Feeds the logIds log1, log2 and so on. clear does not reset it, so ids keep growing.
    uint64_t next = 1;
};

BundleStore& bundleStore()
{
    // A function-local static, built on first use and shared by the public and admin routes.
    static BundleStore instance;
    return instance;
}

// A refusal of the store, in the shape object stores answer with.
Reply bundleStoreError(int status, std::string text)
{
    Reply reply = Reply::bytes(std::move(text), "application/xml");
    reply.status = status;
    return reply;
}

Json describeBundle(const Bundle& b)
{
    // Until the PUT arrives, size is 0 and md5 is empty.
    return Json{{"logId", b.logId},
                {"requestId", b.requestId},
                {"customerId", b.customerId},
                {"user", b.user},
                {"sn", b.sn},
                {"fileName", b.fileName},
                {"announcedSize", b.announcedSize},
                {"type", b.type},
                {"crashType", b.crashType},
                {"received", b.received},
                {"size", b.content.size()},
                {"md5", b.received ? md5Hex(b.content) : ""},
                {"report", b.report}};
}

Reply announceBundle(Simulator& sim, const Call& call)
{
    Reply refusal;
    // tokenHolder fills refusal when the session token is missing or not accepted; that reply is
    // returned unchanged.
    const auto holder = sim.tokenHolder(call, refusal);
    if (!holder)
        return refusal;
    const auto body = jsonBody(call);
    if (!body)
        return badRequest(call, "the body is not a JSON object");
    const auto size = body->find("fileSize");
    const auto type = body->find("type");
    const std::string fileName = textOf(*body, "fileName");
    // fileSize must be a non-negative JSON integer and type a JSON integer. The three text fields
    // must be non-empty as textOf reads them.
    if (textOf(*body, "customerId").empty() || textOf(*body, "sn").empty() || fileName.empty() ||
        size == body->end() || !size->is_number_unsigned() || type == body->end() || !type->is_number_integer())
        return badRequest(call, "customerId, sn, fileName, fileSize and type are required");
    // The file name goes into the upload path, and receiveBundle compares the path exactly. These
    // characters are refused because they would split the path or start a query, fragment or
    // escape.
    if (fileName.find_first_of("/\\?#%") != std::string::npos || fileName.size() > 200)
        return badRequest(call, "fileName is not a plain file name");
    const int kind = type->get<int>();
    if (kind != 0 && kind != 1)
        return badRequest(call, "type is 0 or 1");
    const std::string crashType = textOf(*body, "crashType");
    // crashType may be absent; if present, it must be one of these two values.
    if (body->contains("crashType") && crashType != "DP_Crash" && crashType != "UI_Crash")
        return badRequest(call, "crashType is DP_Crash or UI_Crash");
    if (size->get<uint64_t>() > kMaxBundleBytes)
        return errorReply(call, 413, kBadRequest, {{"detail", "the bundle is too large"}});
    if (call.header("customerId").empty() || call.header("sn").empty())
        return badRequest(call, "the customerId and sn headers are required");

    std::lock_guard lock(bundleStore().mutex);
    // std::map orders logIds as strings, so begin() is the lexicographically first id. With log2
    // to log17 stored, log10 is erased before log2.
    while (bundleStore().bundles.size() >= kMaxStoredBundles)
        bundleStore().bundles.erase(bundleStore().bundles.begin());
    Bundle bundle;
    bundle.logId = "log" + std::to_string(bundleStore().next++);
    bundle.requestId = randomHex(8);
    bundle.signature = randomHex(16);
    // The owner comes from the token holder, not from the body.
    bundle.customerId = holder->customerId;
    bundle.user = holder->user;
    bundle.sn = textOf(*body, "sn");
    bundle.fileName = fileName;
    bundle.crashType = crashType;
    bundle.announcedSize = size->get<uint64_t>();
    bundle.type = kind;
    bundle.announcedAt = Simulator::nowMs();
    Json reply = okBody();
    reply["uploadUrl"] = call.baseUrl + kBundleStorePrefix + bundle.logId + "/" + fileName + "?signature=" + bundle.signature;
    reply["requestId"] = bundle.requestId;
    reply["logId"] = bundle.logId;
    bundleStore().bundles[bundle.logId] = bundle;
    return Reply::json(reply);
}

Reply receiveBundle(const Call& call)
{
    // "/logstore/log3/a.zip" leaves rest "log3/a.zip" and logId "log3". Without a slash, the whole
    // rest is taken as the id.
    const std::string rest = call.path.substr(std::string(kBundleStorePrefix).size());
    const std::string logId = rest.substr(0, rest.find('/'));
    std::lock_guard lock(bundleStore().mutex);
    const auto found = bundleStore().bundles.find(logId);
    if (found == bundleStore().bundles.end())
        return bundleStoreError(404, "<Error>NoSuchUpload</Error>");
    Bundle& bundle = found->second;
    // Both the signature query parameter and the exact "logId/fileName" path must match what was
    // announced.
    if (call.request.get_param_value("signature") != bundle.signature ||
        rest != logId + "/" + bundle.fileName)
        return bundleStoreError(403, "<Error>SignatureDoesNotMatch</Error>");
    // A bundle accepts one upload; a second PUT gets 409 even if its body is identical.
    if (bundle.received)
        return bundleStoreError(409, "<Error>AlreadyUploaded</Error>");
    // The body length must equal fileSize exactly; a short or long PUT leaves the bundle
    // unreceived so it can be retried.
    if (call.body().size() != bundle.announcedSize)
        return bundleStoreError(400, "<Error>SizeDoesNotMatch</Error>");
    bundle.content = call.body();
    bundle.received = true;
    return Reply::bytes("", "text/plain");
}

Reply reportBundle(Simulator& sim, const Call& call)
{
    Reply refusal;
    // Only the token's presence is checked here; the report is not tied to the bundle's owner.
    if (!sim.tokenHolder(call, refusal))
        return refusal;
    const auto body = jsonBody(call);
    if (!body)
        return badRequest(call, "the body is not a JSON object");
    const std::string logId = textOf(*body, "logId");
    const auto uploaded = body->find("uploaded");
    // errorCode and uploadedTime only need to be present, with any type; uploaded must be a JSON
    // boolean.
    if (logId.empty() || uploaded == body->end() || !uploaded->is_boolean() || !body->contains("errorCode") ||
        !body->contains("uploadedTime"))
        return badRequest(call, "logId, errorCode, uploaded and uploadedTime are required");
    std::lock_guard lock(bundleStore().mutex);
    const auto found = bundleStore().bundles.find(logId);
    if (found == bundleStore().bundles.end())
        return errorReply(call, 404, kBadRequest, {{"detail", "no such log"}});
    // The raw body is kept and replaces any earlier report. A report is accepted whether or not
    // the PUT arrived.
    found->second.report = call.body();
    return Reply::json(okBody());
}

} // namespace

void addDiagnosis(Simulator& sim)
{
    sim.router.add("POST", "/api/mobile/v2/log/url", [&sim](const Call& call) { return announceBundle(sim, call); });
    sim.router.add("POST", "/api/mobile/v2/log/result", [&sim](const Call& call) { return reportBundle(sim, call); });
    // The PUT route takes no session token; the signature in the query is what admits it.
    sim.router.addPrefix("PUT", kBundleStorePrefix, receiveBundle);

    sim.adminRouter.add("GET", "/__admin/diagnosis", [](const Call&) {
        std::lock_guard lock(bundleStore().mutex);
        Json list = Json::array();
        // Bundles are listed in the map's string order of logIds.
        for (const auto& [id, bundle] : bundleStore().bundles)
            list.push_back(describeBundle(bundle));
        return Reply::json(Json{{"ok", true}, {"bundles", list}});
    });
    sim.adminRouter.addPrefix("GET", "/__admin/diagnosis/bundle/", [](const Call& call) {
        const std::string logId = call.path.substr(std::string("/__admin/diagnosis/bundle/").size());
        std::lock_guard lock(bundleStore().mutex);
        const auto found = bundleStore().bundles.find(logId);
        // A bundle that is announced but not yet uploaded answers 404 like an unknown one.
        if (found == bundleStore().bundles.end() || !found->second.received)
            return Reply::json(Json{{"ok", false}, {"error", "no such bundle"}}, 404);
        return Reply::bytes(found->second.content, "application/zip");
    });
    sim.adminRouter.add("POST", "/__admin/diagnosis/clear", [](const Call&) {
        std::lock_guard lock(bundleStore().mutex);
        // Drops every bundle, including ones whose upload address is still out; a later PUT to
        // such an address gets 404.
        bundleStore().bundles.clear();
        return Reply::json(Json{{"ok", true}});
    });
}

} // namespace vt::orchsim
