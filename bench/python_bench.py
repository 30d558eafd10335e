#!/usr/bin/env python3
"""What a program that optimizes many small GIFs pays, three ways, in one run:
the Python package zopra in one process, gifsicle -O2 started once per file
(what wrappers do today), and zopra-cli started once per file with the bytes
on standard input. Prints the times and their ratios (goal: the package at
most 0.5 of either), how the package scales over threads, and whether the
package, zopra-cli and the window give the same bytes for every method.

    bench/python_bench.py [--build build/release] [--files 1000] [--no-window]

The files are the corpus's well-formed, distinct GIFs under 64 KB
(ZOPRA_SHARED_DIR, or ../shared beside the checkout), spread evenly over it.
"""

import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def corpus_files(shared, count=None):
    """The corpus's well-formed, distinct GIFs under 64 KB, sorted; with
    count, that many spread evenly over them."""
    index = os.path.join(shared, "corpus", "INDEX.tsv")
    rows = []
    with open(index, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            row = dict(zip(header, line.rstrip("\n").split("\t")))
            if row["decodes_ok"] == "yes" and not row["dup_of"] and int(row["bytes"]) < 65536:
                rows.append(os.path.join(shared, "corpus", row["path"]))
    rows.sort()
    if count is None or len(rows) <= count:
        return rows
    step = len(rows) / count
    return [rows[int(i * step)] for i in range(count)]


def timed(fn):
    start = time.perf_counter()
    value = fn()
    return time.perf_counter() - start, value


def run_python(zopra, files, method):
    out = []
    for path in files:
        with open(path, "rb") as f:
            data = f.read()
        try:
            out.append(zopra.optimize(data, method=method).data)
        except zopra.Error:
            out.append(None)
    return out


def run_python_threads(zopra, files, method, threads):
    def one(path):
        with open(path, "rb") as f:
            data = f.read()
        try:
            return zopra.optimize(data, method=method).data
        except zopra.Error:
            return None
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        return list(pool.map(one, files))


def run_per_file(command, files):
    out = []
    for path in files:
        with open(path, "rb") as f:
            run = subprocess.run(command, stdin=f, capture_output=True, check=False)
        out.append(run.stdout if run.returncode == 0 else None)
    return out


def run_window(bench, files, method_index, work):
    folder = os.path.join(work, f"window-{method_index}")
    os.makedirs(folder)
    names = []
    for i, path in enumerate(files):
        name = os.path.join(folder, f"{i:05d}.gif")
        shutil.copyfile(path, name)
        names.append(name)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    subprocess.run([bench, "--run", folder, str(method_index)], env=env, check=True, capture_output=True)
    out = []
    for name in names:
        with open(name, "rb") as f:
            out.append(f.read())
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--no-window", action="store_true", help="leave the window out of the byte comparison")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    import zopra  # noqa: E402 - from the build tree named above

    cli = os.path.join(build, "cli", "zopra-cli")
    window = os.path.join(build, "bench", "zopra_window_bench")
    gifsicle = shutil.which("gifsicle")
    shared = os.environ.get("ZOPRA_SHARED_DIR", os.path.join(ROOT, "..", "shared"))
    files = corpus_files(shared, args.files)
    originals = []
    for path in files:
        with open(path, "rb") as f:
            originals.append(f.read())
    print(f"{len(files)} corpus GIFs under 64 KB, {sum(map(len, originals)) / 1e6:.1f} MB; "
          f"zopra {zopra.version}, {os.cpu_count()} cores")

    # Warm the page cache and the library's first call.
    run_python(zopra, files[:20], "mbr")

    if gifsicle:
        t_gifsicle, gif_out = timed(lambda: run_per_file([gifsicle, "-O2"], files))
        print(f"gifsicle -O2, one process per file:          {t_gifsicle:7.2f} s, "
              f"{sum(len(b) for b in gif_out if b) / 1e6:.2f} MB out")
    else:
        t_gifsicle = None
        print("gifsicle not found: its ratios are left out")

    results = {}
    mismatches = 0
    with tempfile.TemporaryDirectory() as work:
        for index, method in enumerate(zopra.METHODS):
            t_py, py_out = timed(lambda: run_python(zopra, files, method))
            t_cli, cli_out = timed(lambda: run_per_file([cli, "optimize", "--method", method, "-"], files))
            threads = os.cpu_count() or 1
            t_thr, thr_out = timed(lambda: run_python_threads(zopra, files, method, threads))
            size = sum(len(b) if b else len(o) for b, o in zip(py_out, originals))
            line = (f"--method {method:4}: zopra module {t_py:7.2f} s ({size / 1e6:.2f} MB out), "
                    f"zopra-cli per file {t_cli:7.2f} s, module/zopra-cli {t_py / t_cli:.2f}")
            if t_gifsicle:
                line += f", module/gifsicle {t_py / t_gifsicle:.2f}"
            line += f"; {threads} threads {t_thr:6.2f} s ({t_py / t_thr:.2f}x)"
            print(line, flush=True)
            results[method] = (t_py, t_cli)

            # The same bytes everywhere: a failure is no output from the
            # module and the CLI, and the original left alone by the window.
            win_out = None
            if not args.no_window and os.path.exists(window):
                win_out = run_window(window, files, index, work)
            for i, path in enumerate(files):
                expected = py_out[i]
                kept = expected if expected is not None else originals[i]
                bad = []
                if cli_out[i] != expected:
                    bad.append("zopra-cli")
                if thr_out[i] != expected:
                    bad.append("threads")
                if win_out is not None and win_out[i] != kept:
                    bad.append("window")
                if bad:
                    mismatches += 1
                    print(f"  differs ({', '.join(bad)}): {os.path.relpath(path, shared)}")
        checked = "module, threads, zopra-cli" + ("" if args.no_window else ", window")
        print(f"byte-identical ({checked}), every method: "
              f"{'yes' if mismatches == 0 else f'NO, {mismatches} differences'}")

    worst_cli = max(t / c for t, c in results.values())
    summary = f"worst ratio module/zopra-cli {worst_cli:.2f} (goal <= 0.5)"
    if t_gifsicle:
        for method in ("mbr", "max"):
            summary += f"; module --method {method}/gifsicle -O2 {results[method][0] / t_gifsicle:.2f}"
        summary += " (goal <= 0.5)"
    print(summary)
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
