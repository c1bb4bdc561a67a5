/*
 * Implements the libcurl side of one exchange. Free callbacks receive the Transfer through their
 * user pointer and record each sign of activity. They collect headers and body into the response,
 * or hand the body to the request's sink, and feed the upload from the request's upload source. A
 * callback that wants the transfer to end first sets Transfer::stop, then returns the value
 * libcurl treats as failure, so the caller can tell a cancel, a size bound, a sink's result or a
 * skipped body from a libcurl error.
 */
#include "platform/linux/curl_transfer.h"

#include <algorithm>
#include <cstring>

namespace vt::platform::curl {

bool HeaderList::append(const std::string& line)
{
    // curl_slist_append returns null when it cannot allocate and leaves the old list alone;
    // keeping list_ unchanged then means the destructor still frees every line appended so far.
    curl_slist* grown = curl_slist_append(list_, line.c_str());
    if (!grown)
        return false;
    list_ = grown;
    return true;
}

// libcurl drops a header written "Name:" with nothing after the colon; the
// form "Name;" sends it with an empty value, as the caller asked.
std::string wireHeader(const std::string& line)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return line;
    // Example: "Accept:  " has only blanks after the colon and becomes "Accept;"; "Accept: x" and
    // a line with no colon are returned unchanged.
    if (line.find_first_not_of(" \t", colon + 1) != std::string::npos)
        return line;
    return line.substr(0, colon) + ";";
}

uint32_t Transfer::status() const
{
    long code = 0;
    // The getinfo result is not checked; code stays 0 when no reply has been read yet.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    return static_cast<uint32_t>(code);
}

bool Transfer::redirecting(std::string* target) const
{
    const uint32_t code = status();
    // Only these five codes count, so a 300 or 304 carrying a Location is handled as an ordinary
    // reply.
    if (code != 301 && code != 302 && code != 303 && code != 307 && code != 308)
        return false;
    char* location = nullptr;
    // CURLINFO_REDIRECT_URL is the absolute address libcurl would go to; without one the reply is
    // not treated as a redirect.
    if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
        return false;
    if (target)
        *target = location;
    return true;
}

bool Transfer::beginSink()
{
    // Set before the sink is asked, so onBody calls begin at most once even when the answer ends
    // the exchange.
    sinkBegun = true;
    // Stays -1 when the reply gives no length.
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    const uint32_t decision = request.sink->begin(status(), length);
    // The sink answers 0 to take the body, kHttpSkipBody to end without it, and any other value
    // becomes the exchange's result.
    if (decision == 0)
        return true;
    if (decision == kHttpSkipBody) {
        stop = Stop::SkipBody;
    } else {
        stop = Stop::SinkResult;
        sinkResult = decision;
    }
    return false;
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    t.touch();
    t.headerBytes += length;
    // The count runs over every header block, including interim and redirect replies, so a long
    // redirect chain reaches the bound as well.
    if (t.headerBytes > kMaxHeaderBytes) {
        t.stop = Stop::TooLarge;
        return 0;
    }
    if (t.request.wantRawHeaders) {
        // Every reply (interim, redirect, final) starts with its status line;
        // only the last block is kept.
        if (length >= 5 && std::memcmp(data, "HTTP/", 5) == 0)
            t.response.rawHeaders.clear();
        t.response.rawHeaders.append(data, length);
    }
    return length;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    t.touch();
    // Checked first, so a cancel also stops a redirect's body.
    if (t.cancelRequested()) {
        t.stop = Stop::Cancelled;
        return 0;
    }
    // The engine follows the redirect itself; its body goes nowhere.
    if (t.redirecting())
        return length;
    if (t.request.sink) {
        // The sink is begun on the first body chunk of the final reply, once its status and length
        // are known.
        if (!t.sinkBegun && !t.beginSink())
            return 0;
        if (const uint32_t result = t.request.sink->write(data, length)) {
            t.stop = Stop::SinkResult;
            t.sinkResult = result;
            return 0;
        }
        return length;
    }
    std::string& body = t.response.body;
    // Room left is the bound minus what is held, clamped at zero by min: with maxBodyBytes 100 and
    // 90 bytes held, an 11-byte chunk exceeds the 10 left and stops with TooLarge.
    if (length > t.request.maxBodyBytes - std::min(body.size(), t.request.maxBodyBytes)) {
        t.stop = Stop::TooLarge;
        return 0;
    }
    body.append(data, length);
    return length;
}

size_t onUpload(char* buffer, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    t.touch();
    if (t.cancelRequested()) {
        t.stop = Stop::Cancelled;
        // CURL_READFUNC_ABORT makes libcurl end the transfer with an aborted-by-callback error.
        return CURL_READFUNC_ABORT;
    }
    // With no upload source, 0 tells libcurl the request body is at its end.
    if (!t.request.upload)
        return 0;
    uint32_t error = 0;
    const size_t got = t.request.upload->read(buffer, size * count, error);
    // A read failure is kept in sinkResult, the same way a sink's failure is.
    if (error != 0) {
        t.stop = Stop::SinkResult;
        t.sinkResult = error;
        return CURL_READFUNC_ABORT;
    }
    return got;
}

int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto& t = *static_cast<Transfer*>(user);
    // Only a change in the byte counts counts as activity; libcurl calls this periodically even
    // while idle, so touching on every call would hide a silent peer.
    if (downloaded != t.lastDown || uploaded != t.lastUp) {
        t.lastDown = downloaded;
        t.lastUp = uploaded;
        t.touch();
    }
    if (t.cancelRequested()) {
        t.stop = Stop::Cancelled;
        // A nonzero return makes libcurl abort the transfer.
        return 1;
    }
    return 0;
}

int onConnected(void* user, char*, char*, int, int)
{
    auto& t = *static_cast<Transfer*>(user);
    // Runs once the connection is made and before the request is sent; from here the receive
    // time-out applies.
    t.underWay = true;
    t.touch();
    return CURL_PREREQFUNC_OK;
}

}  // namespace vt::platform::curl
