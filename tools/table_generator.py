"""What the table-driven code generators under tools/ share: the malformed-table error,
the table's lines, the command line, and writing only the files whose text changed.

A generator is called as

    GENERATOR TABLE [its own options] --include-dir DIR --source-dir DIR [--list]

--list prints the paths of the files it would write, separated by ';', for the build.
A malformed table is reported as FILE:LINE: message, and nothing is written.
"""

import argparse
import os
import sys


class TableError(Exception):
    pass


def table_lines(path):
    """(line number, "FILE:LINE", text) of every line of the table that is neither blank
    nor a comment."""
    with open(path, encoding="utf-8") as table:
        for number, raw in enumerate(table, 1):
            text = raw.rstrip("\n")
            if text.strip() and not text.lstrip().startswith("#"):
                yield number, "%s:%d" % (path, number), text


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as existing:
            if existing.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as generated:
        generated.write(text)


def run(argv, description, read, outputs, add_options=None):
    """Reads the table with read(options), then writes (or with --list names) the files of
    outputs(model, include_dir, source_dir), a list of (path, text producer). Returns the
    exit status."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("table")
    if add_options:
        add_options(parser)
    parser.add_argument("--include-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--list", action="store_true", help="print the generated file paths and stop")
    options = parser.parse_args(argv)
    try:
        model = read(options)
    except (TableError, OSError) as error:
        print("error: %s" % error, file=sys.stderr)
        return 1
    files = outputs(model, options.include_dir, options.source_dir)
    if options.list:
        print(";".join(path for path, _ in files), end="")
        return 0
    for path, text in files:
        write_if_changed(path, text())
    return 0
