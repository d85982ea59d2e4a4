#!/bin/sh
# Builds the web page and serves it on 127.0.0.1 for a browser on this machine:
#   tools/serve-web.sh [PORT]      (default 8000)
set -eu
cd "$(dirname "$0")/.."
cmake --workflow --preset web
echo "Open http://127.0.0.1:${1:-8000}/ (Ctrl-C stops the server)"
exec node web/serve.mjs build/web/page "${1:-8000}"
