"""Files written by the package: every one goes through the library's own writer in libvesk_run
(vesk_run_write_file), the one the library's saves and the vesk program use. A new file or a
regular file with one link is replaced atomically, keeping its owner, group, mode and extended
attributes; a failed or killed write leaves the previous file and no temporary; symbolic links are
resolved by the system."""
from __future__ import annotations

import ctypes
import errno as errno_codes
import os
from typing import Union

from . import _library

PathLike = Union[str, "os.PathLike[str]"]


def write_file(path: PathLike, data: Union[bytes, str], encoding: str = "utf-8") -> None:
    """Writes data (bytes, or text in encoding) as the whole content of the file at path; raises
    OSError with the system's reason when that fails."""
    if isinstance(data, str):
        data = data.encode(encoding)
    name = os.fsencode(path)
    if not name or b"\0" in name:
        raise ValueError(f"{os.fsdecode(name)!r}: not a file name")
    function = _library.run_library().vesk_run_write_file
    ctypes.set_errno(0)
    code = function(name, data, len(data))
    if code == _library.RUN_OK:
        return
    if code == _library.RUN_OUT_OF_MEMORY:
        raise MemoryError(f"{os.fsdecode(name)}: out of memory while writing")
    reason = ctypes.get_errno() or errno_codes.EIO
    raise OSError(reason, os.strerror(reason), os.fsdecode(name))
