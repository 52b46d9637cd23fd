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

No installed function pointer joins two SQL stages unless SEAMS names it:
a header under sql/ that declares a setter (set_..., install_... or
f_xx_install_... taking an argument) declares a seam through which a later
stage fills in a call, and only the seams SEAMS lists, each with the
run-time call it serves, may exist. A stage that needs one below it calls
it directly.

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
# The seams of the SQL stages that a later stage still fills at start-up
# (sql/library/wiring.cpp), and why each cannot be a direct call.
SEAMS = {
    "set_family_routines": "the json and time families register their input, output and order with the type stage",
    "set_catalog_services": "catalogue views print role names (roles), type names and expressions (binder) and "
                            "defaults (planner) while a statement runs; each server state holds its own",
    "set_eval_hooks": "an expression runs a subquery (executor) or reads and changes a setting (ddl) while a row is "
                      "evaluated, and row writes and utility statements (dml) fire trigger functions "
                      "(procedural); each server state holds its own",
}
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


def check(root):
    problems = layer_order(root)
    problems += include_cycles(root)
    problems += installed_seams(root)
    return problems


def installed_seams(root):
    problems = []
    for path, relative in source_files(root, ["sql"]):
        if path.suffix != ".h":
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = SEAM_SETTER.match(line)
            if m and m.group(1) not in SEAMS:
                problems.append(f"{relative}:{number}: {m.group(1)}: an installed pointer joins two SQL stages; "
                                "call the stage below directly, or name the seam and its run-time call in SEAMS")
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
