/* Drives the seven exported functions from C, as a headless caller would.
 * Sign-in and connect run for real: against an unreachable directory and
 * without a signed-in user they must fail with a code and a text, never a
 * fake success. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>

#include "veltrane.h"

static int passed = 0;
static int failed = 0;

static void check(int condition, const char *what)
{
    if (condition) {
        ++passed;
    } else {
        ++failed;
        fprintf(stderr, "FAILED: %s\n", what);
    }
}

/* Compares a UTF-16 buffer with an ASCII text. */
static int equals(const char16_t *wide, const char *ascii)
{
    size_t i = 0;
    for (; ascii[i]; ++i)
        if (wide[i] != (char16_t)(unsigned char)ascii[i])
            return 0;
    return wide[i] == 0;
}

int main(void)
{
    char16_t error[256];
    int64_t sent = -1, received = -1;

    check(Connect(error, 256) != 0, "Connect before Init is refused");
    check(Init(NULL, NULL) == 1, "Init returns 1");
    check(Init(NULL, NULL) == 1, "a second Init returns 1 at once");
    check(GetConnectionStep() == 0, "the step starts disconnected");

    check(ValidateUser(u"c1", u"alice", u"secret1", NULL, 0) == 87, "ValidateUser without buffer gives 87");
    check(ValidateUser(NULL, u"alice", u"secret1", error, 256) == 87, "null customer ID gives 87");
    check(equals(error, "2015 Invalid customer ID"), "null customer ID text");
    check(ValidateUser(u"c1", u"0123456789012345678901234567890", u"secret1", error, 256) == 87, "31-character user");
    check(equals(error, "2016 Invalid username"), "31-character user text");
    check(ValidateUser(u"c1", u"alice", NULL, error, 256) == 87, "null password gives 87");
    check(equals(error, "2017 Invalid password"), "null password text");

    char16_t tiny[1] = {u'x'};
    check(ValidateUser(u"", u"alice", u"secret1", tiny, 1) == 87, "one-character buffer call");
    check(tiny[0] == 0, "a one-character buffer receives only the terminator");

    /* The auth directory hosts point at a closed loopback port (run_capi_test.cmake). */
    check(ValidateUser(u"c1", u"alice", u"secret1", error, 256) == 12029, "an unreachable directory gives 12029");
    check(equals(error, "Request time out.The network or the server might be unavailable"),
          "the unreachable directory's text");

    /* Without a sign-in the controller has no orchestrator to ask: Connect fails with a text. */
    check(Connect(error, 256) != 0, "connect without a sign-in fails");
    check(error[0] != 0, "the connect failure has a text");
    check(GetConnectionStep() == 0, "a failed connect leaves the step disconnected");

    check(Disconnect(error, 256) == 0, "Disconnect when never connected returns 0");
    check(equals(error, "Already disconnected"), "Disconnect text when idle");
    check(Disconnect(NULL, 0) == 87, "Disconnect without buffer gives 87");

    /* With a datapath service running (the demo) the dispatcher's counters
     * are delivered; without one (the tests) both stay 0. */
    const char *datapath = getenv("VT_DATAPATH_RUNNING");
    if (datapath && datapath[0] == '1') {
        check(CheckStatus(&sent, &received) == 1, "the datapath's counters are delivered");
        printf("CheckStatus: sent %lld, received %lld\n", (long long)sent, (long long)received);
    } else {
        check(CheckStatus(&sent, &received) == 0, "no datapath: no counters");
        check(sent == 0 && received == 0, "CheckStatus zeroes both counters");
    }

    Exit();
    check(Connect(error, 256) != 0 && Connect(error, 256) != 329, "Connect after Exit is refused");

    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
