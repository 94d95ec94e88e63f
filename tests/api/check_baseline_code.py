#!/usr/bin/env python3
"""The shared library's code outside the four-lane kernels holds no AVX instruction.

Disassembles LIBRARY with objdump and lists every function that uses a VEX-encoded instruction
(every AVX and AVX2 instruction is one; a baseline x86-64 build has none). Each must come from the
file built for AVX2, whose code is recognised by its lane type (WideTag) or its own functions;
anything else would run AVX2 on a processor without it. Usage: check_baseline_code.py OBJDUMP LIBRARY
"""
import re
import subprocess
import sys

ALLOWED = re.compile(r"WideTag|tanhFourLanes")
# VEX mnemonics start with v (vmovapd, vaddpd, vbroadcastsd, vzeroupper, ...); no SSE2 or x87
# mnemonic does except verr/verw, which a compiler does not emit.
VEX = re.compile(r"^\s*[0-9a-f]+:\s+(v[a-z0-9]+)\b")


def main():
    objdump, library = sys.argv[1], sys.argv[2]
    text = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", library],
                          capture_output=True, text=True, check=True).stdout
    function, offenders, wide = None, {}, set()
    for line in text.splitlines():
        header = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if header:
            function = header.group(1)
            continue
        match = VEX.match(line)
        if match and function is not None and not match.group(1).startswith("verr"):
            if ALLOWED.search(function):
                wide.add(function)
            else:
                offenders.setdefault(function, match.group(1))
    for function, instruction in sorted(offenders.items()):
        print(f"AVX instruction {instruction} in {function}")
    print(f"{len(wide)} functions of the four-lane kernels use AVX; {len(offenders)} others do")
    if not wide:
        print("no four-lane kernel found in", library, "(built without AVX2?)")
    return 1 if offenders or not wide else 0


if __name__ == "__main__":
    sys.exit(main())
