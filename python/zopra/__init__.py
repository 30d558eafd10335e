"""Zopra's GIF optimizer for Python.

Makes GIF files smaller without changing how they play, with the engine of
zopra-cli (the library libzopra, called through ctypes)::

    import zopra
    result = zopra.optimize(open("cat.gif", "rb").read())
    if result.kind != "skipped":
        print(f"saved {result.saved} bytes")

``optimize`` gives, for the same options, exactly the bytes that
``zopra-cli optimize [OPTIONS] -`` writes. ``info`` reads a GIF's outline
(screen, loop, frames) without decoding its pixels, and ``same`` tells
whether two GIFs play the same.

Every call releases the interpreter lock while the library works, so threads
optimize in parallel. Failures raise ``zopra.Error`` (``zopra.Cancelled``
for a stop that was asked for), carrying the kind of failure.
"""

from __future__ import annotations

import ctypes
import json
import os
import warnings
from dataclasses import dataclass
from typing import Callable, Optional, Sequence, Union

from . import _where

__all__ = [
    "Error", "Cancelled", "Stop", "Result", "Frame", "Info",
    "optimize", "optimize_files", "memory_need", "info", "same", "strerror", "error_name",
    "METHODS", "LOSSY_MAX", "KINDS", "version", "__version__",
]

BytesLike = Union[bytes, bytearray, memoryview]

# zopra_method, in the order of its values.
METHODS = ("mbr", "diff", "best", "max")
# zopra_kind, in the order of its values.
_KIND_NAMES = ("failed", "optimized", "skipped", "lossy")
# The kinds of result optimize returns (a failure raises instead).
KINDS = ("optimized", "skipped", "lossy")
# The largest lossy bound: the RGB distance from black to white, rounded up.
LOSSY_MAX = 442

_OK = 0
_ERR_CANCELLED = 42
_ERR_INVALID_ARGUMENT = 43
_ERR_OUT_OF_MEMORY = 41


def _load() -> ctypes.CDLL:
    """The library: ZOPRA_LIBRARY when set, then the one this package was
    built or installed with, then the system's."""
    tried = []
    candidates = []
    if os.environ.get("ZOPRA_LIBRARY"):
        candidates.append(os.environ["ZOPRA_LIBRARY"])
    here = os.path.dirname(os.path.abspath(__file__))
    candidates.append(os.path.normpath(os.path.join(here, _where.LIBRARY)))
    candidates.append("libzopra.so.0")
    for path in candidates:
        if os.sep in path and not os.path.exists(path):
            tried.append(f"{path}: not found")
            continue
        try:
            # CDLL (not PyDLL): every call releases the interpreter lock.
            return ctypes.CDLL(path)
        except OSError as e:
            tried.append(str(e))
    raise ImportError("zopra: cannot load libzopra (" + "; ".join(tried) + ")")


_lib = _load()

_c_bytes = ctypes.c_char_p  # a bytes object's own buffer, not copied
_size = ctypes.c_size_t
_handle = ctypes.c_void_p
PROGRESS_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_int)


def _declare(name, restype, *argtypes):
    fn = getattr(_lib, name)
    fn.restype = restype
    fn.argtypes = list(argtypes)
    return fn


_strerror = _declare("zopra_strerror", ctypes.c_char_p, ctypes.c_int)
_error_name = _declare("zopra_error_name", ctypes.c_char_p, ctypes.c_int)
_version = _declare("zopra_version", ctypes.c_char_p)

_stop_new = _declare("zopra_stop_new", _handle)
_stop_request = _declare("zopra_stop_request", None, _handle)
_stop_requested = _declare("zopra_stop_requested", ctypes.c_int, _handle)
_stop_free = _declare("zopra_stop_free", None, _handle)

_options_new = _declare("zopra_options_new", _handle)
_options_free = _declare("zopra_options_free", None, _handle)
_set_method = _declare("zopra_options_set_method", ctypes.c_int, _handle, ctypes.c_int)
_set_lzw_compat = _declare("zopra_options_set_lzw_compat", ctypes.c_int, _handle, ctypes.c_int)
_set_lossy = _declare("zopra_options_set_lossy", ctypes.c_int, _handle, ctypes.c_uint)
_set_verify = _declare("zopra_options_set_verify", ctypes.c_int, _handle, ctypes.c_int)
_set_second_palette = _declare("zopra_options_set_second_palette", ctypes.c_int, _handle, ctypes.c_int)
_set_keep_interlace = _declare("zopra_options_set_keep_interlace", ctypes.c_int, _handle, ctypes.c_int)
_set_remove_comments = _declare("zopra_options_set_remove_comments", ctypes.c_int, _handle, ctypes.c_int)
_set_memory_limit = _declare("zopra_options_set_memory_limit", ctypes.c_int, _handle, ctypes.c_uint64)
_set_progress = _declare("zopra_options_set_progress", ctypes.c_int, _handle, PROGRESS_FN, ctypes.c_void_p)
_set_stop = _declare("zopra_options_set_stop", ctypes.c_int, _handle, _handle)

_set_jobs = _declare("zopra_options_set_jobs", ctypes.c_int, _handle, ctypes.c_int)
_set_state = _declare("zopra_options_set_state", ctypes.c_int, _handle, ctypes.c_char_p)
_run_state_problem = _declare("zopra_run_state_problem", ctypes.c_char_p, _handle)
_optimize_files = _declare("zopra_optimize_files", ctypes.c_int, _handle, ctypes.POINTER(ctypes.c_char_p), _size,
                           ctypes.POINTER(_handle))
_run_count = _declare("zopra_run_count", _size, _handle)
_run_report = _declare("zopra_run_report", ctypes.c_char_p, _handle, _size)
_run_free = _declare("zopra_run_free", None, _handle)
_memory_need = _declare("zopra_memory_need", ctypes.c_int, _handle, _c_bytes, _size, ctypes.POINTER(ctypes.c_uint64))
_optimize = _declare("zopra_optimize", ctypes.c_int, _handle, _c_bytes, _size, ctypes.POINTER(_handle))
_result_kind = _declare("zopra_result_kind", ctypes.c_int, _handle)
_result_error = _declare("zopra_result_error", ctypes.c_int, _handle)
_result_message = _declare("zopra_result_message", ctypes.c_char_p, _handle)
_result_data = _declare("zopra_result_data", ctypes.POINTER(ctypes.c_char), _handle)
_result_size = _declare("zopra_result_size", _size, _handle)
_result_original_size = _declare("zopra_result_original_size", _size, _handle)
_result_smallest_size = _declare("zopra_result_smallest_size", _size, _handle)
_result_method = _declare("zopra_result_method", ctypes.c_int, _handle)
_result_free = _declare("zopra_result_free", None, _handle)

_info_read = _declare("zopra_info_read", ctypes.c_int, _handle, _c_bytes, _size, ctypes.POINTER(_handle))
_info_free = _declare("zopra_info_free", None, _handle)
_info_int = {
    name: _declare("zopra_info_" + name, ctypes.c_int, _handle)
    for name in ("screen_width", "screen_height", "has_loop", "loop_count",
                 "global_palette_entries", "frame_count", "damage")
}
_info_declared_frames = _declare("zopra_info_declared_frames", ctypes.c_uint64, _handle)
_info_damage_message = _declare("zopra_info_damage_message", ctypes.c_char_p, _handle)
_frame_int = {
    name: _declare("zopra_info_frame_" + name, ctypes.c_int, _handle, ctypes.c_int)
    for name in ("left", "top", "width", "height", "delay", "disposal",
                 "transparent", "local_palette_entries", "interlaced")
}

_same = _declare("zopra_same", ctypes.c_int, _c_bytes, _size, _c_bytes, _size, ctypes.POINTER(ctypes.c_int))


def _text(raw: Optional[bytes]) -> str:
    return raw.decode("utf-8", "replace") if raw else ""


def strerror(code: int) -> str:
    """The text users see for an error kind's number ("not a GIF file")."""
    return _text(_strerror(int(code)))


def error_name(code: int) -> str:
    """The stable snake-case name of an error kind's number ("not_gif"), the
    "kind" of zopra-cli's JSON report."""
    return _text(_error_name(int(code)))


version: str = _text(_version())
__version__ = version


class Error(Exception):
    """A call failed. ``kind`` is the failure's stable name ("not_gif",
    "damaged", "too_large", ...), ``code`` its number in libzopra's
    zopra_error, ``message`` the words users see."""

    def __init__(self, code: int, message: str = ""):
        self.code = int(code)
        self.kind = error_name(code)
        self.message = message or strerror(code)
        super().__init__(self.message)

    def __repr__(self) -> str:
        return f"{type(self).__name__}(kind={self.kind!r}, message={self.message!r})"


class Cancelled(Error):
    """A call stopped because its Stop was requested or its progress
    callback asked it to."""


def _raise(code: int, message: str = ""):
    if code == _ERR_OUT_OF_MEMORY:
        raise MemoryError(message or strerror(code))
    raise (Cancelled if code == _ERR_CANCELLED else Error)(code, message)


class Stop:
    """A flag that stops the calls given it within a moment (they raise
    Cancelled). ``request()`` may be called from any thread; a requested flag
    stays requested."""

    def __init__(self):
        self._handle = _stop_new()
        if not self._handle:
            raise MemoryError("zopra: no memory for a stop flag")

    def request(self) -> None:
        _stop_request(self._handle)

    @property
    def requested(self) -> bool:
        return bool(_stop_requested(self._handle))

    def __del__(self):
        # Calls hold a reference while they run, so this comes after them.
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            _stop_free(handle)


@dataclass(frozen=True)
class Result:
    """What optimize gives: ``data`` is the GIF to keep (the smaller result,
    or the input itself when ``kind`` is "skipped"); ``kind`` is "optimized"
    (smaller, plays the same), "lossy" (smaller, within the lossy bound) or
    "skipped" (nothing made was smaller)."""

    data: bytes
    kind: str
    original_size: int
    smallest_size: int  # the smallest result made, also when not smaller; 0 for none
    method: Optional[str]  # "mbr" or "diff": the frame optimization of the result made

    @property
    def saved(self) -> int:
        """Bytes saved: the input's size less the result's (0 when skipped)."""
        return self.original_size - len(self.data)


@dataclass(frozen=True)
class Frame:
    left: int
    top: int
    width: int
    height: int
    delay: int  # hundredths of a second, as stored
    disposal: int  # as stored, 0 to 7
    transparent: Optional[int]  # the transparent colour index, None for none
    local_palette_entries: int  # 0 when the frame uses the global palette
    interlaced: bool


@dataclass(frozen=True)
class Info:
    width: int
    height: int
    loop: Optional[int]  # None: no loop extension (plays once); 0: forever
    global_palette_entries: int
    frames: Sequence[Frame]
    declared_frames: int  # every image the file holds, also past what Zopra reads
    damage: Optional[str]  # None, "beyond_limits", or the kind of damage found
    damage_message: str


def _as_bytes(data: BytesLike, name: str) -> bytes:
    if isinstance(data, bytes):
        return data
    if isinstance(data, (bytearray, memoryview)):
        return bytes(data)
    raise TypeError(f"zopra: {name} must be bytes, bytearray or memoryview, not {type(data).__name__}")


def _flag(options, setter, value) -> None:
    _check_setter(setter(options, 1 if value else 0))


def _check_setter(code: int) -> None:
    if code != _OK:
        _raise(code)


class _Options:
    """A zopra_options for one call, freed when the call is over."""

    def __init__(self):
        self.handle = _options_new()
        if not self.handle:
            raise MemoryError("zopra: no memory for options")
        self.keep = []  # objects the library points at during the call

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        _options_free(self.handle)
        self.handle = None
        return False


def _check_memory_limit(memory_limit) -> None:
    if memory_limit is not None and (isinstance(memory_limit, bool) or not isinstance(memory_limit, int)
                                     or not 0 < memory_limit < 2**64):
        raise ValueError(f"zopra: memory_limit must be None or a positive number of bytes, not {memory_limit!r}")


def _method_number(method: str) -> int:
    try:
        return METHODS.index(method)
    except ValueError:
        raise ValueError(f"zopra: method must be one of {', '.join(METHODS)}, not {method!r}") from None


def _apply(o, method, lossy, verify, lzw_compat, second_palette, keep_interlace, remove_comments,
           memory_limit) -> None:
    """Checks the options optimize and optimize_files share, then sets them."""
    number = _method_number(method)
    if lossy is not None and (isinstance(lossy, bool) or not isinstance(lossy, int) or not 0 <= lossy <= LOSSY_MAX):
        raise ValueError(f"zopra: lossy must be None or an integer from 0 to {LOSSY_MAX}, not {lossy!r}")
    _check_memory_limit(memory_limit)
    _check_setter(_set_method(o.handle, number))
    _flag(o.handle, _set_lzw_compat, lzw_compat)
    _check_setter(_set_lossy(o.handle, lossy or 0))
    _flag(o.handle, _set_verify, verify)
    _flag(o.handle, _set_second_palette, second_palette)
    _flag(o.handle, _set_keep_interlace, keep_interlace)
    _flag(o.handle, _set_remove_comments, remove_comments)
    if memory_limit is not None:
        _check_setter(_set_memory_limit(o.handle, memory_limit))


def optimize(data: BytesLike, method: str = "max", lossy: Optional[int] = None, verify: bool = True,
             lzw_compat: bool = False, second_palette: bool = True, keep_interlace: bool = False,
             remove_comments: bool = False, memory_limit: Optional[int] = None,
             progress: Optional[Callable[[int], Optional[bool]]] = None,
             stop: Optional[Stop] = None) -> Result:
    """Optimizes the GIF in ``data``.

    method: "mbr", "diff", "best" or "max" (zopra-cli's --method).
    lossy: None or 0 for lossless; 1 to LOSSY_MAX lets a result move each
        pixel up to this RGB distance (--lossy).
    verify: play each result against the original before keeping it (False
        is --no-verify).
    lzw_compat: with "max", string tables very old decoders read safely.
    second_palette: the second palette pass (False is --no-second-palette).
    keep_interlace: keep interlaced frames interlaced (--keep-interlace).
    remove_comments: leave comment extensions out of the result.
    memory_limit: bytes a call may take (None: half the machine's memory); a
        file that needs more raises Error with kind "too_large".
    progress: called as progress(permille) on the calling thread, permille
        rising from 0 toward 1000; a true return stops the call (Cancelled).
    stop: a Stop whose request stops the call (Cancelled).

    Returns a Result; raises Error (kind "not_gif", "damaged", ...) when the
    GIF cannot be optimized, Cancelled when stopped, ValueError or TypeError
    for arguments out of range.
    """
    data = _as_bytes(data, "data")
    if progress is not None and not callable(progress):
        raise TypeError("zopra: progress must be callable")
    if stop is not None and not isinstance(stop, Stop):
        raise TypeError("zopra: stop must be a zopra.Stop")

    with _Options() as o:
        _apply(o, method, lossy, verify, lzw_compat, second_palette, keep_interlace, remove_comments, memory_limit)
        raised = []
        if progress is not None:
            def report(_user, permille):
                try:
                    return 1 if progress(permille) else 0
                except BaseException as e:  # noqa: BLE001 - handed back after the call
                    raised.append(e)
                    return 1
            callback = PROGRESS_FN(report)
            o.keep.append(callback)
            _check_setter(_set_progress(o.handle, callback, None))
        if stop is not None:
            o.keep.append(stop)
            _check_setter(_set_stop(o.handle, stop._handle))

        out = _handle()
        _optimize(o.handle, data, len(data), ctypes.byref(out))
        if not out.value:
            raise MemoryError("zopra: no memory for the result")
        try:
            if raised:
                raise raised[0]
            code = _result_error(out)
            if code != _OK:
                _raise(code, _text(_result_message(out)))
            size = _result_size(out)
            method_number = _result_method(out)
            return Result(
                data=ctypes.string_at(_result_data(out), size) if size else b"",
                kind=_KIND_NAMES[_result_kind(out)],
                original_size=_result_original_size(out),
                smallest_size=_result_smallest_size(out),
                method=METHODS[method_number] if 0 <= method_number < len(METHODS) else None,
            )
        finally:
            _result_free(out)


def info(data: BytesLike, memory_limit: Optional[int] = None) -> Info:
    """Reads the outline of the GIF in ``data`` (screen, loop, frames)
    without keeping its pixels. A damaged file, or one past what Zopra
    reads, still gives an outline (see ``damage``). Raises Error for bytes
    that are no GIF ("not_gif", "empty_file") or more than the memory limit
    ("too_large")."""
    data = _as_bytes(data, "data")
    _check_memory_limit(memory_limit)
    with _Options() as o:
        if memory_limit is not None:
            _check_setter(_set_memory_limit(o.handle, memory_limit))
        out = _handle()
        code = _info_read(o.handle, data, len(data), ctypes.byref(out))
        if code != _OK:
            _raise(code)
    try:
        h = out
        frames = []
        for i in range(_info_int["frame_count"](h)):
            f = {name: fn(h, i) for name, fn in _frame_int.items()}
            frames.append(Frame(
                left=f["left"], top=f["top"], width=f["width"], height=f["height"],
                delay=f["delay"], disposal=f["disposal"],
                transparent=None if f["transparent"] < 0 else f["transparent"],
                local_palette_entries=f["local_palette_entries"], interlaced=bool(f["interlaced"])))
        damage = _info_int["damage"](h)
        return Info(
            width=_info_int["screen_width"](h),
            height=_info_int["screen_height"](h),
            loop=_info_int["loop_count"](h) if _info_int["has_loop"](h) else None,
            global_palette_entries=_info_int["global_palette_entries"](h),
            frames=tuple(frames),
            declared_frames=_info_declared_frames(h),
            damage=None if damage == _OK else error_name(damage),
            damage_message=_text(_info_damage_message(h)),
        )
    finally:
        _info_free(out)


def same(a: BytesLike, b: BytesLike) -> bool:
    """Whether two GIFs play the same: every picture, how long it shows and
    the loop count, under every way browsers read them. Comments do not
    count. Raises Error when either is no GIF, is damaged or past what Zopra
    reads, or is too large to compare ("too_large_to_verify")."""
    a = _as_bytes(a, "a")
    b = _as_bytes(b, "b")
    result = ctypes.c_int(0)
    code = _same(a, len(a), b, len(b), ctypes.byref(result))
    if code != _OK:
        _raise(code)
    return bool(result.value)


def optimize_files(paths: Sequence[Union[str, bytes, os.PathLike]], method: str = "max", lossy: Optional[int] = None,
                   verify: bool = True, lzw_compat: bool = False, second_palette: bool = True,
                   keep_interlace: bool = False, remove_comments: bool = False,
                   memory_limit: Optional[int] = None, jobs: int = 1, stop: Optional[Stop] = None,
                   state: Optional[Union[str, bytes, os.PathLike]] = None) -> list:
    """Optimizes files where they lie, replacing each with its result, as
    ``zopra-cli optimize [OPTIONS] FILE...`` does (the same options; method
    "max" by default here too): a result is kept only when smaller and
    playing the same, written beside the original and renamed over it;
    links, files with other hard links, read-only files and files that
    change meanwhile are left alone. ``jobs`` files run at once.

    Returns one dict per path, in order: the record zopra-cli's --report
    json prints (path, status, original_bytes, result_bytes, method, error,
    seconds). A file's failure is in its record, not raised.

    ``state`` (``zopra-cli optimize --state``): None remembers nothing;
    "xattr" keeps each file's outcome in its extended attribute
    user.zopra.state; anything else is the path of a record file, which
    calls at the same time (other processes, Dask tasks) may share. A file
    unchanged since a call with the same options and state is read and
    hashed but not decoded, and its record says "skipped". What goes wrong
    with the state itself is told as a RuntimeWarning."""
    names = [os.fsencode(p) for p in paths]
    state_name = None if state is None or state == "" else os.fsencode(state)
    if state_name == b"-" or (state_name is not None and b"\0" in state_name):
        raise ValueError(f"zopra: state must be a file or 'xattr', not {state!r}")
    if any(not n or b"\0" in n for n in names):
        raise ValueError("zopra: a path is empty or holds a NUL byte")
    if isinstance(jobs, bool) or not isinstance(jobs, int) or jobs < 1:
        raise ValueError(f"zopra: jobs must be a number of files of at least 1, not {jobs!r}")
    if stop is not None and not isinstance(stop, Stop):
        raise TypeError("zopra: stop must be a zopra.Stop")
    with _Options() as o:
        _apply(o, method, lossy, verify, lzw_compat, second_palette, keep_interlace, remove_comments, memory_limit)
        _check_setter(_set_jobs(o.handle, jobs))
        if state_name is not None:
            _check_setter(_set_state(o.handle, state_name))
        if stop is not None:
            o.keep.append(stop)
            _check_setter(_set_stop(o.handle, stop._handle))
        array = (ctypes.c_char_p * len(names))(*names)
        out = _handle()
        code = _optimize_files(o.handle, array, len(names), ctypes.byref(out))
        if code != _OK:
            _raise(code)
    try:
        problem = _run_state_problem(out)
        if problem:
            warnings.warn("zopra: state: " + problem.decode("utf-8", "replace"), RuntimeWarning, stacklevel=2)
        return [json.loads(_run_report(out, i)) for i in range(_run_count(out))]
    finally:
        _run_free(out)


def memory_need(data: BytesLike, method: str = "max", lossy: Optional[int] = None, verify: bool = True) -> int:
    """The memory in bytes optimizing ``data`` with these options is planned
    to take (what memory_limit is measured against), from the GIF's
    structure without decoding its pixels; 0 for bytes that are no GIF."""
    data = _as_bytes(data, "data")
    with _Options() as o:
        _apply(o, method, lossy, verify, False, True, False, False, None)
        need = ctypes.c_uint64(0)
        code = _memory_need(o.handle, data, len(data), ctypes.byref(need))
        if code != _OK:
            _raise(code)
        return need.value
