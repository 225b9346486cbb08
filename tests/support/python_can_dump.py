"""Prints what python-can reads from an ASC or BLF file, one line per message.

Usage: python_can_dump.py asc|blf FILE
"""
import sys

import can

kind, path = sys.argv[1], sys.argv[2]
if kind == "blf":
    reader = can.BLFReader(path)
    print("HEADER %d %.6f %.6f" % (reader.object_count, reader.start_timestamp, reader.stop_timestamp))
else:
    reader = can.ASCReader(path)
count = 0
for m in reader:
    count += 1
    print("MSG %d %d %X %d %d %d %d %d %d %d %s" % (
        round(m.timestamp * 1e6), m.channel, m.arbitration_id, m.is_extended_id,
        m.is_remote_frame, m.is_fd, m.bitrate_switch, m.error_state_indicator, m.is_rx,
        m.dlc, bytes(m.data).hex().upper()))
print("END %d" % count)
