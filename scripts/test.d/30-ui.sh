#!/usr/bin/env bash
# Builds the page and runs its unit tests (setup.sh has installed the npm packages).
set -euo pipefail
cd "$(dirname "$0")/../../ui"
npm run build
npm test
