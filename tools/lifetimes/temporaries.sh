#!/bin/sh
# Lists the places where a reference or view into a temporary outlives it:
# a range-for over something read from a temporary (the temporary dies
# before the loop body runs), and a local reference or string view bound to
# one. The value model refuses the common forms at compile time (items() of
# a temporary, the list readers of a temporary node); this finds the rest.
# Usage: tools/lifetimes/temporaries.sh BUILD_DIR [JOBS]
# (BUILD_DIR holds compile_commands.json; needs clang-query, from clang-tools.)
set -eu
build=${1:?usage: temporaries.sh BUILD_DIR [JOBS]}
jobs=${2:-2}
root=$(cd "$(dirname "$0")/../.." && pwd)
query=$(mktemp)
trap 'rm -f "$query"' EXIT
views='hasCanonicalType(hasDeclaration(namedDecl(hasAnyName("basic_string_view","span"))))'
into='anyOf(callee(functionDecl(returns(referenceType()))), callee(functionDecl(returns('"$views"'))), callee(cxxMethodDecl(hasAnyName("text_view","bytes_view","utf8","data"))))'
cat > "$query" <<QUERY
set output diag
match cxxForRangeStmt(hasRangeInit(ignoringImplicit(callExpr($into, hasDescendant(cxxBindTemporaryExpr()))))).bind("loop")
match varDecl(hasType(referenceType()), unless(parmVarDecl()), hasInitializer(ignoringImplicit(callExpr($into, hasDescendant(cxxBindTemporaryExpr()))))).bind("reference")
match varDecl(hasType($views), unless(parmVarDecl()), hasInitializer(ignoringImplicit(expr(hasDescendant(cxxBindTemporaryExpr()))))).bind("view")
QUERY
python3 -c 'import json, sys
for e in json.load(open(sys.argv[1] + "/compile_commands.json")):
    if e["file"].startswith(sys.argv[2] + "/") and "/build" not in e["file"][len(sys.argv[2]):]:
        print(e["file"])' "$build" "$root" |
  xargs -P "$jobs" -n 8 clang-query -p "$build" -f "$query" 2>/dev/null |
  grep '" binds here' | grep -v '"root" binds here' | sort -u
