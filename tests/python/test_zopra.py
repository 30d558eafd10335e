"""The Python package zopra over libzopra: results equal to zopra-cli's,
failures as exceptions with their kind, stops, threads, and the package as
cmake --install leaves it.

Run with PYTHONPATH=<build>/python. ZOPRA_CLI names zopra-cli (the results
are compared with it), ZOPRA_SHARED_DIR the shared corpus (optional),
ZOPRA_BUILD_DIR the build tree (for the install test)."""

import concurrent.futures
import glob
import os
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

import zopra

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = sorted(glob.glob(os.path.join(HERE, "..", "fuzz", "seeds", "*.gif")))
CLI = os.environ.get("ZOPRA_CLI")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def corpus_sample(count):
    """Up to count small, well-formed corpus GIFs, spread over the corpus."""
    shared = os.environ.get("ZOPRA_SHARED_DIR", "")
    index = os.path.join(shared, "corpus", "INDEX.tsv")
    if not os.path.exists(index):
        return []
    rows = []
    with open(index, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            row = dict(zip(header, line.rstrip("\n").split("\t")))
            if row.get("decodes_ok") == "yes" and not row.get("dup_of") and int(row["bytes"]) < 40000:
                rows.append(os.path.join(shared, "corpus", row["path"]))
    step = max(1, len(rows) // count)
    return rows[::step][:count]


def outline(data):
    """Screen, loop and frames read with nothing of Zopra's: the judge of
    zopra.info."""
    width, height, flags = struct.unpack_from("<HHB", data, 6)
    pos = 13 + (3 << ((flags & 7) + 1) if flags & 0x80 else 0)
    loop, frames, gce = None, [], (0, 0, None)

    def skip_blocks(p):
        while data[p]:
            p += data[p] + 1
        return p + 1

    while data[pos] != 0x3B:
        if data[pos] == 0x21:
            label = data[pos + 1]
            if label == 0xF9:
                packed, delay, index = struct.unpack_from("<BHB", data, pos + 3)
                gce = (delay, (packed >> 2) & 7, index if packed & 1 else None)
            elif label == 0xFF and data[pos + 3:pos + 14] == b"NETSCAPE2.0":
                loop = struct.unpack_from("<H", data, pos + 16)[0]
            pos = skip_blocks(pos + 2)
        else:
            left, top, w, h, packed = struct.unpack_from("<HHHHB", data, pos + 1)
            local = 1 << ((packed & 7) + 1) if packed & 0x80 else 0
            frames.append((left, top, w, h) + gce + (local, bool(packed & 0x40)))
            gce = (0, 0, None)
            pos = skip_blocks(pos + 10 + 3 * local + 1)
    return (width, height), loop, frames


def cli_optimize(data, *args):
    run = subprocess.run([CLI, "optimize", *args, "-"], input=data, capture_output=True, check=False)
    return run.returncode, run.stdout


class Optimizing(unittest.TestCase):
    def test_results_are_zopra_clis_bytes_for_every_method(self):
        if not CLI:
            self.skipTest("ZOPRA_CLI is not set")
        files = SEEDS + corpus_sample(12)
        for path in files:
            data = read(path)
            for method in zopra.METHODS:
                with self.subTest(file=os.path.basename(path), method=method):
                    code, expected = cli_optimize(data, "--method", method)
                    if code != 0:
                        # A file Zopra refuses: refused here too.
                        self.assertEqual((code, expected), (1, b""))
                        self.assertRaises(zopra.Error, zopra.optimize, data, method=method)
                        continue
                    result = zopra.optimize(data, method=method)
                    self.assertEqual(result.data, expected)
                    self.assertIn(result.kind, ("optimized", "skipped"))
                    if result.kind == "skipped":
                        self.assertEqual(result.data, data)
                        self.assertEqual(result.saved, 0)
                    else:
                        self.assertLess(len(result.data), len(data))
                        self.assertEqual(result.saved, len(data) - len(result.data))
                        self.assertTrue(zopra.same(data, result.data))
                        self.assertIn(result.method, ("mbr", "diff"))

    def test_options_reach_the_engine_as_the_clis_do(self):
        if not CLI:
            self.skipTest("ZOPRA_CLI is not set")
        cases = [
            (dict(method="max", lzw_compat=True), ["--method", "max", "--lzw-compat"]),
            (dict(method="best", lossy=40), ["--method", "best", "--lossy", "40"]),
            (dict(method="mbr", second_palette=False), ["--method", "mbr", "--no-second-palette"]),
            (dict(method="diff", keep_interlace=True), ["--method", "diff", "--keep-interlace"]),
            (dict(method="mbr", verify=False), ["--method", "mbr", "--no-verify"]),
        ]
        files = SEEDS + corpus_sample(4)
        for kwargs, args in cases:
            for path in files:
                with self.subTest(options=kwargs, file=os.path.basename(path)):
                    data = read(path)
                    code, expected = cli_optimize(data, *args)
                    self.assertEqual(code, 0)
                    self.assertEqual(zopra.optimize(data, **kwargs).data, expected)

    def test_comments_are_kept_unless_removed(self):
        data = read(os.path.join(HERE, "..", "fuzz", "seeds", "comment.gif"))
        kept = zopra.optimize(data, method="max").data
        removed = zopra.optimize(data, method="max", remove_comments=True).data
        self.assertIn(b"\x21\xfe", kept)
        self.assertNotIn(b"\x21\xfe", removed)
        self.assertTrue(zopra.same(kept, removed))

    def test_every_bytes_like_input_gives_the_same_result(self):
        data = read(SEEDS[0])
        expected = zopra.optimize(data).data
        for given in (bytearray(data), memoryview(data), memoryview(b"xx" + data)[2:]):
            with self.subTest(type=type(given).__name__):
                self.assertEqual(zopra.optimize(given).data, expected)


class Failures(unittest.TestCase):
    def test_bad_input_raises_the_kind_of_failure(self):
        good = read(os.path.join(HERE, "..", "fuzz", "seeds", "animated-disposal.gif"))
        cases = [
            (b"", "empty_file"),
            (b"PNG not a gif at all", "not_gif"),
            (good[:len(good) // 2], None),  # damaged: its own kind, whatever it is
        ]
        for data, kind in cases:
            with self.subTest(kind=kind, size=len(data)):
                with self.assertRaises(zopra.Error) as caught:
                    zopra.optimize(data)
                e = caught.exception
                self.assertNotIsInstance(e, zopra.Cancelled)
                self.assertTrue(e.message)
                self.assertEqual(e.kind, zopra.error_name(e.code))
                if kind:
                    self.assertEqual(e.kind, kind)
                else:
                    self.assertNotIn(e.kind, ("none", "unknown", "internal_error"))

    def test_a_file_fails_as_the_same_kind_under_every_method(self):
        # Damaged, and with pixels beyond its colour table as well.
        path = os.path.join(os.environ.get("ZOPRA_SHARED_DIR", ""), "corpus", "libnsgif", "test", "ns-afl-gif",
                            "id:000354,sync:gif_fuzz03,src:000341.gif")
        if not os.path.exists(path):
            self.skipTest("no shared corpus")
        kinds = set()
        for method in zopra.METHODS:
            with self.assertRaises(zopra.Error) as caught:
                zopra.optimize(read(path), method=method)
            kinds.add(caught.exception.kind)
        self.assertEqual(kinds, {"damaged"})

    def test_a_memory_limit_refuses_a_file_before_decoding(self):
        with self.assertRaises(zopra.Error) as caught:
            zopra.optimize(read(SEEDS[0]), memory_limit=1)
        self.assertEqual(caught.exception.kind, "too_large")

    def test_arguments_out_of_range_raise_before_any_work(self):
        data = read(SEEDS[0])
        cases = [
            (ValueError, dict(method="fastest")),
            (ValueError, dict(lossy=-1)),
            (ValueError, dict(lossy=zopra.LOSSY_MAX + 1)),
            (ValueError, dict(lossy=True)),
            (ValueError, dict(memory_limit=0)),
            (TypeError, dict(progress=3)),
            (TypeError, dict(stop=object())),
        ]
        for error, kwargs in cases:
            with self.subTest(kwargs=kwargs):
                with self.assertRaises(error):
                    zopra.optimize(data, **kwargs)
        for limit in (-1, 0, "10", 2**64):
            with self.subTest(info_memory_limit=limit):
                with self.assertRaises(ValueError):
                    zopra.info(data, memory_limit=limit)
        with self.assertRaises(TypeError):
            zopra.optimize("GIF89a")
        with self.assertRaises(TypeError):
            zopra.same(data, None)

    def test_error_names_and_texts_come_from_the_library(self):
        self.assertEqual(zopra.error_name(16), "not_gif")
        self.assertEqual(zopra.strerror(16), "not a GIF file")
        self.assertEqual(zopra.error_name(10**6), "unknown")
        self.assertRegex(zopra.version, r"^\d+\.\d+\.\d+$")


class Stopping(unittest.TestCase):
    def test_a_requested_stop_or_a_true_progress_answer_cancels(self):
        data = read(SEEDS[0])
        stop = zopra.Stop()
        stop.request()
        self.assertTrue(stop.requested)
        with self.assertRaises(zopra.Cancelled) as caught:
            zopra.optimize(data, stop=stop)
        self.assertEqual(caught.exception.kind, "cancelled")
        with self.assertRaises(zopra.Cancelled):
            zopra.optimize(data, method="max", progress=lambda permille: True)

    def test_progress_rises_and_an_exception_in_it_reaches_the_caller(self):
        seen = []
        zopra.optimize(read(SEEDS[0]), method="max", progress=seen.append)
        self.assertTrue(seen)
        self.assertEqual(seen, sorted(seen))
        self.assertTrue(all(0 <= p <= 1000 for p in seen))

        def broken(_permille):
            raise KeyError("from the callback")
        with self.assertRaises(KeyError):
            zopra.optimize(read(SEEDS[0]), method="max", progress=broken)

    def test_a_stop_from_another_thread_ends_a_running_call(self):
        files = corpus_sample(40)
        if not files:
            self.skipTest("no shared corpus")
        data = max((read(p) for p in files), key=len)
        stop = zopra.Stop()
        started = threading.Event()

        def progress(permille):
            started.set()

        timer = threading.Thread(target=lambda: (started.wait(30), stop.request()))
        timer.start()
        with self.assertRaises(zopra.Cancelled):
            zopra.optimize(data, method="max", progress=progress, stop=stop)
        timer.join()


class Threads(unittest.TestCase):
    def test_calls_on_many_threads_give_the_results_of_one(self):
        files = [read(p) for p in SEEDS + corpus_sample(8)]
        serial = [zopra.optimize(d, method="best").data for d in files]
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            parallel = list(pool.map(lambda d: zopra.optimize(d, method="best").data, files * 2))
        self.assertEqual(parallel, serial * 2)


class Outline(unittest.TestCase):
    def test_info_agrees_with_a_walk_of_the_file(self):
        for path in SEEDS + corpus_sample(10):
            with self.subTest(file=os.path.basename(path)):
                data = read(path)
                screen, loop, frames = outline(data)
                got = zopra.info(data)
                self.assertEqual((got.width, got.height), screen)
                self.assertEqual(got.loop, loop)
                self.assertEqual(got.declared_frames, len(frames))
                self.assertIsNone(got.damage)
                self.assertEqual([(f.left, f.top, f.width, f.height, f.delay, f.disposal, f.transparent,
                                   f.local_palette_entries, f.interlaced) for f in got.frames], frames)

    def test_damage_is_described_not_raised(self):
        data = read(os.path.join(HERE, "..", "fuzz", "seeds", "animated-disposal.gif"))
        got = zopra.info(data[:len(data) - 20])
        self.assertIsNotNone(got.damage)
        self.assertTrue(got.damage_message)
        # Damage in the image data says its LZW kind; optimizing such a
        # file fails as damaged, whatever the kind.
        broken = bytearray(data)
        broken[broken.index(b"\x2c\x00\x00") + 10] = 12  # a minimum code size above 8
        self.assertEqual(zopra.info(bytes(broken)).damage, "lzw_bad_code_size")
        with self.assertRaises(zopra.Error) as caught:
            zopra.optimize(bytes(broken))
        self.assertEqual(caught.exception.kind, "damaged")
        with self.assertRaises(zopra.Error) as caught:
            zopra.info(b"GIF")
        self.assertIn(caught.exception.kind, ("not_gif", "damaged"))

    def test_same_tells_playback_apart(self):
        a = read(os.path.join(HERE, "..", "fuzz", "seeds", "animated-disposal.gif"))
        self.assertTrue(zopra.same(a, zopra.optimize(a, method="max").data))
        others = [read(p) for p in SEEDS if not p.endswith("animated-disposal.gif")]
        self.assertFalse(any(zopra.same(a, b) for b in others))


class FilesInPlace(unittest.TestCase):
    def test_files_are_replaced_as_zopra_cli_replaces_them(self):
        if not CLI:
            self.skipTest("ZOPRA_CLI is not set")
        with tempfile.TemporaryDirectory() as work:
            ours, theirs = os.path.join(work, "ours"), os.path.join(work, "theirs")
            for folder in (ours, theirs):
                os.makedirs(folder)
                for path in SEEDS:
                    with open(os.path.join(folder, os.path.basename(path)), "wb") as f:
                        f.write(read(path))
                os.symlink(SEEDS[0], os.path.join(folder, "link.gif"))
                with open(os.path.join(folder, "text.gif"), "wb") as f:
                    f.write(b"plain text")
            names = sorted(os.listdir(ours))
            records = zopra.optimize_files([os.path.join(ours, n) for n in names], method="best", jobs=2)
            run = subprocess.run([CLI, "optimize", "--method", "best", "--report", "json",
                                  *[os.path.join(theirs, n) for n in names]], capture_output=True, text=True)
            import json
            expected = [json.loads(line) for line in run.stdout.splitlines()]
            self.assertEqual(len(records), len(names))
            for name, mine, cli in zip(names, records, expected):
                with self.subTest(file=name):
                    self.assertEqual(mine["path"], os.path.join(ours, name))
                    for field in ("status", "original_bytes", "result_bytes", "method", "error"):
                        self.assertEqual(mine[field], cli[field], field)
                    if not os.path.islink(os.path.join(ours, name)):
                        self.assertEqual(read(os.path.join(ours, name)), read(os.path.join(theirs, name)))
            kinds = {n: r["error"] and r["error"]["kind"] for n, r in zip(names, records)}
            self.assertEqual((kinds["link.gif"], kinds["text.gif"]), ("symbolic_link", "not_gif"))
            with self.assertRaises(ValueError):
                zopra.optimize_files(["a\0b.gif"])
            # A folder by the name is no regular file (not a file of other names).
            folder = zopra.optimize_files([ours])[0]
            self.assertEqual(folder["error"]["kind"], "not_regular")

    def test_the_memory_estimate_grows_with_the_pictures(self):
        small = zopra.memory_need(read(SEEDS[0]))
        self.assertGreater(small, 0)
        self.assertEqual(zopra.memory_need(b"not a gif"), 0)
        big = b"GIF89a\xff\x0f\xff\x0f\x00\x00\x00" + b"\x2c\x00\x00\x00\x00\xff\x0f\xff\x0f\x00\x02\x02\x44\x01\x00\x3b"
        self.assertGreater(zopra.memory_need(big), 4095 * 4095)


class Installed(unittest.TestCase):
    def test_the_installed_package_loads_the_installed_library(self):
        build = os.environ.get("ZOPRA_BUILD_DIR")
        if not build:
            self.skipTest("ZOPRA_BUILD_DIR is not set")
        with tempfile.TemporaryDirectory() as prefix:
            for component in ("libzopra", "python"):
                subprocess.run(["cmake", "--install", build, "--component", component, "--prefix", prefix],
                               check=True, capture_output=True)
            packages = glob.glob(os.path.join(prefix, "lib", "python3*", "*-packages"))
            self.assertEqual(len(packages), 1, packages)
            env = {k: v for k, v in os.environ.items() if k not in ("ZOPRA_LIBRARY", "PYTHONPATH")}
            env["PYTHONPATH"] = packages[0]
            probe = ("import zopra, sys; sys.stdout.write(zopra._lib._name + '\\n' + zopra.__file__ + '\\n'); "
                     "print(zopra.optimize(open(sys.argv[1], 'rb').read()).kind)")
            run = subprocess.run([sys.executable, "-c", probe, SEEDS[0]], env=env, capture_output=True,
                                 text=True, check=False)
            self.assertEqual(run.returncode, 0, run.stderr)
            library, module, kind = run.stdout.split("\n")[:3]
            self.assertTrue(os.path.realpath(library).startswith(os.path.realpath(prefix)), library)
            self.assertTrue(os.path.realpath(module).startswith(os.path.realpath(prefix)), module)
            self.assertIn(kind, zopra.KINDS)


if __name__ == "__main__":
    unittest.main()
