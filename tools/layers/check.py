#!/usr/bin/env python3
"""Refuses includes against the layer order, include cycles and bare slot reads.

Usage: check.py [repository root]   (exit status 1 when anything is refused)

Every quoted include of a source file in an area folder is checked:
  - a file includes its own folder and the layers below its own, bottom up:
    value, digest, notation, document, merge, presentation, the SQL stages in
    query order, then platform, interface, storage, editors, viewer, workspace;
  - inside an area, another folder is reached only through its main header
    (the header named after the folder, e.g. document/rich/rich.h, or the one
    MAIN_HEADERS names; every header of a PUBLIC_FOLDERS folder); a folder's
    own sub-folders belong to it, except at an area's root, whose sub-folders
    are the area's parts; in the document library the record headers are
    below the kernel and the kernel below the other folders, and each SQL
    stage is below the stages after it; in the workspace, hosting and the
    account dialogs are below the state, the state below the screen and the
    screen below the application; an area's limits header
    (<area>/limits.h, LIMIT_HEADERS) includes no file of the repository and
    is below every folder of its area;
  - a header under <folder>/internal/ is for <folder> alone; generated code
    under <folder>/generated/ counts as <folder>'s own, and a record header
    (below) is read like a main header;
  - outside editors/, a studio's folder is reached only through its main
    header, as the folders inside an area are;
  - folders that APART names stay apart although the order would let one
    include the other;
  - GMP is called from value/ only.
tests/, bench/, fuzz/ and tools/ may include anything.

No two files include each other, directly or through others.

No installed function pointer joins two SQL stages: a header under sql/
that declares a setter (set_..., install_... or f_xx_install_... taking an
argument) is refused, and so is one that declares a struct named ...Services
or ...Hooks holding function pointers, a table of calls a caller fills and
hands down. A stage calls the stages below it directly. Where SQL
itself recurses into a later stage (a subquery the executor runs, a trigger
whose function runs statements, an array of jsonb read through the json
family), the lower stage's main header declares a plain function, one of its
re-entries, and the later stage defines it. REENTRIES lists each with the
stage that declares it, the stage that defines it and the call it serves;
each must be declared in the first stage's main header, defined in the
second stage and nowhere else, and the first stage must be below the second.

Record slots read or written by number are refused by tools/shapes/positions.py.
"""

import pathlib
import re
import sys

SQL_STAGES = ["base", "storage", "types", "parser", "time", "regex", "json", "catalog", "roles", "binder",
              "planner", "expressions", "executor", "ddl", "dml", "procedural", "server", "library"]
AREAS = ["value", "digest", "notation", "document", "merge", "presentation", "sql", "platform", "interface",
         "storage", "editors", "viewer", "workspace"]
# The order of the folders inside an area, lowest first; folders not named
# share the rank after the named ones, and the area's root comes last.
FOLDER_ORDER = {
    "document": ["records", "kernel"],
    "sql": SQL_STAGES,
    # The state knows the screen that shows it only as its view: the screen
    # and the application that opens both sit above it.
    "workspace": ["hosting", "account", "state", "screen", "app"],
}
# Folders whose every header is a main header: the record headers, one per
# record family, are each read on their own by every folder and the Qt side.
PUBLIC_FOLDERS = {"document/records"}
# Main headers whose name is not the folder's own.
MAIN_HEADERS = {
    "notation": "notation/text.h",
    "document": "document/velmar.h",
    "editors/merge": "editors/merge/review.h",
}
# The limits headers at an area's root: named bounds only, below every folder
# of the area, so that each of them may include its area's bounds.
LIMIT_HEADERS = {"document/limits.h", "notation/limits.h", "platform/limits.h", "workspace/limits.h"}
# Folders that include nothing of another folder above them, and why: the
# storage services take JSON and their failures from platform/, so that they
# do not depend on the interface runtime.
APART = {
    ("storage", "interface"): "storage/ takes JSON and its failures from platform/, not from interface/",
}
# The re-entries of the SQL stages: function -> (the stage whose main header
# declares it, the later stage that defines it, the call it serves).
REENTRIES = {
    # The type dispatchers hand dates, times, intervals and the json family
    # to the stages that build them.
    "f_ti_type_out": ("types", "time", "a date, time, timestamp or interval printed, also inside an array or record"),
    "f_ti_type_in": ("types", "time", "a date, time, timestamp or interval read, also inside an array or range"),
    "f_ti_type_send": ("types", "time", "the binary form of a date, time, timestamp or interval"),
    "f_ti_zone_cast": ("types", "time", "a cast to or from timestamptz at a zone with rules"),
    "f_js_type_in": ("types", "json", "json, jsonb or jsonpath read, also as an array's elements"),
    "f_js_type_out": ("types", "json", "jsonb or jsonpath printed, also as an array's elements"),
    "f_js_type_send": ("types", "json", "the binary form of jsonb or jsonpath"),
    "f_js_type_compare": ("types", "json", "the order of jsonb and jsonpath values, in keys and sorts"),
    "f_js_cast": ("types", "json", "the casts between json, jsonb and the scalar types"),
    # Catalogue rows show what only later stages know.
    "f_ro_owner": ("catalog", "roles", "an object's owner in a catalogue row"),
    "f_ro_acl_value": ("catalog", "roles", "an object's ACL in a catalogue row"),
    "f_ro_col_acl_value": ("catalog", "roles", "a column's ACL in pg_attribute"),
    "f_ro_find": ("catalog", "roles", "regrole input"),
    "f_ro_by_oid": ("catalog", "roles", "regrole output"),
    "f_ro_catalog_rows": ("catalog", "roles", "the rows of pg_roles, pg_authid and the other relations about roles"),
    "f_ex_type_oid_of": ("catalog", "binder", "regtype input of a type named as SQL writes it"),
    "f_ex_expression_display": ("catalog", "binder", "an expression printed in a catalogue row or definition"),
    "f_ex_view_text": ("catalog", "binder", "pg_get_viewdef and the views' definitions"),
    "f_ex_figure_name": ("catalog", "binder", "the name of an index's expression key"),
    "f_dm_default_display": ("catalog", "planner", "a column's default printed"),
    "f_dm_view_writes": ("catalog", "planner", "what information_schema tells of writes through a view"),
    "f_dm_domain_check_display": ("catalog", "ddl", "a domain's check printed"),
    "f_dm_session_catalog_rows": ("catalog", "ddl", "the rows of pg_settings, pg_cursors, pg_available_extensions"),
    # An expression runs a query or a routine body.
    "f_ex_run_query": ("expressions", "executor", "a subquery expression runs its query"),
    "f_dm_plan": ("expressions", "dml", "a SQL function body plans its statements"),
    "f_dm_execute": ("expressions", "dml", "a SQL function body runs its statements"),
    "f_pl_call": ("expressions", "procedural", "a call of a plpgsql function or procedure"),
    "f_pl_call_one": ("expressions", "procedural", "a call of a plpgsql function read as one value"),
    # Utility statements and row writes run procedural code.
    "f_pl_check": ("ddl", "procedural", "CREATE FUNCTION checks a plpgsql body"),
    "f_pl_do": ("ddl", "procedural", "DO runs its block"),
    # Session statements read and close the protocol's prepared statements.
    "f_sv_prepared_rows": ("ddl", "server", "the rows of pg_prepared_statements"),
    "f_sv_deallocate": ("ddl", "server", "DEALLOCATE closes a prepared statement"),
    "f_pl_fire_frames": ("dml", "procedural", "a row write fires a trigger function"),
    "f_pl_fire_event": ("dml", "procedural", "a utility statement fires an event trigger function"),
    # An image or a journal holds what only later stages read.
    "f_ps_expr_text": ("storage", "parser", "a restored function argument's default text parsed"),
    "f_ty_array_of": ("storage", "types", "the array type of a restored relation's row type"),
    "f_dm_rebuild_indexes": ("storage", "ddl", "a restored or replayed table's indexes, expression keys included"),
    # Role statements read the settings, bind policies and drop objects.
    "f_dm_guc_def": ("roles", "expressions", "ALTER ROLE ... SET refuses a setting the table does not know"),
    "f_dm_guc_get": ("roles", "expressions", "CREATE and ALTER ROLE read password_encryption and scram_iterations"),
    "f_dm_guc_set": ("roles", "expressions", "a login applies its stored defaults"),
    "f_ro_policy_expr": ("roles", "binder", "CREATE and ALTER POLICY bind their expressions"),
    "f_dm_drop": ("roles", "ddl", "DROP OWNED drops what the roles own"),
}
SERVICE_TABLE = re.compile(r"\bstruct\s+(\w*(?:Services|Hooks))\s*\{")
FUNCTION_POINTER = re.compile(r"\(\s*\*\s*\w*\s*\)\s*\(|\bstd::function\s*<")
SEAM_SETTER = re.compile(r"^\s*void\s+((?:f_[a-z]+_)?(?:set|install)_\w+)\s*\((?!\s*\))")
# The folders whose sources are read: the area folders and the code beside them.
CHECKED_ROOTS = AREAS + ["tests", "bench", "fuzz", "tools"]
SOURCE_SUFFIXES = {".h", ".cpp", ".inc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
GMP_CALL = re.compile(r"\bmpz_[a-z0-9_]+\s*\(|\bmpz_t\b|\bmpz_(?:ptr|srcptr)\b")


def area_of(folder):
    return folder.split("/")[0]


def folder_rank(folder):
    parts = folder.split("/")
    order = FOLDER_ORDER.get(parts[0], [])
    if len(parts) == 1:
        return len(order) + 1
    return order.index(parts[1]) if parts[1] in order else len(order)


def main_header(folder):
    return MAIN_HEADERS.get(folder, f"{folder}/{folder.split('/')[-1]}.h")


def owner_of(path):
    """The folder a file belongs to: internal/ and generated/ files belong to the folder above."""
    folder = str(pathlib.PurePosixPath(path).parent)
    parts = folder.split("/")
    if parts[-1] == "generated":
        parts = parts[:-1]
        folder = "/".join(parts)
    if "internal" in parts:
        return "/".join(parts[: parts.index("internal")]), True
    return folder, False


def refusal(source_folder, target):
    """Why `target` (a path from the root) may not be included from a file in source_folder, or None."""
    source_area = area_of(source_folder)
    target_folder, internal = owner_of(target)
    target_area = area_of(target_folder)
    if target_area not in AREAS:
        return f"{target} is not in an area folder"
    if internal and source_folder != target_folder:
        return f"{target} is internal to {target_folder}/"
    if AREAS.index(target_area) > AREAS.index(source_area):
        return f"{source_area}/ is below {target_area}/"
    if target_area == "editors" != source_area and target != main_header(target_folder):
        return f"outside editors/, {target_folder}/ is reached only through {main_header(target_folder)}"
    for (apart, above), why in APART.items():
        if within(source_folder, apart) and within(target_folder, above):
            return why
    if target_area != source_area or target_folder == source_folder or target in LIMIT_HEADERS:
        return None
    at_root = "/" not in source_folder
    if not at_root and target_folder.startswith(source_folder + "/"):
        return None  # the folder's own sub-folder
    if folder_rank(target_folder) > folder_rank(source_folder):
        return f"{source_folder}/ is below {target_folder}/"
    if target_folder in PUBLIC_FOLDERS or is_record_header(target):
        return None
    top = "/".join(target_folder.split("/")[:2])
    if target != main_header(target_folder) and target != main_header(top):
        return f"outside {target_folder}/ only its main header {main_header(target_folder)} is included"
    return None


def within(folder, top):
    return folder == top or folder.startswith(top + "/")


def is_record_header(relative):
    parts = relative.split("/")
    return relative.endswith(".h") and ("generated" in parts or "records" in parts)


def source_files(root, tops):
    for top in tops:
        base = root / top
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix in SOURCE_SUFFIXES and path.is_file():
                yield path, path.relative_to(root).as_posix()


def include_graph(root):
    """Each source file's quoted includes that are files of the repository."""
    graph = {}
    for path, relative in source_files(root, CHECKED_ROOTS):
        targets = []
        for line in path.read_text(encoding="utf-8").splitlines():
            m = INCLUDE.match(line)
            if not m or m.group(1) != '"':
                continue
            target = m.group(2)
            beside = (path.parent / target).relative_to(root).as_posix() if "/" not in target else None
            if beside and (root / beside).is_file():
                targets.append(beside)
            elif (root / target).is_file():
                targets.append(target)
        graph[relative] = targets
    return graph


def include_cycles(root):
    """One line per include cycle, found by a depth-first walk on an explicit stack."""
    graph = include_graph(root)
    state = {}  # absent: not seen; 1: on the current path; 2: done
    problems = []
    for start in sorted(graph):
        if start in state:
            continue
        state[start] = 1
        path = [start]
        stack = [iter(graph.get(start, []))]
        while stack:
            following = next(stack[-1], None)
            if following is None:
                state[path.pop()] = 2
                stack.pop()
                continue
            seen = state.get(following)
            if seen == 1:
                cycle = path[path.index(following):] + [following]
                problems.append("include cycle: " + " -> ".join(cycle))
            elif seen is None:
                state[following] = 1
                path.append(following)
                stack.append(iter(graph.get(following, [])))
    return problems


def check(root, reentries=None):
    problems = layer_order(root)
    problems += include_cycles(root)
    problems += installed_seams(root)
    problems += reentry_problems(root, REENTRIES if reentries is None else reentries)
    return problems


def installed_seams(root):
    problems = []
    for path, relative in source_files(root, ["sql"]):
        if path.suffix != ".h":
            continue
        text = path.read_text(encoding="utf-8")
        for number, line in enumerate(text.splitlines(), 1):
            m = SEAM_SETTER.match(line)
            if m:
                problems.append(f"{relative}:{number}: {m.group(1)}: an installed pointer joins two SQL stages; "
                                "call the stage below directly, or declare a re-entry (REENTRIES)")
        code = "\n".join(code_lines(text))
        for m in SERVICE_TABLE.finditer(code):
            depth, i = 1, m.end()
            while i < len(code) and depth:
                depth += {"{": 1, "}": -1}.get(code[i], 0)
                i += 1
            if FUNCTION_POINTER.search(code, m.end(), i):
                number = code.count("\n", 0, m.start()) + 1
                problems.append(f"{relative}:{number}: {m.group(1)}: a table of function pointers joins two SQL "
                                "stages; call the stage below directly, or declare a re-entry (REENTRIES)")
    return problems


def code_lines(text):
    """The text with // comments blanked, line for line."""
    return [line.split("//", 1)[0] for line in text.splitlines()]


def defines(text, name):
    """The line numbers at which a file defines the function: a declaration at
    the margin whose parameter list is followed by a body, not by ';'."""
    found = []
    lines = code_lines(text)
    joined = "\n".join(lines)
    starts = [0]
    for line in lines:
        starts.append(starts[-1] + len(line) + 1)
    head = re.compile(r"^[A-Za-z_][^;(){}=]*?\b(?:\w+::)*" + re.escape(name) + r"\s*\(", re.M)
    for m in head.finditer(joined):
        depth, i = 1, m.end()
        while i < len(joined) and depth:
            depth += {"(": 1, ")": -1}.get(joined[i], 0)
            i += 1
        rest = re.match(r"[\s\w&]*(?:->[^{;]*)?([{;])", joined[i:])
        if rest and rest.group(1) == "{":
            found.append(next(n for n, s in enumerate(starts) if s > m.start()))
    return found


def reentry_problems(root, reentries):
    problems = []
    sources = [(relative, path.read_text(encoding="utf-8")) for path, relative in source_files(root, ["sql"])
               if path.suffix == ".cpp"]
    for name, (declarer, definer, _) in sorted(reentries.items()):
        if SQL_STAGES.index(declarer) >= SQL_STAGES.index(definer):
            problems.append(f"{name}: a re-entry of sql/{declarer}/ is defined by a later stage, not sql/{definer}/")
        header = root / main_header(f"sql/{declarer}")
        declared = header.is_file() and any(re.search(r"\b" + re.escape(name) + r"\s*\(", line)
                                            for line in code_lines(header.read_text(encoding="utf-8")))
        if not declared:
            problems.append(f"{main_header('sql/' + declarer)}: the re-entry {name} is not declared there")
        homes = 0
        for relative, text in sources:
            for number in defines(text, name):
                if owner_of(relative)[0].split("/")[:2] == ["sql", definer]:
                    homes += 1
                else:
                    problems.append(f"{relative}:{number}: {name} is a re-entry of sql/{declarer}/ that only "
                                    f"sql/{definer}/ defines")
        if homes == 0:
            problems.append(f"{name}: the re-entry of sql/{declarer}/ is not defined in sql/{definer}/")
    return problems


def layer_order(root):
    problems = []
    for area in AREAS:
        base = root / area
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            relative = path.relative_to(root).as_posix()
            folder, _ = owner_of(relative)
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                if area != "value" and GMP_CALL.search(line):
                    problems.append(f"{relative}:{number}: GMP is called from value/ only")
                m = INCLUDE.match(line)
                if not m:
                    continue
                kind, target = m.groups()
                if kind == "<":
                    if target == "gmp.h" and area != "value":
                        problems.append(f"{relative}:{number}: <gmp.h> is included from value/ only")
                    continue
                if relative in LIMIT_HEADERS:
                    problems.append(f'{relative}:{number}: #include "{target}": a limits header includes no file '
                                    "of the repository")
                    continue
                if "/" not in target:
                    continue  # beside the file, in its own folder
                why = refusal(folder, target)
                if why:
                    problems.append(f'{relative}:{number}: #include "{target}": {why}')
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} refused")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
