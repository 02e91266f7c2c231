#!/usr/bin/env python3
"""Recomputes an audit file's chain with hashlib, apart from the program's own code: every line is a
JSON object with the fields in their order, seq counts from 1, time is UTC with milliseconds, and prev
is the SHA-256 of the line before as written (64 zeros for the first). Prints the last line's hash."""
import hashlib
import json
import re
import sys

FIELDS = ["seq", "time", "source", "who", "laser", "action", "line", "before", "after", "result",
          "answer", "reason", "prev"]
TIME = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$")


def main(path):
    data = open(path, "rb").read()
    if not data.endswith(b"\n"):
        return "the file does not end with a line feed"
    prev = "0" * 64
    for number, line in enumerate(data[:-1].split(b"\n"), start=1):
        record = json.loads(line.decode("utf-8"))
        if list(record.keys()) != FIELDS:
            return f"line {number}: fields {list(record.keys())}"
        if list(record["laser"].keys()) != ["port", "version"]:
            return f"line {number}: laser fields {list(record['laser'].keys())}"
        if record["seq"] != number:
            return f"line {number}: seq {record['seq']}"
        if not TIME.match(record["time"]):
            return f"line {number}: time {record['time']}"
        if record["prev"] != prev:
            return f"line {number}: prev {record['prev']} where {prev} was due"
        prev = hashlib.sha256(line).hexdigest()
    print(prev)
    return None


if __name__ == "__main__":
    error = main(sys.argv[1])
    if error:
        print(error, file=sys.stderr)
        sys.exit(1)
