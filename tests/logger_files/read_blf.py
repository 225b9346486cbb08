"""Prints the CAN and CAN FD messages python-can reads from a BLF file, one line each."""
import sys

import can

count = 0
for m in can.BLFReader(sys.argv[1]):
    count += 1
    print("MSG %d %d %X %d %d %d %d %d %d %d %s" % (
        round(m.timestamp * 1e6), m.channel, m.arbitration_id, m.is_extended_id,
        m.is_remote_frame, m.is_fd, m.bitrate_switch, m.error_state_indicator, m.is_rx,
        m.dlc, bytes(m.data).hex().upper()))
print("END %d" % count)
