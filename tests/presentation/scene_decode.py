"""Decodes a scene value written as CBOR with cbor2, independently of the
library: prints every mark's role with its decimals (tag 4, read by cbor2 as
Decimal) and its coords (tag 74, unpacked with struct as big-endian i32)."""
import struct
import sys

import cbor2


def walk(node, out):
    if isinstance(node, list):
        for item in node:
            walk(item, out)
        return
    if not isinstance(node, dict):
        return
    role = node.get("role")
    if isinstance(role, cbor2.CBORTag) and role.tag == 70100:
        fields = [role.value]
        for key in ("x", "y", "width", "height"):
            if key in node:
                fields.append(f"{key}={node[key]}")
        coords = node.get("coords")
        if isinstance(coords, cbor2.CBORTag) and coords.tag == 74:
            raw = coords.value
            fields.append("coords=" + ",".join(str(v) for v in struct.unpack(f">{len(raw) // 4}i", raw)))
        out.append(" ".join(fields))
    for key in ("children", "scene"):
        if key in node:
            walk(node[key], out)


with open(sys.argv[1], "rb") as f:
    value = cbor2.load(f)
lines = []
walk(value["scene"], lines)
space = value.get("space", {})
lines.append(f"space width={space.get('width')} height={space.get('height')}")
print("\n".join(lines))
