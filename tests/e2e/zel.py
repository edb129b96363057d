"""A Zel file writer and the palette, written apart from the program's own so
that the end-to-end tests can say which bytes and pixels the editor must
produce."""

import struct
import subprocess

# ImageMagick on a small image: only a fault comes near this, also on a busy machine.
TOOL_PATIENCE = 180

# RRGGBB of every palette index; index 0 stands for a transparent pixel.
PALETTE_RGB = [
    0x000000, 0x080808, 0x101010, 0x181818, 0x212121, 0x292929, 0x313131, 0x393939,
    0x414141, 0x494949, 0x515151, 0x595959, 0x626262, 0x6A6A6A, 0x727272, 0x7A7A7A,
    0x828282, 0x8A8A8A, 0x929292, 0x9A9A9A, 0xA3A3A3, 0xABABAB, 0xB3B3B3, 0xBBBBBB,
    0xC3C3C3, 0xCBCBCB, 0xD3D3D3, 0xDBDBDB, 0xE4E4E4, 0xECECEC, 0xF4F4F4, 0xFCFCFC,
    0x000000, 0x001100, 0x002200, 0x003200, 0x004300, 0x005400, 0x006500, 0x007600,
    0x008600, 0x009700, 0x00A800, 0x00B900, 0x00CA00, 0x00DA00, 0x00EB00, 0x00FC00,
    0x10FC10, 0x20FC20, 0x2FFC2F, 0x3FFC3F, 0x4FFC4F, 0x5FFC5F, 0x6EFC6E, 0x7EFC7E,
    0x8EFC8E, 0x9EFC9E, 0xADFCAD, 0xBDFCBD, 0xCDFCCD, 0xDDFCDD, 0xECFCEC, 0xFCFCFC,
    0x000000, 0x090703, 0x130D06, 0x1C140A, 0x251B0D, 0x2F2110, 0x382813, 0x412F16,
    0x4B351A, 0x543C1D, 0x5D4320, 0x674923, 0x705026, 0x79572A, 0x835D2D, 0x8C6430,
    0x936E3D, 0x9A774A, 0xA18156, 0xA88A63, 0xAF9470, 0xB69D7D, 0xBDA789, 0xC4B096,
    0xCBBAA3, 0xD2C3B0, 0xD9CDBC, 0xE0D6C9, 0xE7E0D6, 0xEEE9E3, 0xF5F3EF, 0xFCFCFC,
    0x000000, 0x000011, 0x000022, 0x000033, 0x000044, 0x000055, 0x000066, 0x000077,
    0x000088, 0x000099, 0x0000AA, 0x0000BB, 0x0000CC, 0x0000DD, 0x0000EE, 0x0000FF,
    0x1010FF, 0x2020FF, 0x2F2FFE, 0x3F3FFE, 0x4F4FFE, 0x5F5FFE, 0x6E6EFE, 0x7E7EFE,
    0x8E8EFD, 0x9E9EFD, 0xADADFD, 0xBDBDFD, 0xCDCDFD, 0xDDDDFC, 0xECECFC, 0xFCFCFC,
    0x000000, 0x110000, 0x220000, 0x320000, 0x430000, 0x540000, 0x650000, 0x760000,
    0x860000, 0x970000, 0xA80000, 0xB90000, 0xCA0000, 0xDA0000, 0xEB0000, 0xFC0000,
    0xFC1010, 0xFC2020, 0xFC2F2F, 0xFC3F3F, 0xFC4F4F, 0xFC5F5F, 0xFC6E6E, 0xFC7E7E,
    0xFC8E8E, 0xFC9E9E, 0xFCADAD, 0xFCBDBD, 0xFCCDCD, 0xFCDDDD, 0xFCECEC, 0xFCFCFC,
    0x000000, 0x111100, 0x222200, 0x333300, 0x444400, 0x555500, 0x666600, 0x777700,
    0x888800, 0x999900, 0xAAAA00, 0xBBBB00, 0xCCCC00, 0xDDDD00, 0xEEEE00, 0xFFFF00,
    0xFFFF10, 0xFFFF20, 0xFEFE2F, 0xFEFE3F, 0xFEFE4F, 0xFEFE5F, 0xFEFE6E, 0xFEFE7E,
    0xFDFD8E, 0xFDFD9E, 0xFDFDAD, 0xFDFDBD, 0xFDFDCD, 0xFCFCDD, 0xFCFCEC, 0xFCFCFC,
    0x000000, 0x110011, 0x220022, 0x330033, 0x440044, 0x550055, 0x660066, 0x770077,
    0x880088, 0x990099, 0xAA00AA, 0xBB00BB, 0xCC00CC, 0xDD00DD, 0xEE00EE, 0xFF00FF,
    0xFF10FF, 0xFF20FF, 0xFE2FFE, 0xFE3FFE, 0xFE4FFE, 0xFE5FFE, 0xFE6EFE, 0xFE7EFE,
    0xFD8EFD, 0xFD9EFD, 0xFDADFD, 0xFDBDFD, 0xFDCDFD, 0xFCDDFC, 0xFCECFC, 0xFCFCFC,
    0x000000, 0x001111, 0x002222, 0x003333, 0x004444, 0x005555, 0x006666, 0x007777,
    0x008888, 0x009999, 0x00AAAA, 0x00BBBB, 0x00CCCC, 0x00DDDD, 0x00EEEE, 0x00FFFF,
    0x10FFFF, 0x20FFFF, 0x2FFEFE, 0x3FFEFE, 0x4FFEFE, 0x5FFEFE, 0x6EFEFE, 0x7EFEFE,
    0x8EFDFD, 0x9EFDFD, 0xADFDFD, 0xBDFDFD, 0xCDFDFD, 0xDDFCFC, 0xECFCFC, 0xFCFCFC,
]

MAGIC = 0xBEEFED02


def rgba_of(index):
    """The pixel (r, g, b, a) that palette index stands for."""
    if index == 0:
        return (0, 0, 0, 0)
    rgb = PALETTE_RGB[index]
    return (rgb >> 16, (rgb >> 8) & 255, rgb & 255, 255)


def nearest_index(r, g, b, a):
    """The palette index a pixel is snapped to on import."""
    if a < 128:
        return 0
    best, best_distance = None, None
    for index in range(1, 256):
        pr, pg, pb = rgba_of(index)[:3]
        dr, dg, db = r - pr, g - pg, b - pb
        distance = dr * dr * (1024 + r + pr) + 2048 * dg * dg + db * db * (1534 - r - pr)
        if best is None or distance < best_distance:
            best, best_distance = index, distance
        if distance == 0:
            break
    return best


class Frame:
    def __init__(self, width, height, x, y, indices):
        assert len(indices) == width * height
        self.width, self.height, self.x, self.y = width, height, x, y
        self.indices = list(indices)

    def rgba(self):
        return [rgba_of(i) for i in self.indices]

    def pixel(self, column, row):
        return rgba_of(self.indices[row * self.width + column])


def encode_packets(frame):
    out = bytearray()
    for row in range(frame.height):
        line = frame.indices[row * frame.width:(row + 1) * frame.width]
        pos = 0
        while pos < len(line):
            transparent = line[pos] == 0
            length = 1
            while pos + length < len(line) and length < 127 and (line[pos + length] == 0) == transparent:
                length += 1
            if transparent:
                out.append(0x80 + length)
            else:
                out.append(length)
                out.extend(line[pos:pos + length])
            pos += length
    return bytes(out)


def encode_sheet(frames):
    packets = [encode_packets(f) for f in frames]
    out = bytearray(struct.pack("<H", len(frames)))
    for number, (frame, data) in enumerate(zip(frames, packets)):
        out += struct.pack("<HHhhII", frame.width, frame.height, frame.x, frame.y, len(data),
                           MAGIC if number == 0 else 0)
    for data in packets:
        out += data
    return bytes(out)


def write_png(path, width, height, pixels):
    """Writes (r, g, b, a) pixels as a PNG file with ImageMagick."""
    raw = bytes(component for pixel in pixels for component in pixel)
    subprocess.run(["/usr/bin/convert", "-size", f"{width}x{height}", "-depth", "8", "rgba:-",
                    f"png32:{path}"], input=raw, check=True, timeout=TOOL_PATIENCE)


def read_png(path):
    """(width, height, [(r, g, b, a), ...]) of an image file."""
    size = subprocess.run(["/usr/bin/identify", "-format", "%w %h", path], stdout=subprocess.PIPE,
                          check=True, timeout=TOOL_PATIENCE).stdout.split()
    width, height = int(size[0]), int(size[1])
    raw = subprocess.run(["/usr/bin/convert", path, "-depth", "8", "rgba:-"], stdout=subprocess.PIPE,
                         check=True, timeout=TOOL_PATIENCE).stdout
    pixels = [tuple(raw[i:i + 4]) for i in range(0, len(raw), 4)]
    return width, height, pixels
