#!/bin/sh
# Runs a command inside a private session of its own (display, sound server,
# runtime folder; see session.sh) and returns its exit status:
#   tests/support/with_session.sh COMMAND [ARGS...]
. "$(cd "$(dirname "$0")" && pwd)/session.sh"
session_run "$@"
