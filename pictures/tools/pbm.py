"""Plain PBM files for the show's pictures: 128 x 64 pixels in the screen frame,
1 = black, each row written as two lines of 64 so that a diff shows what moved."""

WIDTH, HEIGHT = 128, 64


def blank(value=0):
    return [[value] * WIDTH for _ in range(HEIGHT)]


def write(path, pixels, comment):
    assert len(pixels) == HEIGHT and all(len(r) == WIDTH for r in pixels)
    with open(path, "w") as f:
        f.write("P1\n")
        for line in comment.strip().splitlines():
            f.write("# " + line + "\n")
        f.write(f"{WIDTH} {HEIGHT}\n")
        for row in pixels:
            text = "".join("1" if p else "0" for p in row)
            f.write(text[:64] + "\n" + text[64:] + "\n")


def read(path):
    tokens = []
    with open(path) as f:
        for line in f:
            tokens.append(line.split("#", 1)[0])
    data = "".join(tokens).split()
    assert data[0] == "P1" and data[1:3] == ["128", "64"], path
    bits = "".join(data[3:])
    return [[int(bits[y * WIDTH + x]) for x in range(WIDTH)] for y in range(HEIGHT)]


def black_share(pixels):
    return sum(map(sum, pixels)) / (WIDTH * HEIGHT)


def save_png(path, pixels, scale=4):
    """An enlarged PNG to look at (needs Pillow)."""
    from PIL import Image
    img = Image.new("L", (WIDTH, HEIGHT))
    img.putdata([0 if p else 255 for row in pixels for p in row])
    img.resize((WIDTH * scale, HEIGHT * scale), Image.NEAREST).save(path)
