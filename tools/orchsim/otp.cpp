/*
 * Keeps per-account authenticator state in memory and checks TOTP codes against it. otpAccounts is
 * keyed by "customerId/user" and holds each account's binding, its last used step, a secret made
 * by recovery and its recovery codes. usedOtpTokens holds the hand-over tokens already spent, and
 * otpMutex guards both. recoverOtp and checkOtpLogin each start from an "otp" hand-over token in
 * the session store, refuse a spent one and mark it spent on success; recovery then issues a fresh
 * secret and a new hand-over token for the code login that binds it. describeOtpState and
 * resetOtpState back the admin view and the reset.
 */
#include "tools/orchsim/otp.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "tools/orchsim/crypto_util.h"
#include "tools/orchsim/simulator.h"

namespace vt::orchsim {

namespace {

constexpr const char* kRecoverPath = "/api/mobile/v2/recoverOtpKey";
// The current step is Unix seconds divided by this.
constexpr int64_t kStepSeconds = 30;
// The number and length of the recovery codes issued at each binding.
constexpr size_t kRecoveryCodeCount = 4;
constexpr size_t kRecoveryCodeLength = 16;

// An entry is created on first use through operator[] by a recovery or a successful code login. An
// account with no entry keeps the scenario's binding and the session store's secret.
struct OtpAccount {
    bool bound = false;
    int64_t lastStep = -1;     // the newest step whose code was used
    std::string secret;        // made by a recovery; empty: the session store's
    std::set<std::string> usedRecoveryCodes;
    std::vector<std::string> issuedRecoveryCodes;
};

std::mutex otpMutex;
std::map<std::string, OtpAccount> otpAccounts;
std::set<std::string> usedOtpTokens;

// Builds the map key, e.g. customer 7 and user "alice" → "7/alice".
std::string otpKeyOf(const Identity& who) { return std::to_string(who.customerId) + "/" + who.user; }

// Decodes Base32 in either case and stops at the first '='; any other character outside the
// alphabet gives nullopt. Each character adds five bits, and a byte is emitted once eight are
// pending. For example, "MY" gives 12<<5|24 = 408 with 10 bits, so the byte is 408>>2 = 102 and
// the 2 leftover bits are dropped.
std::optional<std::vector<unsigned char>> base32Decode(const std::string& text)
{
    std::vector<unsigned char> bytes;
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a';
        else if (c >= '2' && c <= '7')
            value = c - '2' + 26;
        else if (c == '=')
            break;
        else
            return std::nullopt;
        // Only the lowest `bits` bits are still pending, so any bits shifted out of the 32-bit
        // buffer were already emitted.
        buffer = (buffer << 5) | static_cast<uint32_t>(value);
        bits += 5;
        if (bits >= 8) {
            bytes.push_back(static_cast<unsigned char>(buffer >> (bits - 8)));
            bits -= 8;
        }
    }
    return bytes;
}

// Splits on commas and drops empty pieces, so "a,,b," gives {"a","b"} and "" gives nothing.
std::vector<std::string> splitCodes(const std::string& list)
{
    std::vector<std::string> codes;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        const std::string code = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!code.empty())
            codes.push_back(code);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return codes;
}

// Maps each random byte onto the 62-character alphabet by remainder, e.g. byte 0x41 = 65 → 65 % 62
// = 3 → '3'.
std::string randomRecoveryCode()
{
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string code;
    // randomHex gives two hex digits per byte; each pair is one random byte.
    const std::string hex = randomHex(kRecoveryCodeLength);
    for (size_t i = 0; i < kRecoveryCodeLength; ++i) {
        const unsigned value = static_cast<unsigned>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
        code.push_back(kAlphabet[value % 62]);
    }
    return code;
}

// The customer and account of a hand-over token.
const AccountSpec* otpAccountOf(const CustomerSpec& customer, const Identity& who)
{
    // A token issued under another customer counts as unknown for this request's customer.
    if (who.customerId != customer.id)
        return nullptr;
    const auto found = customer.accounts.find(who.user);
    return found == customer.accounts.end() ? nullptr : &found->second;
}

Reply recoverOtp(Simulator& sim, const Call& call)
{
    const auto body = jsonBody(call);
    if (!body)
        return badRequest(call, "the body is not a JSON object");
    const CustomerSpec* customer = requestCustomer(call, &*body);
    if (!customer)
        return errorReply(call, 403, kCustomerUnknown);
    const std::string token = textOf(*body, "otpMiddleToken");
    const auto who = sim.sessions.findMiddleToken("otp", token);
    const AccountSpec* account = who ? otpAccountOf(*customer, *who) : nullptr;
    {
        std::lock_guard lock(otpMutex);
        // A non-null account implies `who` is set, which the later *who relies on. A token already
        // spent by a login or an earlier recovery is refused like an unknown one.
        if (!account || usedOtpTokens.count(token))
            return errorReply(call, 403, kSecondFactorUnknown);
    }
    const std::string typed = textOf(*body, "recoverCode");
    std::lock_guard lock(otpMutex);
    OtpAccount& state = otpAccounts[otpKeyOf(*who)];
    // The accepted codes are the scenario's list plus those issued at the last binding. An empty
    // typed code matches none of them.
    std::vector<std::string> codes = splitCodes(account->otpRecoverCode);
    codes.insert(codes.end(), state.issuedRecoveryCodes.begin(), state.issuedRecoveryCodes.end());
    bool known = false;
    for (const std::string& code : codes)
        known = known || (!typed.empty() && code == typed);
    // Each code works once per account, and its use stays remembered even after a later binding
    // replaces the issued list.
    if (!known || state.usedRecoveryCodes.count(typed))
        return errorReply(call, 403, kRecoveryCodeWrong);
    state.usedRecoveryCodes.insert(typed);
    usedOtpTokens.insert(token);
    // A new authenticator is to be bound to a new secret.
    state.secret = randomBase32(32);
    // Clearing the binding and the last step makes the next code login bind the new secret, accept
    // a code of any step and issue fresh recovery codes.
    state.bound = false;
    state.lastStep = -1;
    Json reply = okBody();
    reply["accountName"] = account->name;
    reply["otpKey"] = state.secret;
    // The spent token is replaced by a new "otp" hand-over token for that login.
    reply["otpMiddleToken"] = sim.sessions.issueMiddleToken("otp", *who);
    return Reply::json(reply);
}

} // namespace

// HMAC-SHA-1 over the step as an 8-byte counter, then dynamic truncation to 31 bits, then the last
// six decimal digits. An empty or non-Base32 secret gives "", which never equals a six-character
// code.
std::string totpCode(const std::string& base32Secret, int64_t step)
{
    const auto key = base32Decode(base32Secret);
    if (!key || key->empty())
        return {};
    unsigned char counter[8];
    // The counter is big-endian, so step 1 becomes 00 00 00 00 00 00 00 01.
    for (int i = 7; i >= 0; --i) {
        counter[i] = static_cast<unsigned char>(step & 0xFF);
        step >>= 8;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), key->data(), static_cast<int>(key->size()), counter, sizeof counter, digest, &length))
        return {};
    // The low nibble of the digest's last byte picks four bytes starting at an offset from 0 to
    // 15, and the top bit is masked off so the value is non-negative. SHA-1's 20-byte digest keeps
    // offset+3 inside it.
    const unsigned offset = digest[length - 1] & 0x0F;
    const uint32_t binary = (static_cast<uint32_t>(digest[offset] & 0x7F) << 24) |
                            (static_cast<uint32_t>(digest[offset + 1]) << 16) |
                            (static_cast<uint32_t>(digest[offset + 2]) << 8) | digest[offset + 3];
    char text[8];
    // %06u keeps leading zeros, e.g. 42 → "000042", and eight bytes hold the six digits plus the
    // terminator.
    std::snprintf(text, sizeof text, "%06u", binary % 1000000u);
    return text;
}

// The lock is held only while reading the map and is released before the session store is asked.
std::string otpSecretFor(Simulator& sim, const Identity& who, const AccountSpec& account)
{
    {
        std::lock_guard lock(otpMutex);
        const auto found = otpAccounts.find(otpKeyOf(who));
        if (found != otpAccounts.end() && !found->second.secret.empty())
            return found->second.secret;
    }
    return sim.sessions.otpSecret(who, account.otpKey);
}

// Once a recovery has made a secret, only the binding recorded here counts, so the scenario's
// otpBound can no longer mark the account as bound.
bool otpBoundFor(const Identity& who, const AccountSpec& account)
{
    std::lock_guard lock(otpMutex);
    const auto found = otpAccounts.find(otpKeyOf(who));
    if (found != otpAccounts.end() && !found->second.secret.empty())
        return found->second.bound;  // a recovery asks for a new binding
    return account.otpBound || (found != otpAccounts.end() && found->second.bound);
}

std::optional<Identity> checkOtpLogin(Simulator& sim, const Call& call, const Json& body,
                                      const CustomerSpec& customer, std::string& newRecoveryCodes, Reply& refusal)
{
    const std::string token = textOf(body, "otpMiddleToken");
    const auto who = sim.sessions.findMiddleToken("otp", token);
    const AccountSpec* account = who ? otpAccountOf(customer, *who) : nullptr;
    {
        std::lock_guard lock(otpMutex);
        if (!account || usedOtpTokens.count(token)) {
            refusal = errorReply(call, 403, kSecondFactorUnknown);
            return std::nullopt;
        }
    }
    if (account->locked) {
        refusal = errorReply(call, 403, kAccountLocked);
        return std::nullopt;
    }
    // Both helpers take otpMutex themselves, so they must run before the lock below; calling them
    // under it would lock a non-recursive std::mutex twice.
    const bool wasBound = otpBoundFor(*who, *account);
    const std::string secret = otpSecretFor(sim, *who, *account);
    const std::string typed = textOf(body, "supportOtpCode");
    const int64_t now = Simulator::nowMs() / 1000 / kStepSeconds;
    std::lock_guard lock(otpMutex);
    OtpAccount& state = otpAccounts[otpKeyOf(*who)];
    int64_t matched = -1;
    // Steps now-1 to now+1 are tried and the last match is kept. For example, with now = 100 and a
    // code valid at step 99, matched = 99, which is then refused if lastStep is already 99 or 100.
    for (int64_t step = now - 1; step <= now + 1; ++step)
        if (typed.size() == 6 && totpCode(secret, step) == typed)
            matched = step;
    // A code of a step at or before the last one used is a replay.
    if (matched < 0 || matched <= state.lastStep) {
        refusal = errorReply(call, 403, kOtpCodeWrong);
        return std::nullopt;
    }
    state.lastStep = matched;
    usedOtpTokens.insert(token);
    // A first binding, or a binding after a recovery, replaces the issued codes with four new ones
    // and returns them comma-joined, e.g. "a,b,c,d".
    if (!wasBound) {
        state.bound = true;
        state.issuedRecoveryCodes.clear();
        for (size_t i = 0; i < kRecoveryCodeCount; ++i)
            state.issuedRecoveryCodes.push_back(randomRecoveryCode());
        for (const std::string& code : state.issuedRecoveryCodes)
            newRecoveryCodes += (newRecoveryCodes.empty() ? "" : ",") + code;
    }
    return who;
}

// The result includes secrets and issued recovery codes, for the admin route.
Json describeOtpState()
{
    std::lock_guard lock(otpMutex);
    Json accounts = Json::array();
    for (const auto& [key, state] : otpAccounts)
        accounts.push_back({{"account", key},
                            {"bound", state.bound},
                            {"lastStep", state.lastStep},
                            {"secret", state.secret},
                            {"recoveryCodes", state.issuedRecoveryCodes}});
    return Json{{"accounts", accounts}};
}

// Forgets the bindings and the spent tokens; the session store is not touched here.
void resetOtpState()
{
    std::lock_guard lock(otpMutex);
    otpAccounts.clear();
    usedOtpTokens.clear();
}

void addOtp(Simulator& sim)
{
    // The handler keeps a reference to sim, so sim must outlive the router.
    sim.router.add("POST", kRecoverPath, [&sim](const Call& call) { return recoverOtp(sim, call); });
    sim.adminRouter.add("GET", "/__admin/otp", [](const Call&) { return Reply::json(describeOtpState()); });
}

} // namespace vt::orchsim
