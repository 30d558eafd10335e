"""zopra.dask on a real LocalCluster of two worker processes: the bytes of
zopra-cli, a worker killed in the middle of a run, a file changed by
another program meanwhile, and a file larger than a worker's memory.

Run with PYTHONPATH=<build>/python; ZOPRA_CLI names zopra-cli and
ZOPRA_SHARED_DIR the shared corpus (optional)."""

import glob
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import zopra

try:
    import distributed
    from distributed import Client, LocalCluster
    import zopra.dask
except ImportError:  # pragma: no cover - the test says so
    distributed = None

from test_zopra import CLI, SEEDS, corpus_sample, read


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def fill(folder, files, copies=1):
    """Copies of files in folder, writable, with names of their own."""
    os.makedirs(folder, exist_ok=True)
    paths = []
    for n in range(copies):
        for i, source in enumerate(files):
            path = os.path.join(folder, f"{n:03d}-{i:03d}-{os.path.basename(source)}")
            write(path, read(source))
            paths.append(path)
    return paths


@unittest.skipIf(distributed is None, "Dask's distributed package is not installed")
class OnACluster(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                   memory_limit="1GiB", silence_logs=50)
        cls.client = Client(cls.cluster)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()

    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_files_end_as_zopra_cli_leaves_them_and_records_are_its_report(self):
        if not CLI:
            self.skipTest("ZOPRA_CLI is not set")
        sources = SEEDS + corpus_sample(24)
        for method in ("mbr", "max"):
            with self.subTest(method=method):
                ours = fill(os.path.join(self.dir, method, "dask"), sources)
                theirs = fill(os.path.join(self.dir, method, "cli"), sources)
                write(os.path.join(self.dir, method, "dask", "broken.gif"), b"GIF89a\x01")
                ours.append(os.path.join(self.dir, method, "dask", "broken.gif"))
                records = zopra.dask.optimize(ours, client=self.client, method=method, chunk=3)
                run = subprocess.run([CLI, "optimize", "--method", method, "--report", "json", *theirs],
                                     capture_output=True, text=True, check=False)
                self.assertEqual(run.returncode, 0, run.stderr)
                import json
                expected = [json.loads(line) for line in run.stdout.splitlines()]
                self.assertEqual([r["path"] for r in records], ours)
                for mine, cli, a, b in zip(records, expected, ours, theirs):
                    self.assertEqual(read(a), read(b), a)
                    for field in ("status", "original_bytes", "result_bytes", "method", "error"):
                        self.assertEqual(mine[field], cli[field], (a, field))
                self.assertEqual(records[-1]["status"], "failed")
                self.assertEqual(records[-1]["error"]["kind"], "damaged")

    def test_a_worker_killed_mid_run_loses_nothing(self):
        sources = SEEDS + corpus_sample(20)
        paths = fill(os.path.join(self.dir, "gifs"), sources, copies=6)
        originals = {p: read(p) for p in paths}
        outside = os.path.join(self.dir, "outside.gif")
        write(outside, read(SEEDS[0]))
        futures = zopra.dask.submit(paths, client=self.client, method="max", chunk=2)
        # Once some tasks are done, one worker process dies at once.
        pids = self.client.run(os.getpid)
        while sum(f.done() for f in futures) < 3:
            time.sleep(0.01)
        os.kill(next(iter(pids.values())), signal.SIGKILL)
        records = [r for part in self.client.gather(futures) for r in part]
        self.assertEqual(len(records), len(paths))
        for path, record in zip(paths, records):
            now = read(path)
            if now != originals[path]:
                # Replaced: whole, smaller, and playing as the original did.
                self.assertLess(len(now), len(originals[path]), path)
                self.assertTrue(zopra.same(originals[path], now), path)
            self.assertIn(record["status"], ("optimized", "skipped"), record)
        self.assertEqual(read(outside), read(SEEDS[0]))
        leftovers = [n for n in os.listdir(os.path.join(self.dir, "gifs")) if n.startswith(".zopra-")]
        self.assertEqual(leftovers, [])
        # The cluster works on: the lost worker was started again.
        self.client.wait_for_workers(2, timeout=60)

    def test_a_file_changed_during_the_run_keeps_the_other_programs_bytes(self):
        # A file that takes a while: 356 KB, 46 frames.
        slow = os.path.join(os.environ.get("ZOPRA_SHARED_DIR", ""), "corpus", "wuffs", "test", "data",
                            "gifplayer-muybridge.gif")
        if not os.path.exists(slow):
            self.skipTest("no shared corpus")
        path = os.path.join(self.dir, "changing.gif")
        write(path, read(slow))
        theirs = read(SEEDS[0])

        def other_program():
            # Written while the file's task works on it, most likely (the
            # task reads it first, then takes a while): whenever it lands,
            # what plays in the end is these bytes, never the original.
            while not any(str(k).startswith("_run-") for keys in self.client.processing().values() for k in keys):
                time.sleep(0.001)
            time.sleep(0.1)
            write(path + ".new", theirs)
            os.replace(path + ".new", path)

        writer = threading.Thread(target=other_program)
        writer.start()
        records = zopra.dask.optimize([path], client=self.client, method="max")
        writer.join()
        now = read(path)
        self.assertTrue(zopra.same(now, theirs))
        self.assertFalse(zopra.same(now, read(slow)))
        if records[0]["status"] == "failed":
            self.assertEqual(records[0]["error"]["kind"], "changed")
            self.assertEqual(now, theirs)

    def test_a_file_beyond_a_workers_memory_fails_instead_of_waiting(self):
        # A screen of 30,000 x 30,000 pixels and 40 frames of it: far more
        # than the 1 GiB each worker has.
        frame = (b"\x21\xf9\x04\x00\x01\x00\x00\x00" + b"\x2c\x00\x00\x00\x00\x30\x75\x30\x75\x00"
                 + b"\x02\x02\x44\x01\x00")
        huge = b"GIF89a\x30\x75\x30\x75\x80\x00\x00" + b"\x00\x00\x00\xff\xff\xff" + frame * 40 + b"\x3b"
        path = os.path.join(self.dir, "huge.gif")
        write(path, huge)
        small = fill(os.path.join(self.dir, "small"), SEEDS[:2])
        records = zopra.dask.optimize([path] + small, client=self.client, method="mbr")
        self.assertEqual(records[0]["status"], "failed")
        self.assertIn(records[0]["error"]["kind"], ("too_large", "beyond_limits"))
        self.assertEqual(read(path), huge)
        self.assertTrue(all(r["status"] in ("optimized", "skipped") for r in records[1:]))

    def test_a_rerun_with_state_skips_every_file_and_leaves_its_bytes(self):
        probe = os.path.join(self.dir, "probe")
        write(probe, b"1")
        try:
            os.setxattr(probe, "user.zopra.probe", b"1")
            stores = ("record", "xattr")
        except OSError:
            stores = ("record",)
        for store in stores:
            with self.subTest(store=store):
                paths = fill(os.path.join(self.dir, store), SEEDS + corpus_sample(6))
                state = os.path.join(self.dir, store + ".state") if store == "record" else "xattr"
                first = zopra.dask.optimize(paths, client=self.client, state=state, method="mbr", chunk=2)
                self.assertTrue(all(r["status"] in ("optimized", "skipped") for r in first), first)
                after = [read(p) for p in paths]
                # A budget of the largest file's bytes: reading fits, decoding
                # never would.
                budget = max(len(b) for b in after)
                again = zopra.dask.optimize(paths, client=self.client, state=state, method="mbr", chunk=2,
                                            memory_limit=budget)
                self.assertEqual([r["status"] for r in again], ["skipped"] * len(paths), again)
                self.assertEqual([r["result_bytes"] for r in again], [len(b) for b in after])
                self.assertEqual([read(p) for p in paths], after)

    def test_a_file_named_twice_is_run_once(self):
        paths = fill(os.path.join(self.dir, "twice"), SEEDS[:3])
        original = read(paths[0])
        again = os.path.join(self.dir, "twice", ".", os.path.basename(paths[0]))
        given = paths + [paths[0], again] + paths
        records = zopra.dask.optimize(given, client=self.client, method="max", chunk=1)
        self.assertEqual([r["path"] for r in records], given)
        self.assertEqual(records[3]["status"], records[0]["status"])
        self.assertEqual(records[4], dict(records[0], path=again))
        self.assertTrue(all(r["status"] in ("optimized", "skipped") for r in records), records)
        self.assertTrue(zopra.same(original, read(paths[0])))

    def test_unknown_options_are_refused_before_anything_runs(self):
        with self.assertRaises(TypeError):
            zopra.dask.optimize([SEEDS[0]], client=self.client, mehtod="max")
        for bad in (dict(method="bogus"), dict(lossy=1000), dict(memory_limit=-1)):
            with self.assertRaises(ValueError):
                zopra.dask.optimize([SEEDS[0]], client=self.client, **bad)


if __name__ == "__main__":
    unittest.main()
