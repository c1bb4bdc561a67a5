#include "tools/orchsim/simulator.h"

#include <chrono>
#include <iostream>

#include "tools/orchsim/http_transport.h"
#include "tools/orchsim/replies.h"

namespace vt::orchsim {

namespace {

std::mutex g_logMutex;

bool isText(const std::string& contentType)
{
    return contentType.rfind("application/json", 0) == 0 || contentType.rfind("text/", 0) == 0;
}

bool isLoopback(const std::string& address)
{
    return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

// The request target exactly as sent: the middle word of the request line.
std::string targetOf(const std::string& rawHead, const std::string& fallback)
{
    const size_t lineEnd = rawHead.find("\r\n");
    const std::string line = rawHead.substr(0, lineEnd);
    const size_t first = line.find(' ');
    const size_t last = line.rfind(' ');
    if (first == std::string::npos || last <= first)
        return fallback;
    return line.substr(first + 1, last - first - 1);
}

} // namespace

void logLine(const std::string& text)
{
    std::lock_guard lock(g_logMutex);
    std::cout << "orchsim: " << text << std::endl;
}

Simulator::Simulator(std::shared_ptr<const ScenarioData> initial, std::filesystem::path journalFile)
    : scenario(initial), journal(std::move(journalFile))
{
    faults.load(initial->faults);
}

void Simulator::install(httplib::Server& server)
{
    addAuthDirectory(*this);
    addErrorTexts(*this);
    addCredentialKey(*this);
    addLogin(*this);
    addAuthConfig(*this);
    addSso(*this);
    addDingTalk(*this);
    addOtp(*this);
    addUpdates(*this);
    addNotices(*this);
    addBranding(*this);
    addConnect(*this);
    addFilters(*this);
    addHeartbeat(*this);
    addPasswordRules(*this);
    addPasswordChange(*this);
    addPasswordReset(*this);
    addDiagnosis(*this);
    addAdmin(*this);

    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        serve(request, response);
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
}

void Simulator::stop()
{
    std::lock_guard lock(stopMutex_);
    stopping_ = true;
    stopped_.notify_all();
}

void Simulator::endDelays()
{
    std::lock_guard lock(stopMutex_);
    ++delayEpoch_;
    stopped_.notify_all();
}

bool Simulator::pause(int ms)
{
    std::unique_lock lock(stopMutex_);
    const uint64_t epoch = delayEpoch_;
    return !stopped_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_ || delayEpoch_ != epoch; });
}

int64_t Simulator::nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<Identity> Simulator::tokenHolder(const Call& call, Reply& refusal)
{
    Identity holder;
    int reason = -1;
    const TokenState state = sessions.checkToken(call.header("X-DV-AUTH-HEADER"), holder, reason);
    if (state == TokenState::Valid)
        return holder;
    refusal = state == TokenState::Revoked && reason >= 0
                  ? errorReply(call, 401, kTokenInvalid, {{"invalidReasonCode", reason}})
                  : errorReply(call, 401, kTokenInvalid);
    return std::nullopt;
}

void Simulator::adopt(const std::shared_ptr<const ScenarioData>& next)
{
    faults.load(next->faults);
}

void Simulator::serve(const httplib::Request& request, httplib::Response& response)
{
    Exchange& exchange = currentExchange();
    Call call{request, request.method, request.path, scenario.snapshot(), baseUrl_};
    Reply reply;
    int64_t truncateAfter = -1;

    if (request.path.rfind("/__admin/", 0) == 0) {
        const Handler* handler = adminRouter.find(call.method, call.path);
        if (!isLoopback(request.remote_addr))
            reply = errorReply(call, 403, kBadRequest, {{"detail", "admin requests come from loopback only"}});
        else if (!handler)
            reply = errorReply(call, 404, kBadRequest, {{"detail", "no such admin request"}});
        else
            reply = (*handler)(call);
        logLine("admin " + call.method + " " + call.path + " " + std::to_string(reply.status));
    } else {
        JournalEntry entry;
        entry.method = request.method;
        entry.target = targetOf(exchange.rawHead, request.path);
        entry.headers = headerLines(exchange.rawHead);
        entry.body = request.body;
        entry.connection = exchange.connection;
        entry.tls = exchange.tls;
        reply = serveService(call, entry, truncateAfter);
        if (exchange.drop) {
            journal.record(std::move(entry));
            logLine(call.method + " " + call.path + " closed");
            return;
        }
        entry.status = reply.status;
        entry.responseBytes = reply.body.size();
        if (isText(reply.contentType))
            entry.response = reply.body;
        journal.record(std::move(entry));
        logLine(call.method + " " + call.path + " " + std::to_string(reply.status));
    }

    response.status = reply.status;
    for (const auto& [name, value] : reply.headers)
        response.set_header(name, value);
    if (truncateAfter >= 0) {
        // The full length is announced, then the connection ends early.
        auto body = std::make_shared<std::string>(std::move(reply.body));
        const auto limit = static_cast<size_t>(truncateAfter);
        response.set_content_provider(body->size(), reply.contentType,
                                      [body, limit](size_t offset, size_t length, httplib::DataSink& sink) {
                                          if (offset >= limit)
                                              return false;
                                          const size_t count = std::min(length, limit - offset);
                                          sink.write(body->data() + offset, count);
                                          return offset + count < body->size();
                                      });
    } else {
        response.set_content(reply.body, reply.contentType);
    }
}

Reply Simulator::serveService(const Call& call, JournalEntry& entry, int64_t& truncateAfter)
{
    const auto fault = faults.take(call.method, call.path);
    if (fault && fault->delayMs > 0) {
        entry.fault = "delay " + std::to_string(fault->delayMs) + " ms";
        pause(fault->delayMs);
    }
    if (fault && (fault->close || fault->reset)) {
        Exchange& exchange = currentExchange();
        exchange.drop = true;
        exchange.reset = fault->reset;
        entry.fault = fault->reset ? "reset" : "closed";
        return Reply{};
    }
    if (fault && fault->status != 0) {
        entry.fault = "status " + std::to_string(fault->status);
        if (fault->body) {
            Reply reply;
            reply.status = fault->status;
            reply.body = *fault->body;
            reply.contentType = fault->contentType;
            return reply;
        }
        return errorReply(call, fault->status, fault->status, {{"detail", "injected fault"}});
    }

    Reply reply;
    try {
        const Handler* handler = router.find(call.method, call.path);
        reply = handler ? (*handler)(call) : errorReply(call, 404, kBadRequest, {{"detail", "no such request"}});
    } catch (const std::exception& failure) {
        reply = errorReply(call, 500, kBadRequest, {{"detail", std::string("internal error: ") + failure.what()}});
    }
    if (fault && fault->truncateAfter >= 0) {
        entry.fault = "truncated after " + std::to_string(fault->truncateAfter) + " bytes";
        truncateAfter = fault->truncateAfter;
    }
    return reply;
}

} // namespace vt::orchsim
