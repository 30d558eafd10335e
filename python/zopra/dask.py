"""Zopra on a Dask cluster: many files optimized where they lie, by tasks
that run the library on the workers.

    from dask.distributed import Client, LocalCluster
    import zopra.dask

    client = Client(LocalCluster(n_workers=4))
    records = zopra.dask.optimize(paths, method="max")

Each task runs a share of the files through ``zopra.optimize_files``: the
engine and the safety rules of ``zopra-cli optimize`` (a result kept only
when smaller and playing the same, written beside the original and renamed
over it, links and files that change meanwhile left alone), so the bytes
are those zopra-cli writes for the same files and options. A worker lost in
the middle of a run loses nothing: a file is either replaced whole or left
as it was, and Dask runs the lost tasks again on the workers left.

Memory: every worker offers the resource "zopra-memory" (its memory limit,
unless it was started with its own ``--resources zopra-memory=BYTES``), and
each task asks for the largest need among its files as the library
estimates it, so that a worker never takes on more files at once than its
memory holds.

Paths are local paths, or fsspec URLs: ``file://`` URLs are local paths;
other stores are read, optimized in memory and written back through
fsspec (whose stores make no atomic rename; a file is replaced only when
its size and modification time are still those read).
"""

from __future__ import annotations

import concurrent.futures
import os
from typing import Iterable, List, Optional

import zopra

try:
    import distributed
except ImportError as e:  # pragma: no cover - told to the user as it is
    raise ImportError("zopra.dask needs Dask's distributed package (python3-distributed)") from e

__all__ = ["optimize", "submit", "RESOURCE"]

# The worker resource the tasks ask for, in bytes.
RESOURCE = "zopra-memory"

# Options of zopra.optimize that apply to files (progress and stop are the
# caller's, not the workers').
_OPTIONS = ("method", "lossy", "verify", "lzw_compat", "second_palette", "keep_interlace", "remove_comments",
            "memory_limit")


class _MemoryResource(distributed.WorkerPlugin):
    """Gives every worker, also those that join or restart later, the
    resource RESOURCE: its memory limit, or half the machine's memory
    when it has none; a worker started with its own amount keeps it."""

    name = "zopra-memory"

    async def setup(self, worker):
        if RESOURCE in worker.state.total_resources:
            return
        limit = getattr(getattr(worker, "memory_manager", None), "memory_limit", None)
        if not limit:
            limit = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") // 2
        await worker.set_resources(**{RESOURCE: float(limit)})


def _local_path(path: str) -> Optional[str]:
    """The local path a path or URL names, None for another store."""
    if "://" not in path:
        return path
    if path.startswith("file://"):
        return path[len("file://"):]
    return None


def _worker_memory() -> Optional[int]:
    try:
        worker = distributed.get_worker()
    except ValueError:
        return None
    amount = worker.state.total_resources.get(RESOURCE)
    return int(amount) if amount else None


def _needs(paths: List[str], options: dict, strict: bool = False) -> Optional[List[int]]:
    """The library's estimate for each file; 0 for one that cannot be read
    (its task then reports it), or with strict None at the first such file
    (the workers, which may see other files, estimate them then)."""
    estimate = {k: options[k] for k in ("method", "lossy", "verify") if k in options}
    needs = []
    for path in paths:
        try:
            local = _local_path(path)
            if local is not None:
                with open(local, "rb") as f:
                    data = f.read()
            else:
                import fsspec
                data = fsspec.open(path, "rb").open().read()
            needs.append(zopra.memory_need(data, **estimate))
        except (zopra.Error, ValueError):
            needs.append(0)
        except Exception:  # noqa: BLE001 - a store this process cannot reach
            if strict:
                return None
            needs.append(0)
    return needs


def _remote_record(path: str, options: dict) -> dict:
    """A file of another store: read, optimized in memory, written back."""
    import time

    import fsspec
    start = time.monotonic()
    record = {"path": path, "status": "failed", "original_bytes": None, "result_bytes": None, "method": None,
              "error": None, "seconds": 0.0}
    try:
        fs, name = fsspec.core.url_to_fs(path)
        before = fs.info(name)
        data = fs.cat_file(name)
        record["original_bytes"] = len(data)
        result = zopra.optimize(data, **options)
        record.update(status=result.kind, result_bytes=result.smallest_size or len(result.data),
                      method=result.method)
        if result.kind != "skipped":
            now = fs.info(name)
            if (now.get("size"), now.get("mtime"), now.get("ETag")) != (
                    before.get("size"), before.get("mtime"), before.get("ETag")):
                record.update(status="failed", result_bytes=None, method=None,
                              error={"kind": "changed", "message": zopra.strerror(15)})
            else:
                fs.pipe_file(name, result.data)
    except zopra.Error as e:
        record["error"] = {"kind": e.kind, "message": e.message}
    except OSError as e:
        record["error"] = {"kind": "cannot_read", "message": str(e)}
    record["seconds"] = round(time.monotonic() - start, 3)
    return record


def _run(paths: List[str], options: dict, state: Optional[str] = None) -> List[dict]:
    """One task: its files one after another on this worker's thread."""
    options = dict(options)
    if options.get("memory_limit") is None:
        # The engine refuses a file its worker cannot hold.
        options["memory_limit"] = _worker_memory()
    local = [_local_path(p) for p in paths]
    records: List[Optional[dict]] = [None] * len(paths)
    here = [i for i, p in enumerate(local) if p is not None]
    if here:
        for i, record in zip(here, zopra.optimize_files([local[i] for i in here], jobs=1, state=state, **options)):
            record["path"] = paths[i]
            records[i] = record
    for i, p in enumerate(local):
        if p is None:
            records[i] = _remote_record(paths[i], {k: v for k, v in options.items() if k != "memory_limit"})
    return records


def _same_file_key(path: str) -> str:
    """What a path is the same file by: its folder's canonical path and its
    name (a symbolic link is a name of its own, as zopra-cli takes it)."""
    local = _local_path(path)
    if local is None:
        return path
    folder, name = os.path.split(os.path.abspath(local))
    return os.path.join(os.path.realpath(folder), name)


def _first_names(paths: List[str]):
    """The paths without repeats of a file named before, and for each path
    given the place of its first naming among them."""
    unique, where, seen = [], [], {}
    for p in paths:
        key = _same_file_key(p)
        if key not in seen:
            seen[key] = len(unique)
            unique.append(p)
        where.append(seen[key])
    return unique, where


def _chunks(count: int, workers: int, size: Optional[int]) -> List[range]:
    if size is None:
        # Enough tasks to keep every thread busy to the end and to spread
        # a lost worker's share, few enough that Dask's own cost per task
        # stays small beside the files'.
        size = max(1, min(256, count // max(1, workers * 8)))
    return [range(i, min(count, i + size)) for i in range(0, count, size)]


def submit(paths: Iterable, client: Optional[distributed.Client] = None, chunk: Optional[int] = None,
           state=None, **options) -> List[distributed.Future]:
    """Starts the run and gives its futures, one per share of the files in
    order, each resolving to the records of its files (for a progress bar:
    ``distributed.progress(futures)``). A file named more than once (by the
    same path, or through another path to its folder) is run once, at its
    first naming. See optimize."""
    if state is not None and state != "":
        state = os.fsdecode(state)
        if state != "xattr":
            # The workers' own working folders may differ from this one.
            state = os.path.abspath(state)
    else:
        state = None
    unknown = set(options) - set(_OPTIONS)
    if unknown:
        raise TypeError(f"zopra.dask: unknown options {', '.join(sorted(unknown))}")
    # Values out of range are refused here, before any task is sent.
    with zopra._Options() as o:
        zopra._apply(o, options.get("method", "max"), options.get("lossy"), options.get("verify", True),
                     options.get("lzw_compat", False), options.get("second_palette", True),
                     options.get("keep_interlace", False), options.get("remove_comments", False),
                     options.get("memory_limit"))
    client = client or distributed.default_client()
    # A file named twice is done once (two tasks at once on one file would
    # each see the other's write as a change).
    paths, _ = _first_names([os.fsdecode(p) for p in paths])
    options.setdefault("method", "max")
    client.register_worker_plugin(_MemoryResource(), name=_MemoryResource.name)
    threads = sum(client.nthreads().values()) or 1
    shares = _chunks(len(paths), threads, chunk)
    lists = [[paths[i] for i in r] for r in shares]
    most = _most_offered(client)
    futures: List[Optional[distributed.Future]] = [None] * len(shares)

    def start(n: int, needs: List[int]) -> None:
        need = max(needs, default=0)
        if most:
            # A need no worker can meet asks for the most a worker offers:
            # the task then runs, and the engine refuses the file as too
            # large instead of the task waiting forever.
            need = min(need, most)
        # At least a byte, so that a task always takes its share of a worker.
        futures[n] = client.submit(_run, lists[n], options, state, pure=False, resources={RESOURCE: max(1, need)})

    # Estimates made here, where the files can be read (the library lets
    # threads run at once), spare the cluster a task per share; the shares
    # with a file this process cannot read are estimated on the workers,
    # and each starts as soon as its estimate is known.
    elsewhere = []
    with concurrent.futures.ThreadPoolExecutor(min(8, os.cpu_count() or 1)) as pool:
        for n, needs in enumerate(pool.map(lambda files: _needs(files, options, strict=True), lists)):
            if needs is None:
                elsewhere.append(n)
            else:
                start(n, needs)
    if elsewhere:
        need_futures = client.map(_needs, [lists[n] for n in elsewhere], options=options, pure=False)
        where = {f.key: n for n, f in zip(elsewhere, need_futures)}
        for done, needs in distributed.as_completed(need_futures, with_results=True):
            start(where[done.key], needs)
    return futures


def _most_offered(client) -> int:
    """The most of RESOURCE a worker offers (0 when none is known yet)."""
    offered = [w.get("resources", {}).get(RESOURCE, 0) for w in client.scheduler_info()["workers"].values()]
    return int(max(offered, default=0))


def optimize(paths: Iterable, client: Optional[distributed.Client] = None, state=None, chunk: Optional[int] = None,
             **options) -> List[dict]:
    """Optimizes the files ``paths`` names on the cluster of ``client`` (the
    current client when None), each replaced where it lies when a smaller
    result plays the same. ``options`` are those of zopra.optimize (method,
    lossy, verify, lzw_compat, second_palette, keep_interlace,
    remove_comments, memory_limit); ``chunk`` is the number of files a
    task runs (by default from the number of files and threads).

    Returns one dict per path, in order: the record of zopra-cli's --report
    json (path, status, original_bytes, result_bytes, method, error,
    seconds). A file named more than once is run once; each of its names
    gets that record.

    ``state`` remembers each file's outcome, as ``zopra.optimize_files``
    does: "xattr" in each file's extended attribute, or the path of a record
    file that every worker reaches under that path (tasks merge their
    entries into it under a lock). A file unchanged since a run with the
    same options and state is read and hashed, not decoded, and reported
    "skipped". Files of other stores (fsspec URLs) are not remembered."""
    given = [os.fsdecode(p) for p in paths]
    unique, where = _first_names(given)
    futures = submit(unique, client=client, chunk=chunk, state=state, **options)
    client = client or distributed.default_client()
    # Each share's records are taken as soon as it ends, and its future let
    # go: a worker lost later then holds nothing Dask would run again (a
    # share run twice would find its files done and call them skipped).
    parts: List[Optional[List[dict]]] = [None] * len(futures)
    slot = {f.key: n for n, f in enumerate(futures)}
    for done, part in distributed.as_completed(futures, with_results=True):
        parts[slot[done.key]] = part
        done.release()
    futures.clear()
    records = [r for part in parts for r in part]
    # A repeat of a file gets the record of its first naming, under its own name.
    return [dict(records[w], path=p) for p, w in zip(given, where)]
