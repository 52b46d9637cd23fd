#!/usr/bin/env bash
# The ratio of Velmar's xlsx import to LibreOffice Calc converting the same
# 50,000-cell sheet (xlsx_libreoffice_bench.cpp), both measured in one run
# of the bench binary, and the import's peak memory.
#
#   bench/document/xlsx_libreoffice.sh [build folder, default build-rel]
set -euo pipefail
build=${1:-build-rel}
json=$(mktemp /tmp/velmar-xlsx-ratio-XXXXXX.json)
trap 'rm -f "$json"' EXIT
"$build/bench/document/bench_document" --benchmark_filter='FreeSheet' --benchmark_format=json >"$json"
/usr/bin/python3 - "$json" <<'PY'
import json, sys
runs = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
velmar, office = runs["BM_XlsxImportFreeSheet"], runs["BM_LibreOfficeConvertsFreeSheet"]
for b in (velmar, office):
    if b.get("error_occurred"):
        sys.exit(b["name"] + ": " + b.get("error_message", "failed"))
ratio = velmar["real_time"] / office["real_time"]
print("velmar import     %9.1f ms, peak %.1f MiB" % (velmar["real_time"], velmar["peak_MiB"]))
print("libreoffice       %9.1f ms" % office["real_time"])
print("ratio             %9.3f (at most 1 wanted)" % ratio)
sys.exit(0 if ratio <= 1 else 1)
PY
