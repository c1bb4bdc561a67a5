#!/bin/sh
# The web browser of a test whose program under test is a separate process:
# set as $BROWSER for it. Given the authorization address, it does what a
# person's browser does on orchsim's identity provider: one GET (with the
# test CA of $VELTRANE_CA_FILE where set), and the address it is redirected
# to ("com.pexlin://redirect?code=...&state=...", another program's scheme)
# handed to the desktop with xdg-open. Nothing is printed on success (the
# redirect carries the one-time code); failures go to standard error.
# Exits with xdg-open's status.
set -u
if [ $# -ne 1 ]; then
  echo "scripted_browser: usage: scripted_browser.sh ADDRESS" >&2
  exit 2
fi
set -- --silent --show-error --max-time 30 --output /dev/null --dump-header - --url "$1"
if [ -n "${VELTRANE_CA_FILE:-}" ]; then
  set -- "$@" --cacert "$VELTRANE_CA_FILE"
fi
headers=$(curl "$@") || { echo "scripted_browser: the sign-in page did not answer" >&2; exit 1; }
location=$(printf '%s\n' "$headers" | tr -d '\r' | sed -n 's/^[Ll]ocation: *//p' | head -n 1)
if [ -z "$location" ]; then
  echo "scripted_browser: the sign-in page sent no redirect" >&2
  exit 1
fi
# The redirect is the desktop's to deliver: no fallback to this browser.
unset BROWSER
exec xdg-open "$location"
