#!/usr/bin/env python3
"""The library layers: reads every library's sources and dependencies from the CMake lists under src/
and platform/, and every quoted #include of their files, then checks that

  - the libraries' dependencies form no cycle, and
  - a file includes headers only of its own library or of libraries its library depends on
    (directly or through others), so no lower library reaches a higher one.

  layers.py ROOT            check; prints each fault and exits 1 if there is one (the test programs
                            too: one links the program's library, kq_app, only when a source of
                            it includes an app/ header or a header of a test library that links it)
  layers.py ROOT --graph    prints the library graph and the include edges between libraries
                            (--files: and each include that crosses libraries)
  layers.py ROOT --needs    prints, for each library, the libraries its files include
  layers.py ROOT --symbols BUILD [NM]
                            checks the libraries' archives as last built in BUILD: every symbol one
                            takes from another project library is defined in a library it depends on
                            (a header of a lower library may declare what only a higher one defines;
                            the includes cannot show that)

Where a lower library needs a higher one, the higher one installs hooks at start-up
(docs/architecture.md, "Areas and their dependencies").
"""
import collections
import os
import re
import subprocess
import sys

SCAN_DIRS = ("src", "platform")
CALL = re.compile(r"\b(kq_add_library|target_link_libraries)\s*\(", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
KEYWORDS = {"SOURCES", "DEPS", "PUBLIC", "PRIVATE", "INTERFACE"}


def strip_comments(text):
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def calls(text):
    """(command, [arguments]) of each kq_add_library and target_link_libraries call."""
    text = strip_comments(text)
    for m in CALL.finditer(text):
        depth, i = 1, m.end()
        while depth and i < len(text):
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        yield m.group(1), text[m.end():i - 1].split()


def read_libraries(root):
    """{library: (folder, [sources], [dependencies])} for every kq_add_library under SCAN_DIRS."""
    libs, links = {}, collections.defaultdict(list)
    for top in SCAN_DIRS:
        for folder, _, files in os.walk(os.path.join(root, top)):
            if "CMakeLists.txt" not in files:
                continue
            with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
                text = f.read()
            for command, args in calls(text):
                if not args:
                    continue
                if command == "kq_add_library":
                    name, section, sources, deps = args[0], None, [], []
                    for a in args[1:]:
                        if a in ("SOURCES", "DEPS"):
                            section = a
                        elif section == "SOURCES" and not a.startswith("$"):
                            sources.append(os.path.normpath(os.path.join(folder, a)))
                        elif section == "DEPS":
                            deps.append(a)
                    libs[name] = (folder, sources, deps)
                else:
                    links[args[0]] += [a for a in args[1:] if a not in KEYWORDS]
    graph = {}
    for name, (folder, sources, deps) in libs.items():
        graph[name] = sorted({d for d in deps + links.get(name, []) if d in libs and d != name})
    return libs, graph


def owners(root, libs):
    """{file: library}: each listed source, and each header beside a library's sources (a header
    with a source of the same name goes with that source's library, any other with the library
    whose sources in its folder share the longest start of its name, js_runtime.h with js_vm.cpp,
    and among equals with the library listing most sources there)."""
    owner, per_folder = {}, collections.defaultdict(collections.Counter)
    for name, (_, sources, _) in libs.items():
        for s in sources:
            owner[s] = name
            per_folder[os.path.dirname(s)][name] += 1
    for folder, counts in per_folder.items():
        listed = [p for p in owner if os.path.dirname(p) == folder]
        for f in os.listdir(folder):
            path = os.path.join(folder, f)
            if path in owner or not f.endswith((".h", ".hpp", ".inc", ".cpp")):
                continue
            twin = os.path.splitext(path)[0] + ".cpp"
            if twin in owner:
                owner[path] = owner[twin]
                continue
            def score(lib):
                shared = max(len(os.path.commonprefix([f, os.path.basename(p)])) for p in listed if owner[p] == lib)
                return (shared, counts[lib])
            owner[path] = max(counts, key=score)
    # Headers in subfolders with no source of their own belong to the nearest folder above.
    for top in SCAN_DIRS:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for f in files:
                path = os.path.join(folder, f)
                if path in owner or not f.endswith((".h", ".hpp", ".inc")):
                    continue
                up = folder
                while up.startswith(root) and up not in per_folder:
                    up = os.path.dirname(up)
                if up in per_folder:
                    owner[path] = per_folder[up].most_common(1)[0][0]
    return owner


def include_edges(root, owner):
    """[(including file, included file)] between owned files."""
    edges = []
    for path in owner:
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        for inc in INCLUDE.findall(text):
            for base in (os.path.dirname(path), os.path.join(root, "src"), root):
                target = os.path.normpath(os.path.join(base, inc))
                if target in owner:
                    edges.append((path, target))
                    break
    return edges


TESTS_CALL = re.compile(r"\b(kq_add_tests|kq_add_library|target_link_libraries)\s*\(", re.S)


def test_programs(root):
    """({program: ([sources], [links])}, {test library: ([sources], [links])}) under tests/."""
    programs, test_libs, links = {}, {}, collections.defaultdict(list)
    for folder, _, files in os.walk(os.path.join(root, "tests")):
        if "CMakeLists.txt" not in files:
            continue
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
            text = strip_comments(f.read())
        for m in TESTS_CALL.finditer(text):
            depth, i = 1, m.end()
            while depth and i < len(text):
                depth += {"(": 1, ")": -1}.get(text[i], 0)
                i += 1
            args = text[m.end():i - 1].split()
            if not args:
                continue
            if m.group(1) == "target_link_libraries":
                links[args[0]] += [a for a in args[1:] if a not in KEYWORDS]
                continue
            name = args[1] if m.group(1) == "kq_add_tests" else args[0]
            section, sources, deps = None, [], []
            for a in args[2 if m.group(1) == "kq_add_tests" else 1:]:
                if a in ("SOURCES", "DEPS", "FILTER"):
                    section = a
                elif section == "SOURCES":
                    for var in ("${CMAKE_SOURCE_DIR}", "${PROJECT_SOURCE_DIR}"):
                        a = a.replace(var, root)
                    a = a.replace("${CMAKE_CURRENT_SOURCE_DIR}", folder)
                    # A list from a variable (a glob) is left to the program's own area: None.
                    if sources is not None:
                        sources = None if "$" in a else sources + [os.path.normpath(os.path.join(folder, a))]
                elif section == "DEPS":
                    deps.append(a)
            (programs if m.group(1) == "kq_add_tests" else test_libs)[name] = (sources, deps)
    for table in (programs, test_libs):
        for name, (sources, deps) in table.items():
            deps += links.get(name, [])
    return programs, test_libs


def test_link_faults(root):
    """Test programs that link kq_app (directly or through a test library) with no source that needs it."""
    programs, test_libs = test_programs(root)
    app_libs = {"kq_app"}
    changed = True
    while changed:
        changed = False
        for name, (_, deps) in test_libs.items():
            if name not in app_libs and app_libs & set(deps):
                app_libs.add(name)
                changed = True
    # The headers of the test libraries that start the program (built_game.h beside built_game.cpp).
    app_headers = {os.path.splitext(s)[0] + ".h" for name in app_libs - {"kq_app"}
                   for s in test_libs[name][0]}
    app_dir = os.path.join(root, "src", "app") + os.sep
    tests_dir = os.path.join(root, "tests") + os.sep

    def needs_app(path, seen):
        if path in seen:
            return False
        seen.add(path)
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            return False
        for inc in INCLUDE.findall(text):
            for base in (os.path.dirname(path), os.path.join(root, "src"), root):
                target = os.path.normpath(os.path.join(base, inc))
                if not os.path.exists(target):
                    continue
                if target.startswith(app_dir) or target in app_headers:
                    return True
                if target.startswith(tests_dir) and needs_app(target, seen):
                    return True
                break
        return False

    faults = []
    for name, (sources, deps) in sorted(programs.items()):
        linked = app_libs & set(deps)
        if linked and sources is not None:
            seen = set()
            if not any(needs_app(s, seen) for s in sources):
                faults.append(f"test program {name} links the program's library kq_app (through "
                              f"{' '.join(sorted(linked))}) but none of its sources includes an app/ header "
                              "or starts a game")
    return faults


def cycles(graph):
    """The strongly connected components of more than one library (Tarjan)."""
    index, low, stack, on, out, counter = {}, {}, [], set(), [], [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in graph.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                out.append(sorted(comp))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return out


def reachable(graph):
    closure = {}
    for start in graph:
        seen, todo = set(), [start]
        while todo:
            for w in graph.get(todo.pop(), ()):
                if w not in seen:
                    seen.add(w)
                    todo.append(w)
        closure[start] = seen
    return closure


def symbol_faults(root, build, libs, graph, nm):
    """Symbols an archive takes from a project library that is not below its own."""
    closure = reachable(graph)
    defined, used = collections.defaultdict(set), {}
    for name, (folder, _, _) in libs.items():
        path = os.path.join(build, os.path.relpath(folder, root), f"lib{name}.a")
        if not os.path.exists(path):
            continue
        out = subprocess.run([nm, "-g", path], capture_output=True, text=True, check=True).stdout
        used[name] = set()
        for line in out.splitlines():
            parts = line.split()
            if len(parts) == 2 and parts[0] == "U":
                used[name].add(parts[1])
            elif len(parts) == 3 and parts[1] not in "UVWvw":
                defined[parts[2]].add(name)
    faults = []
    for name in sorted(used):
        for sym in sorted(used[name]):
            owners = defined.get(sym, set())
            if owners and name not in owners and not owners & closure[name]:
                faults.append((name, sym, sorted(owners)))
    return faults


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else ".")
    libs, graph = read_libraries(root)
    owner = owners(root, libs)
    edges = include_edges(root, owner)
    rel = lambda p: os.path.relpath(p, root)

    if "--needs" in argv:
        # What each library's files include of other libraries: the least its dependencies can be.
        needs = collections.defaultdict(set)
        for a, b in edges:
            if owner[a] != owner[b]:
                needs[owner[a]].add(owner[b])
        for name in sorted(graph):
            print(f"{name}: {' '.join(sorted(needs[name]))}")
        return 0

    if "--symbols" in argv:
        i = argv.index("--symbols")
        build = os.path.abspath(argv[i + 1])
        nm = argv[i + 2] if len(argv) > i + 2 else "nm"
        faults = symbol_faults(root, build, libs, graph, nm)
        names = subprocess.run(["c++filt"], input="\n".join(s for _, s, _ in faults), capture_output=True,
                               text=True).stdout.splitlines() if faults else []
        for (name, _, where), readable in zip(faults, names or [s for _, s, _ in faults]):
            print(f"{name} uses {readable} from {' '.join(where)}, a library {name} does not depend on")
        if faults:
            print(f"{len(faults)} symbols taken from above")
            return 1
        print("every symbol a library takes from another comes from one below it")
        return 0

    if "--graph" in argv:
        print("# libraries and their dependencies")
        for name in sorted(graph):
            print(f"{name} -> {' '.join(graph[name])}")
        print("\n# include edges between libraries (files)")
        counts = collections.Counter((owner[a], owner[b]) for a, b in edges if owner[a] != owner[b])
        for (a, b), n in sorted(counts.items()):
            print(f"{a} -> {b} ({n})")
        if "--files" in argv:
            print("\n# include edges by file")
            for a, b in sorted(edges):
                if owner[a] != owner[b]:
                    print(f"{rel(a)} [{owner[a]}] -> {rel(b)} [{owner[b]}]")
        return 0

    faults = ["the dependencies of these libraries form a cycle: " + " ".join(comp) for comp in cycles(graph)]
    closure = reachable(graph)
    for a, b in sorted(edges):
        la, lb = owner[a], owner[b]
        if la != lb and lb not in closure.get(la, ()):
            faults.append(f"{rel(a)} ({la}) includes {rel(b)} ({lb}), a library {la} does not depend on")
    faults += test_link_faults(root)
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} layering faults")
        return 1
    print(f"{len(graph)} libraries, no cycle, every include goes to the same library or one below; "
          "no test program links the program without needing it")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
