/*
 * Keeps, in one process-wide state guarded by a single mutex, the passwords set at run time, the
 * CAPTCHA tokens, the reset tokens and the verification codes of the password change and reset
 * flows. Every public function holds the mutex for its whole body, so each read or update is
 * atomic against the others; random tokens are made before the lock is taken. Passwords, reset
 * tokens and codes are keyed by customer ID and user name, so one user name under two customers
 * never collides. resetPasswordState empties everything, and describePasswordState reports it
 * without the passwords.
 */
#include "tools/orchsim/password_state.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "tools/orchsim/crypto_util.h"

namespace vt::orchsim {

namespace {

using AccountKey = std::pair<int64_t, std::string>;

// A CAPTCHA issued to one customer; `passed` turns true only through a correct checkCaptcha, and
// the entry stays until it is replaced or the state is reset.
struct Captcha {
    int64_t customerId = 0;
    std::string text;
    bool passed = false;
};

struct SentCode {
    int64_t customerId = 0;
    std::string user, channel, code;
    // Counts down by one per codeStatus call; `used` is set when the code is consumed or
    // superseded by a newer one.
    int pendingPolls = 0;
    int finalStatus = 0;
    bool used = false;
};

struct State {
    std::mutex mutex;
    std::map<AccountKey, std::string> passwords;
    std::map<std::string, Captcha> captchas;
    std::map<std::tuple<int64_t, std::string, std::string>, std::string> resetTokens;
    std::map<std::string, SentCode> codes; // by id
    // Ids in issue order, since the map sorts them by their random text; describePasswordState
    // lists codes in this order.
    std::vector<std::string> codeOrder;
};

State& state()
{
    // Function-local static: built on first use, and that first use is thread-safe since C++11.
    static State instance;
    return instance;
}

std::string upper(std::string text)
{
    // Goes through unsigned char because std::toupper on a negative char is undefined; folding is
    // byte by byte, so only ASCII letters change.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

} // namespace

std::string randomDigits(size_t count)
{
    std::string digits;
    while (digits.size() < count) {
        unsigned char byte = 0;
        if (RAND_bytes(&byte, 1) != 1)
            throw std::runtime_error("the OS random source failed");
        // Rejection sampling: bytes 250 to 255 are drawn again, so each digit has 25 of the 250
        // accepted values; e.g. byte 137 gives '7', byte 253 is dropped. A failed RAND_bytes
        // throws rather than returning fewer digits.
        if (byte < 250) // no bias: 250 is a multiple of 10
            digits.push_back(static_cast<char>('0' + byte % 10));
    }
    return digits;
}

std::string currentPassword(int64_t customerId, const AccountSpec& account)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    const auto found = s.passwords.find({customerId, account.name});
    // An unchanged account falls back to the scenario's password, so resetPasswordState returns
    // every login to the scenario's values.
    return found == s.passwords.end() ? account.password : found->second;
}

bool passwordWasChanged(int64_t customerId, const std::string& user)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.passwords.count({customerId, user}) != 0;
}

void setPassword(int64_t customerId, const std::string& user, const std::string& password)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.passwords[{customerId, user}] = password;
}

std::string issueCaptcha(int64_t customerId, const std::string& text, const std::string& previous)
{
    const std::string token = randomHex(16);
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Drops the replaced token so only the newest picture of a client can be answered; erasing an
    // absent key does nothing.
    s.captchas.erase(previous);
    s.captchas[token] = Captcha{customerId, text, false};
    return token;
}

CaptchaCheck checkCaptcha(int64_t customerId, const std::string& token, const std::string& typed)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    const auto found = s.captchas.find(token);
    // Unknown covers an empty token, a token never issued or already replaced, and a token of
    // another customer.
    if (token.empty() || found == s.captchas.end() || found->second.customerId != customerId)
        return CaptchaCheck::Unknown;
    // The comparison ignores ASCII case, so "k7p4" passes for "K7P4"; a wrong answer leaves the
    // token in place to be tried again.
    if (upper(typed) != upper(found->second.text))
        return CaptchaCheck::Wrong;
    found->second.passed = true;
    return CaptchaCheck::Passed;
}

bool captchaPassed(int64_t customerId, const std::string& token)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    const auto found = s.captchas.find(token);
    return found != s.captchas.end() && found->second.customerId == customerId && found->second.passed;
}

std::string issueResetToken(int64_t customerId, const std::string& user, const std::string& channel)
{
    const std::string token = randomHex(16);
    State& s = state();
    std::lock_guard lock(s.mutex);
    // One token per account and channel: a new one overwrites the earlier, which then no longer
    // matches.
    s.resetTokens[{customerId, user, channel}] = token;
    return token;
}

bool resetTokenMatches(int64_t customerId, const std::string& user, const std::string& channel,
                       const std::string& token)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    const auto found = s.resetTokens.find({customerId, user, channel});
    // An empty token never matches, whatever is stored.
    return !token.empty() && found != s.resetTokens.end() && found->second == token;
}

std::string recordCode(int64_t customerId, const std::string& user, const std::string& channel,
                       const std::string& code, int pendingPolls, int finalStatus)
{
    const std::string id = randomHex(8);
    State& s = state();
    std::lock_guard lock(s.mutex);
    // A new code replaces the earlier ones of the channel.
    for (auto& [otherId, sent] : s.codes)
        if (sent.customerId == customerId && sent.user == user && sent.channel == channel)
            sent.used = true;
    // Stored unused with the scenario's poll count and final status; the loop above marked earlier
    // codes of the account and channel used, so consumeCode can only accept this one.
    s.codes[id] = SentCode{customerId, user, channel, code, pendingPolls, finalStatus, false};
    s.codeOrder.push_back(id);
    return id;
}

std::optional<int> codeStatus(const std::string& id)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    const auto found = s.codes.find(id);
    if (found == s.codes.end())
        return std::nullopt;
    // Example: pendingPolls 2 and finalStatus 0 answer 427, 427, then 0 on every later poll.
    if (found->second.pendingPolls > 0) {
        --found->second.pendingPolls;
        return 427;
    }
    return found->second.finalStatus;
}

bool consumeCode(int64_t customerId, const std::string& user, const std::string& channel, const std::string& code)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    // An unused code of the account and channel with matching text is accepted once, then marked
    // used so the same code fails a second time.
    for (auto& [id, sent] : s.codes) {
        if (!sent.used && sent.customerId == customerId && sent.user == user && sent.channel == channel &&
            sent.code == code) {
            sent.used = true;
            return true;
        }
    }
    return false;
}

Json describePasswordState()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    Json captchas = Json::array();
    for (const auto& [token, captcha] : s.captchas)
        captchas.push_back({{"token", token}, {"customerId", captcha.customerId}, {"text", captcha.text},
                            {"passed", captcha.passed}});
    Json codes = Json::array();
    for (const std::string& id : s.codeOrder) {
        // at() finds every id here, as codeOrder and codes are filled and cleared together.
        const SentCode& sent = s.codes.at(id);
        codes.push_back({{"id", id}, {"customerId", sent.customerId}, {"user", sent.user}, {"channel", sent.channel},
                         {"code", sent.code}, {"used", sent.used}});
    }
    Json changed = Json::array();
    // Only the keys of changed passwords are reported, never their values.
    for (const auto& [key, password] : s.passwords)
        changed.push_back({{"customerId", key.first}, {"user", key.second}});
    return Json{{"captchas", captchas}, {"codes", codes}, {"changedPasswords", changed}};
}

void resetPasswordState()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.passwords.clear();
    s.captchas.clear();
    s.resetTokens.clear();
    s.codes.clear();
    s.codeOrder.clear();
}

} // namespace vt::orchsim
