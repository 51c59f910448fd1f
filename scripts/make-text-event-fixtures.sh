#!/usr/bin/env bash
# Regenerates the committed text-track and timed-event presentations of
# tests/piffss/fixtures (tracks/ and events/) with the two Python scripts
# beside this one, whose headers say what each presentation holds and how
# its reference data reads. `make samples` runs it with the other
# generators.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
python3 "$here/make-track-fixtures.py"
python3 "$here/make-event-fixtures.py"
