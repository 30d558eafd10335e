#!/usr/bin/env python3
"""zopra.dask on a LocalCluster against one worker and against zopra-cli -j 2,
in one run: 20,000 small GIFs made from the corpus (copies of its
well-formed files under 64 KB, in folders of 1,000), each run on fresh
copies. Prints files per second and the ratios (goals: two workers at least
1.8 times one, and at least zopra-cli -j 2's rate), and the peak memory of
a worker over 2,000 and over 20,000 files (goal: flat).

Then re-runs that remember (--state): zopra-cli optimize over --rerun-files
files (5,000) with a record file and with xattr, and zopra.dask with a
record file, each first run against a second over the unchanged files;
prints the second's time as a fraction of the first's (goal <= 0.05).

    bench/dask_bench.py [--build build/release] [--files 20000] [--method mbr]
                        [--rerun-files 5000] [--only-rerun]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from python_bench import corpus_files

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def make_copies(sources, count, folder):
    datas = []
    for s in sources:
        with open(s, "rb") as f:
            datas.append(f.read())
    paths = []
    for i in range(count):
        sub = os.path.join(folder, f"{i // 1000:03d}")
        if i % 1000 == 0:
            os.makedirs(sub)
        path = os.path.join(sub, f"{i:06d}.gif")
        with open(path, "wb") as f:
            f.write(datas[i % len(datas)])
        paths.append(path)
    return paths


class PeakMemory:
    """Polls the workers' resident memory while a run goes on."""

    def __init__(self, client):
        self.client, self.peak, self.stop = client, 0, threading.Event()
        self.thread = threading.Thread(target=self.poll, daemon=True)

    def poll(self):
        while not self.stop.is_set():
            try:
                for w in self.client.scheduler_info()["workers"].values():
                    self.peak = max(self.peak, w["metrics"]["memory"])
            except Exception:  # noqa: BLE001 - a poll lost to a busy scheduler
                pass
            time.sleep(0.2)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()


def dask_run(workers, paths, method):
    from dask.distributed import Client, LocalCluster
    import zopra.dask
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None,
                      silence_logs=50) as cluster, Client(cluster) as client:
        client.wait_for_workers(workers)
        with PeakMemory(client) as memory:
            start = time.perf_counter()
            records = zopra.dask.optimize(paths, client=client, method=method)
            seconds = time.perf_counter() - start
    bad = [r for r in records if r["status"] not in ("optimized", "skipped")]
    return seconds, memory.peak, len(bad)


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def cli_reruns(cli, fresh, count, method, work):
    """zopra-cli optimize with --state: a first run and a remembered one."""
    for store in ("record", "xattr"):
        folder = os.path.join(work, "state-cli-" + store)
        fresh("state-cli-" + store, count)
        state = os.path.join(work, f"cli-{store}.state") if store == "record" else "xattr"
        run = [cli, "optimize", "-j", "2", "-r", "--method", method, "--state", state, folder]
        first = timed(lambda: subprocess.run(run, stdout=subprocess.DEVNULL, check=False))
        again = timed(lambda: subprocess.run(run, stdout=subprocess.DEVNULL, check=False))
        size = os.path.getsize(state) if store == "record" else 0
        extra = f", record {size / count:.0f} bytes a file" if size else ""
        print(f"zopra-cli --state {store:6s} {count} files: first {first:7.2f} s, re-run {again:6.2f} s "
              f"({again / count * 1e6:.0f} us a file{extra}): {again / first:.3f} of the first (goal <= 0.05)",
              flush=True)
        shutil.rmtree(folder)


def dask_rerun(paths, method, state):
    from dask.distributed import Client, LocalCluster
    import zopra.dask
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                      silence_logs=50) as cluster, Client(cluster) as client:
        client.wait_for_workers(2)
        first = timed(lambda: zopra.dask.optimize(paths, client=client, method=method, state=state))
        records = []
        again = timed(lambda: records.extend(zopra.dask.optimize(paths, client=client, method=method, state=state)))
    skipped = sum(r["status"] == "skipped" for r in records)
    print(f"zopra.dask, 2 workers, --state record, {len(paths)} files: first {first:7.2f} s, re-run {again:6.2f} s "
          f"({skipped} skipped): {again / first:.3f} of the first (goal <= 0.05)", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--method", default="mbr")
    parser.add_argument("--rerun-files", type=int, default=5000)
    parser.add_argument("--only-rerun", action="store_true", help="only the re-runs with --state")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    os.environ["PYTHONPATH"] = os.path.join(build, "python") + os.pathsep + os.environ.get("PYTHONPATH", "")
    sys.path.insert(0, os.path.join(build, "python"))
    cli = os.path.join(build, "cli", "zopra-cli")
    shared = os.environ.get("ZOPRA_SHARED_DIR", os.path.join(ROOT, "..", "shared"))
    sources = corpus_files(shared)
    print(f"{args.files} GIFs made from {len(sources)} corpus files under 64 KB, --method {args.method}, "
          f"{os.cpu_count()} cores", flush=True)

    with tempfile.TemporaryDirectory() as work:
        def fresh(name, count):
            return make_copies(sources, count, os.path.join(work, name))

        cli_reruns(cli, fresh, args.rerun_files, args.method, work)
        paths = fresh("state-dask", args.rerun_files)
        dask_rerun(paths, args.method, os.path.join(work, "dask.state"))
        shutil.rmtree(os.path.join(work, "state-dask"))
        if args.only_rerun:
            return

        paths = fresh("cli", args.files)
        start = time.perf_counter()
        subprocess.run([cli, "optimize", "-j", "2", "-r", "--method", args.method, os.path.join(work, "cli")],
                       stdout=subprocess.DEVNULL, check=False)
        t_cli = time.perf_counter() - start
        shutil.rmtree(os.path.join(work, "cli"))
        print(f"zopra-cli optimize -j 2:        {t_cli:7.2f} s, {args.files / t_cli:7.0f} files/s", flush=True)

        results = {}
        for workers in (1, 2):
            paths = fresh(f"dask{workers}", args.files)
            seconds, peak, bad = dask_run(workers, paths, args.method)
            shutil.rmtree(os.path.join(work, f"dask{workers}"))
            results[workers] = seconds
            print(f"zopra.dask, {workers} worker(s):      {seconds:7.2f} s, {args.files / seconds:7.0f} files/s, "
                  f"worker peak {peak / 2**20:.0f} MB, {bad} not optimized or skipped", flush=True)

        small = max(1, args.files // 10)
        paths = fresh("small", small)
        _, small_peak, _ = dask_run(2, paths, args.method)
        shutil.rmtree(os.path.join(work, "small"))
        print(f"zopra.dask, 2 workers, {small} files: worker peak {small_peak / 2**20:.0f} MB", flush=True)

    print(f"2 workers / 1 worker throughput {results[1] / results[2]:.2f} (goal >= 1.8); "
          f"2 workers / zopra-cli -j 2 rate {t_cli / results[2]:.2f} (goal >= 1); "
          f"worker peak {args.files} / {small} files {peak / max(1, small_peak):.2f} (goal about 1)")


if __name__ == "__main__":
    main()
