#!/usr/bin/env python3
"""One guest connection, relayed to 127.0.0.1:PORT.

QEMU's user network starts this for each TCP connection a guest opens to a
guestfwd address (cmd:), with the connection on stdin and stdout. A forward
to a character device would carry every connection of the guest over the
one host connection opened when QEMU starts, so that the target would never
see the new connection iPXE opens when the disk is reset (int 13h AH=00h).
"""
import os
import select
import socket
import sys


def write_all(fd, data):
    while data:
        data = data[os.write(fd, data):]


def main():
    target = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
    guest_in, guest_out = sys.stdin.fileno(), sys.stdout.fileno()
    reading = [guest_in, target.fileno()]
    try:
        while reading:
            for end in select.select(reading, [], [])[0]:
                if end == guest_in:
                    data = os.read(guest_in, 65536)
                    if data:
                        target.sendall(data)
                    else:  # the guest closed: the target ends the connection
                        target.shutdown(socket.SHUT_WR)
                        reading.remove(guest_in)
                else:
                    data = target.recv(65536)
                    if not data:
                        return
                    write_all(guest_out, data)
    except OSError:
        pass  # either side reset: the connection is over


if __name__ == "__main__":
    main()
