/*
 * Records each address the client asks to open, under a mutex with a condition variable, so a test
 * can wait for the n-th one. A separate function fetches one address with libcurl, without
 * following redirects, to read its Location header.
 */
#include "tests/support/scripted_browser.h"

#include <curl/curl.h>
#include <strings.h>

#include "tests/support/wait.h"

namespace vt::test {

uint32_t ScriptedBrowser::open(const std::string& address)
{
    std::lock_guard<std::mutex> guard(mutex_);
    addresses_.push_back(address);
    changed_.notify_all();
    // Every call records the address and then answers with the current failWith, so a test still
    // sees an attempt that it made fail.
    return failWith;
}

std::optional<std::string> ScriptedBrowser::waitForAddress(size_t count)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, kWaitLimit, [&] { return addresses_.size() >= count; }))
        return std::nullopt;
    // count is 1-based: waitForAddress(1) returns addresses_[0].
    return addresses_[count - 1];
}

size_t ScriptedBrowser::opened()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return addresses_.size();
}

void ScriptedBrowser::forget()
{
    std::lock_guard<std::mutex> guard(mutex_);
    addresses_.clear();
    failWith = 0;
}

namespace {

// libcurl calls this once for each header line, line ending included; "location:  /next\r\n"
// stores "/next".
size_t keepLocation(char* data, size_t size, size_t count, void* user)
{
    std::string line(data, size * count);
    if (line.size() > 9 && strncasecmp(line.c_str(), "Location:", 9) == 0) {
        line = line.substr(9);
        line.erase(0, line.find_first_not_of(' '));
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        *static_cast<std::string*>(user) = line;
    }
    // Returning the full size tells libcurl the line was consumed; any other value aborts the
    // transfer.
    return size * count;
}

}  // namespace

std::string followToLocation(const std::string& address, long& status)
{
    std::string location;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, keepLocation);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &location);
    // The body is thrown away; without a write function libcurl would print it to stdout.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(kWaitLimit.count()));
    status = 0;
    // On a transport error or a timeout, status stays 0 and location holds whatever headers
    // arrived.
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return location;
}

}  // namespace vt::test
