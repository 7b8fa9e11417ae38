#!/usr/bin/env python3
"""Baseline for the list generator: a plain Python 3 expansion of the same rule with the same tags.

Usage: generate_baseline.py COUNT [LENGTH] [RULE]
Makes the URLs 0 ... COUNT (COUNT + 1 of them) in memory, every line ended by CR LF, and prints one line:
    urls=... seconds=... cpu_seconds=... base_kib=... peak_kib=... text_bytes=...
seconds (wall) and cpu_seconds (process CPU time) cover the generation only, not the interpreter's start;
base_kib is the resident size before it,
peak_kib the process's peak resident size after it, text_bytes the size of the finished text object.
"""
import random
import sys
import time

DEFAULT_RULE = "http://{泛随机}{泛顺序}.example.com/{目录顺序}{目录随机}/{文件随机}.html"
ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789"


def random_text(length):
    if length < 1:
        return ""
    return "".join(random.choices(ALPHABET, k=length))


def generate(rule, length, count):
    lines = []
    for i in range(count + 1):
        url = rule.replace("{泛随机}", random_text(length))
        url = url.replace("{目录随机}", random_text(length))
        url = url.replace("{文件随机}", random_text(length))
        index = str(i)
        url = url.replace("{目录顺序}", index).replace("{文件顺序}", index).replace("{泛顺序}", index)
        lines.append(url)
    return "\r\n".join(lines) + "\r\n" if lines else ""


def status_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def main():
    count = int(sys.argv[1])
    length = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    rule = sys.argv[3] if len(sys.argv) > 3 else DEFAULT_RULE
    base = status_kib("VmRSS")
    start, start_cpu = time.perf_counter(), time.process_time()
    text = generate(rule, length, count)
    seconds, cpu_seconds = time.perf_counter() - start, time.process_time() - start_cpu
    peak = status_kib("VmHWM")
    print(f"urls={text.count(chr(10))} seconds={seconds:.6f} cpu_seconds={cpu_seconds:.6f} base_kib={base} peak_kib={peak} "
          f"text_bytes={sys.getsizeof(text)}")


if __name__ == "__main__":
    main()
