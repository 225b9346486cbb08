"""python-can's ASC and BLF writers on the frames the C++ bench dumped.

Usage: python_can_writers.py frames.bin out_dir level
Prints: frame_count asc_frames_per_s blf_frames_per_s blf_at_level_frames_per_s
(the BLF writer once with its default compression and once at the given zlib level)

Only the writer calls (and the text of frames python-can has no message type for) are
timed; reading the dump and building can.Message objects is not.
"""
import os
import struct
import sys
import time

import can

CHUNK = 100_000
DLC_LEN = [0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64]


def chunks(path):
    with open(path, "rb") as f:
        first = None
        items = []
        while True:
            head = f.read(3)
            if len(head) < 3:
                break
            kind, size = head[0], struct.unpack_from("<H", head, 1)[0]
            rec = f.read(size)
            t = struct.unpack_from("<Q", rec, 8 if kind == 4 else 0)[0]
            if first is None:
                first = t
            ts = max(t - first, 0) / 1e6
            if kind == 1:
                ident, ch, dlc, flags, fd = struct.unpack_from("<IBBBB", rec, 8)
                n = DLC_LEN[min(dlc, 15)] if fd & 1 else min(dlc, 8)
                items.append(can.Message(
                    timestamp=ts, arbitration_id=ident, is_extended_id=bool(flags & 4),
                    is_remote_frame=bool(flags & 2) and not fd & 1, is_fd=bool(fd & 1),
                    bitrate_switch=bool(fd & 2), error_state_indicator=bool(fd & 4),
                    is_rx=not flags & 1, channel=ch, dlc=n, data=rec[16:16 + n]))
            elif kind == 2:
                items.append((2, ts, rec[8], rec[12], rec[17], rec[20:20 + min(rec[17], 8)]))
            elif kind == 3:
                items.append((3, ts) + struct.unpack_from("<IIfffffBBBB", rec, 8))
            else:
                n = min(struct.unpack_from("<H", rec, 32)[0], 1612)
                items.append((4, ts, rec[34:34 + n]))
            if len(items) == CHUNK:
                yield items
                items = []
        if items:
            yield items


def text_of(item):
    kind = item[0]
    if kind == 2:
        return "LIN %d %X DLC=%d DATA=%s" % (item[2], item[3], item[4], " ".join("%02X" % b for b in item[5]))
    if kind == 3:
        (_, _, utc, date, lat, lon, speed, course, alt, ns, ew, sat, chv) = item
        return ("GPS DATE=%u UTC=%u CH=%u VALID=%u LAT_DM=%.6f NS=%u LON_DM=%.6f EW=%u "
                "SPEED_KMH=%.6f DIRECT=%.6f ALTITUDE=%.6f SAT=%u" % (
                    date, utc, chv >> 4, chv & 15, lat, ns, lon, ew, speed * 1.852, course, alt, sat))
    return "ETH LEN=%d DATA=%s" % (len(item[2]), " ".join("%02X" % b for b in item[2]))


def main():
    frames, out_dir, level = sys.argv[1], sys.argv[2], int(sys.argv[3])
    writers = [
        can.ASCWriter(os.path.join(out_dir, "python.asc")),
        can.BLFWriter(os.path.join(out_dir, "python.blf")),
        can.BLFWriter(os.path.join(out_dir, "python_level.blf"), compression_level=level),
    ]
    spent = [0.0] * len(writers)
    count = 0
    message = can.Message
    for items in chunks(frames):
        count += len(items)
        for k, writer in enumerate(writers):
            on_message = writer.on_message_received
            log_event = writer.log_event
            start = time.perf_counter()
            for item in items:
                if type(item) is message:
                    on_message(item)
                else:
                    log_event(text_of(item), item[1])
            spent[k] += time.perf_counter() - start
    for k, writer in enumerate(writers):
        start = time.perf_counter()
        writer.stop()
        spent[k] += time.perf_counter() - start
    print(count, *(count / s for s in spent))


if __name__ == "__main__":
    main()
