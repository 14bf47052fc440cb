"""Reading OpenFOAM's written fields, shared by the benches' figure scripts."""
import re


def internal(path):
    """The internalField of a written field file (nonuniform list): a list of
    floats for a scalar field, of [x, y, z] lists for a vector field."""
    text = open(path).read()
    body = text[text.index("internalField"):]
    n = int(re.search(r"nonuniform\s+List<\w+>\s+(\d+)", body).group(1))
    start = body.index("(", body.index(str(n))) + 1
    items = re.findall(r"\(([^()]*)\)|([-+0-9.eE]+)", body[start:])
    out = []
    for vec, sca in items:
        out.append([float(v) for v in vec.split()] if vec else float(sca))
        if len(out) == n:
            break
    return out
