"""Drawing helpers shared by the artwork scripts: supersampled canvases, PNG encoding and the
C++ source that embeds the images."""
import io
import os

from PIL import Image, ImageDraw

SS = 4  # supersampling factor
CLEAR = (0, 0, 0, 0)


def canvas(w, h, fill=CLEAR):
    img = Image.new("RGBA", (w * SS, h * SS), fill)
    return img, ImageDraw.Draw(img)


def finish(img, w, h):
    return img.resize((w, h), Image.LANCZOS)


def s(v):
    return int(round(v * SS))


def png_bytes(img):
    buf = io.BytesIO()
    img.save(buf, format="PNG", optimize=True)
    return buf.getvalue()


def write_embedding(out, cpp_name, head, namespace, images, declare):
    """Writes each image's PNG into `out` and one C++ source embedding them all.

    `head` holds the source's first lines; `images` is a list of (symbol, png file name,
    image); `declare(symbol, array)` gives the line that makes an image's bytes known.
    """
    os.makedirs(out, exist_ok=True)
    cpp = list(head) + ["", f"namespace {namespace} {{", ""]
    for sym, name, img in images:
        data = png_bytes(img)
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        cpp.append(f"static const unsigned char k_{sym}[{len(data)}] = {{")
        for i in range(0, len(data), 24):
            cpp.append("    " + ",".join(str(b) for b in data[i:i + 24]) + ",")
        cpp.append("};")
        cpp.append(declare(sym, f"k_{sym}"))
        cpp.append("")
    cpp.append(f"}}  // namespace {namespace}")
    cpp.append("")
    text = "\n".join(cpp)
    path = os.path.join(out, cpp_name)
    # Leave an unchanged file alone so the build does not recompile it.
    if not os.path.exists(path) or open(path).read() != text:
        with open(path, "w") as f:
            f.write(text)
