#!/usr/bin/env bash
# Loads one match server on this machine (scripts/serve.sh on 127.0.0.1) with rooms churning and
# relayed matches at once, and prints how far it goes. Options go to tests/internet/load.py:
# --rooms N, --lobby N, --at-once N, --pairs N, --seconds S, --both-relayed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# Debian's python: the MQTT and TURN client libraries are its packages.
exec /usr/bin/python3 tests/internet/load.py "$@"
