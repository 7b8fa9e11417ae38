#!/usr/bin/env python3
"""Baseline for the sitemap refresh: Python 3 with urllib and xml.etree doing the same work.

Usage: sitemap_baseline.py URL LIST_FILE RUNS
       sitemap_baseline.py < lines of "URL<TAB>LIST_FILE", one run per line as it comes (how the benchmark drives it,
                             its runs taking turns with the other side's)
Each run fetches URL, inflates it when it is gzipped, parses it with xml.etree.ElementTree, keeps the http(s)
loc entries in document order and writes them to LIST_FILE, one per line ended by CR LF. Prints one line per run:
    seconds=... cpu_seconds=...
(wall and process CPU time) covering the work only, not the interpreter's start.
"""
import gzip
import sys
import time
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET

NS = "{http://www.sitemaps.org/schemas/sitemap/0.9}"


def refresh(url, list_file):
    with urllib.request.urlopen(url) as reply:
        data = reply.read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    root = ET.fromstring(data)
    urls = []
    for loc in root.iterfind(NS + "url/" + NS + "loc"):
        text = (loc.text or "").strip()
        if urllib.parse.urlsplit(text).scheme.lower() in ("http", "https"):
            urls.append(text)
    with open(list_file, "w", encoding="utf-8", newline="") as out:
        out.write("".join(u + "\r\n" for u in urls))
    return len(urls)


def timed_refresh(url, list_file):
    start = time.perf_counter()
    cpu_start = time.process_time()
    refresh(url, list_file)
    print("seconds=%.6f cpu_seconds=%.6f" % (time.perf_counter() - start, time.process_time() - cpu_start),
          flush=True)


def main():
    if len(sys.argv) == 4:
        url, list_file, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
        for _ in range(runs):
            timed_refresh(url, list_file)
        return
    for line in sys.stdin:
        url, list_file = line.rstrip("\n").split("\t")
        timed_refresh(url, list_file)


if __name__ == "__main__":
    main()
