#!/usr/bin/python3
"""Keeps docs/protocol.md and kit/protocol.h together: every message type of the header has its section in the
document and every section names a type of the header; every key of the header, and of the field and parameter
maps in kit/protocol.cpp, is described; the key lists the document gives for each message use only real keys.
Usage: protocol_doc.py SOURCE_DIR"""

import re
import sys


def constants(text, namespace):
    block = re.search(r"namespace %s \{(.*?)\} // namespace %s" % (namespace, namespace), text, re.S)
    return set(re.findall(r'QStringLiteral\("([^"]+)"\)', block.group(1)))


def main(source):
    header = open(f"{source}/kit/protocol.h", encoding="utf-8").read()
    code = open(f"{source}/kit/protocol.cpp", encoding="utf-8").read()
    doc = open(f"{source}/docs/protocol.md", encoding="utf-8").read()
    types = constants(header, "type")
    keys = constants(header, "key")
    keys |= set(re.findall(r'const QString (?:Field|Param)\w* = QStringLiteral\("([^"]+)"\)', code))
    faults = []

    sections = set(re.findall(r"^### `(\w+)`$", doc, re.M))
    faults += [f"message type '{t}' has no section" for t in sorted(types - sections)]
    faults += [f"section '{s}' is no message type of kit/protocol.h" for s in sorted(sections - types)]

    # The message shapes: `{t, id, kind: "proc", name, params}`, `{sets: [{ds, rows: [{index, values}]}]}`.
    shaped = set()
    for shape in re.findall(r"`\{([^`]*)\}`", doc):
        for name in re.findall(r'"[^"]*"|\.\.\.|([A-Za-z_]\w*)', shape):
            if name and name not in keys:
                faults.append(f"'{name}' in {{{shape}}} is no key of kit/protocol.h")
            shaped.add(name)

    described = set(re.findall(r"`(\w+)`", doc)) | shaped
    faults += [f"key '{k}' is not described" for k in sorted(keys - described)]

    for fault in faults:
        print("protocol_doc:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
