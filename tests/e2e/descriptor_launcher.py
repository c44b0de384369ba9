#!/usr/bin/env python3
# descriptor_launcher.py MODE CAPTURE PROGRAM ARGUMENTS...: runs the program with MODE
# "close:DIGITS" (those descriptors closed), "full" (standard output on /dev/full) or
# "closed-pipe" (standard output a pipe without a reader), and the default SIGPIPE disposition;
# with CAPTURE other than "-", sends SIGTERM once the driver's capture holds sample data. Ends
# as the program ended, by its signal or with its status.
import os, signal, sys, time
mode, capture, program = sys.argv[1], sys.argv[2], sys.argv[3:]
child = os.fork()
if child == 0:
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    if mode.startswith('close:'):
        for fd in mode[6:]:
            os.close(int(fd))
    elif mode == 'full':
        os.dup2(os.open('/dev/full', os.O_WRONLY), 1)
    elif mode == 'closed-pipe':
        reader, writer = os.pipe()
        os.close(reader)
        os.dup2(writer, 1)
    os.execv(program[0], program)
if capture != '-':
    while not (os.path.exists(capture) and os.path.getsize(capture) > 44):
        time.sleep(0.005)
    os.kill(child, signal.SIGTERM)
_, status = os.waitpid(child, 0)
if os.WIFSIGNALED(status):
    signal.signal(os.WTERMSIG(status), signal.SIG_DFL)
    os.kill(os.getpid(), os.WTERMSIG(status))
sys.exit(os.WEXITSTATUS(status))
