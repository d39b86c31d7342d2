"""File helpers shared by the guest tools: atomic replacement of an output file."""

import os
import tempfile

# Longest path the tools accept; longer ones are refused rather than truncated by the OS.
MAX_PATH_BYTES = 4000


def check_path(path):
    """Refuse an over-long path with a message naming it."""
    if len(os.fsencode(os.path.abspath(path))) > MAX_PATH_BYTES:
        raise ValueError(f"path too long ({len(os.fsencode(path))} bytes): {path[:80]}...")


def default_file_mode():
    """Mode of a newly created file under the current umask (mkstemp makes files 0600)."""
    mask = os.umask(0o022)
    os.umask(mask)
    return 0o666 & ~mask


def atomic_write(path, data):
    """Write bytes to path through a unique temporary file in the same folder, flushed and
    renamed over the target, so a failed run leaves the previous file intact."""
    check_path(path)
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", suffix=".tmp", dir=folder)
    try:
        with os.fdopen(fd, "wb") as out:
            out.write(data)
            out.flush()
            os.fsync(out.fileno())
        os.chmod(tmp, default_file_mode())
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except FileNotFoundError:
            pass
        raise
