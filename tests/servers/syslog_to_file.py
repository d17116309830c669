"""Runs a command with a syslog socket of its own, and writes what it logs to a file.

    syslog_to_file.py SOCKET LOG -- COMMAND...

pure-ftpd logs only through syslog(3), to /dev/log, and a test machine may have no
syslog daemon, or one shared with everyone. This binds a datagram socket at SOCKET (the
caller mounts it over /dev/log in a mount namespace of the command's own), runs COMMAND,
and appends each message to LOG as one line, without its "<priority>" prefix. It ends
when COMMAND ends, with its status.
"""

import contextlib
import os
import signal
import socket
import subprocess
import sys


def main():
    if len(sys.argv) < 5 or sys.argv[3] != "--":
        sys.exit("usage: syslog_to_file.py SOCKET LOG -- COMMAND...")
    path, log, command = sys.argv[1], sys.argv[2], sys.argv[4:]
    with contextlib.suppress(FileNotFoundError):
        os.unlink(path)
    sink = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sink.bind(path)
    # pure-ftpd's sessions log after they dropped root.
    os.chmod(path, 0o666)
    sink.settimeout(0.2)
    child = subprocess.Popen(command)
    # A stop signals the whole process group: this waits for the command to go, so that
    # it is reaped here and not left a zombie for init.
    signal.signal(signal.SIGTERM, lambda *_: None)
    with open(log, "ab", buffering=0) as out:
        while child.poll() is None:
            try:
                message = sink.recv(65536)
            except socket.timeout:
                continue
            if message.startswith(b"<"):
                message = message[message.find(b">") + 1 :]
            out.write(message.rstrip(b"\n") + b"\n")
    sys.exit(child.returncode)


if __name__ == "__main__":
    main()
