#!/usr/bin/env bash
# The library's main job on the bundled samples.
set -euo pipefail
echo "demo: nothing to convert yet"
